#!/bin/sh
# Lets qtractor's plug-in scanner, a host nobody here wrote, load the built CLAP plug-in
# and checks the line it prints: name, 2:2 audio channels, no MIDI, 8 parameters, a window.
set -eu

scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
plugin="$1"

HOME=$(mktemp -d)
export HOME
trap 'rm -rf "$HOME"' EXIT
export NEBELGRUND_UPDATE_BASE_URL=http://127.0.0.1:9

[ -x "$scanner" ] || { echo "qtractor's scanner is missing: apt-get install qtractor" >&2; exit 1; }

found=$(echo "CLAP:$plugin" | "$scanner")
expected="CLAP|Nebelgrund|2:2|0:0|8:0|GUI,EXT,RT|$plugin|0|"

echo "$found"
case "$found" in
    "$expected"*) ;;
    *) echo "expected a line starting with: $expected" >&2; exit 1 ;;
esac
