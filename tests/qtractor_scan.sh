#!/bin/sh
# Lets qtractor's plug-in scanner, a host nobody here wrote, load a built plug-in and
# checks the line it prints for it.
#   qtractor_scan.sh KIND PLUGIN FIELDS [TAIL]
# KIND is VST or CLAP; FIELDS the name, audio ins:outs, MIDI ins:outs, parameters and
# flags as the scanner writes them; TAIL what follows the path (for VST the unique id).
set -eu

scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
kind="$1"
plugin="$2"
expected="$kind|$3|$plugin|${4-}"

HOME=$(mktemp -d)
export HOME
trap 'rm -rf "$HOME"' EXIT
export NEBELGRUND_UPDATE_BASE_URL=http://127.0.0.1:9

[ -x "$scanner" ] || { echo "qtractor's scanner is missing: apt-get install qtractor" >&2; exit 1; }

found=$(echo "$kind:$plugin" | "$scanner")

echo "$found"
case "$found" in
    "$expected"*) ;;
    *) echo "expected a line starting with: $expected" >&2; exit 1 ;;
esac
