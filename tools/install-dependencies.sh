#!/usr/bin/env bash
# Installs the Debian packages listed in tools/debian-packages.txt (run as root);
# does nothing when all of them are installed already.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=$(grep -v '^#' tools/debian-packages.txt | tr '\n' ' ')
missing=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' $packages 2>&1 | grep -v '^ii ' || true)

if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q $packages
fi
