#!/usr/bin/env bash
# Builds and starts Orvalis Duvuduz. It runs until it is quit (Ctrl-C or
# SIGTERM). The program starts in its resources folder, where it finds its
# icon ("assets/icon.png"); logs go to TESKAR_LOG_DIR, else
# ~/Library/Logs/app.orvalis.duvuduz.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESKAR_BENCH=OFF >/dev/null
ninja -C build-run orvalis-duvuduz
cd build-run/app/Resources
exec ../orvalis-duvuduz "$@"
