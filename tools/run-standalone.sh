#!/usr/bin/env bash
# Installs what is needed, builds the standalone program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-dependencies.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target Nebelgrund_Standalone
exec ./build/Nebelgrund_artefacts/Release/Standalone/Nebelgrund "$@"
