#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite
# inside a private D-Bus session with a keyring of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
BUILD_DIR=${BUILD_DIR:-build}
# CMAKE_ARGS: further settings, a sanitizer say (see the README).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_ARGS:-}
# BUILD_TARGETS: only these targets (what a run of some programs needs, say "tst_core
# quillmere-peer" for the core's tests); BUILD_JOBS: at most that many compilations at once.
cmake --build "$BUILD_DIR" ${BUILD_JOBS:+--parallel "$BUILD_JOBS"} ${BUILD_TARGETS:+--target $BUILD_TARGETS}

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

# Sanitizer builds: the suppressions of what Qt and the system libraries do themselves, and
# every process's report in a file of its own, the processes the tests start (quillmere-peer,
# probes) included, whose standard error the tests do not show.
sanitizer=
case "${CMAKE_ARGS:-}" in
  *QUILLMERE_SANITIZE=address*) sanitizer=address ;;
  *QUILLMERE_SANITIZE=thread*) sanitizer=thread ;;
  *QUILLMERE_SANITIZE=leak*) sanitizer=leak ;;
esac
if [ -n "$sanitizer" ]; then
  reports=$(realpath "$BUILD_DIR")/sanitizer-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  supp=$(pwd)/tools/sanitizers
  # The leak check of both address and leak builds reads LSAN_OPTIONS for its suppressions.
  lsan_supp="suppressions=$supp/lsan.supp:print_suppressions=0"
  if [ "$sanitizer" = address ]; then
    # Whole stacks at every allocation (Qt and the system libraries have no frame pointers):
    # a leak's stack then reaches the frames that the suppressions name.
    export ASAN_OPTIONS="log_path=$reports/asan:log_exe_name=1:fast_unwind_on_malloc=0"
    export UBSAN_OPTIONS="log_path=$reports/ubsan:log_exe_name=1:print_stacktrace=1"
    export LSAN_OPTIONS="$lsan_supp"
  elif [ "$sanitizer" = leak ]; then
    # The objects have no frame pointers in this build: the slow unwinder gives whole stacks.
    export LSAN_OPTIONS="log_path=$reports/lsan:log_exe_name=1:$lsan_supp:fast_unwind_on_malloc=0"
  else
    export TSAN_OPTIONS="log_path=$reports/tsan:log_exe_name=1:suppressions=$supp/tsan.supp:second_deadlock_stack=1"
  fi
fi

# A session bus of our own, which starts no service of the machine's (tools/test-bus.conf).
dbus-run-session --config-file="$(pwd)/tools/test-bus.conf" -- bash -c '
  set -euo pipefail
  keyring_env=$(printf "quillmere-test" | gnome-keyring-daemon --unlock --components=secrets)
  for assignment in $keyring_env; do export "$assignment"; done
  # The test programs run on this bus as they are (tools/test-session.sh).
  export QUILLMERE_TEST_BUS="$DBUS_SESSION_BUS_ADDRESS"
  ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 300 -j "$(nproc)" $CTEST_EXTRA_ARGS
' || status=$?
status=${status:-0}
if [ -n "$sanitizer" ] && [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "=== sanitizer report $(basename "$report")"
    cat "$report"
  done
  echo "sanitizer reports: $(ls "$reports" | wc -l) in $reports"
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
