#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite
# inside a private D-Bus session with a keyring of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
BUILD_DIR=${BUILD_DIR:-build}
# CMAKE_ARGS: further settings, a sanitizer say (see the README).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR"

export QT_QPA_PLATFORM=offscreen
# A private runtime directory for the core's event sockets.
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
# The tests' keyring and data live there too, never in the user's own.
export XDG_DATA_HOME=$runtime/data
mkdir -p "$XDG_DATA_HOME"
export BUILD_DIR
# Arguments of this script go to CTest.
export CTEST_EXTRA_ARGS="$*"

dbus-run-session -- bash -c '
  set -euo pipefail
  keyring_env=$(printf "quillmere-test" | gnome-keyring-daemon --unlock --components=secrets)
  for assignment in $keyring_env; do export "$assignment"; done
  ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 300 -j "$(nproc)" $CTEST_EXTRA_ARGS
'
