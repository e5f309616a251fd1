#!/usr/bin/env bash
# Builds and starts Orvalis Duvuduz.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build orvalis-duvuduz
exec build/app/orvalis-duvuduz "$@"
