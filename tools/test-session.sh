#!/bin/sh
# Runs one test program (the arguments: the program and its own) on a session bus of the test
# suite's. Under tools/test.sh, whose bus this is, the program runs as it is. Anywhere else (a
# developer's desktop session, whose bus runs a keyring or a portal, or no bus at all) it gets a
# private bus (tools/test-bus.conf) with a keyring of its own, in a runtime and data directory
# of its own, so that no test ever talks to the user's keyring or portal; both end with it.
# QUILLMERE_TEST_OWN_BUS=1 gives a program that takes a desktop service's name (a fake portal)
# a private bus under tools/test.sh too, so that programs running beside it never reach it.
set -eu
if [ -n "${QUILLMERE_TEST_BUS:-}" ] && [ "$QUILLMERE_TEST_BUS" = "${DBUS_SESSION_BUS_ADDRESS:-}" ] \
  && [ -z "${QUILLMERE_TEST_OWN_BUS:-}" ]; then
  exec "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
private=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-test.XXXXXX")
trap 'rm -rf "$private"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
chmod 700 "$private"
mkdir "$private/data"
export XDG_RUNTIME_DIR="$private" XDG_DATA_HOME="$private/data"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
status=0
dbus-run-session --config-file="$here/test-bus.conf" -- sh -c '
  set -eu
  keyring_env=$(printf "quillmere-test" | gnome-keyring-daemon --unlock --components=secrets)
  for assignment in $keyring_env; do export "$assignment"; done
  export QUILLMERE_TEST_BUS="$DBUS_SESSION_BUS_ADDRESS"
  "$@"
' test-session "$@" || status=$?
exit "$status"
