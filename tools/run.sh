#!/usr/bin/env bash
# Installs what is missing, builds the client with its local core, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
cmake --build "$BUILD_DIR" --target quillmere go_macos
exec "$BUILD_DIR/bin/quillmere" "$@"
