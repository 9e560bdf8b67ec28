#!/bin/sh
# Runs a part of the suite as a developer would, from a desktop session: on a session bus that
# has started a keyring on demand (as a desktop's does at login), with `ctest -R`, outside
# tools/test.sh. It passes when the tests do; it fails as well when a test program run by itself
# does not refuse that bus (the guard of tests/support/BusServices.h).
#
#   tools/check-desktop-session.sh [BUILD_DIR] [TEST]      TEST: <program>.<Class>
set -eu
build=${1:-build}
test=${2:-tst_core.CoreExportsTest}
desk=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-desk.XXXXXX")
bus_pid=
trap 'if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi; rm -rf "$desk"' EXIT
mkdir -p "$desk/services" "$desk/data" "$desk/runtime"
chmod 700 "$desk/runtime"
cat > "$desk/services/org.gnome.keyring.service" <<EOF
[D-BUS Service]
Name=org.gnome.keyring
Exec=/usr/bin/gnome-keyring-daemon --start --foreground --components=secrets
EOF
cat > "$desk/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$desk/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
# The desktop's keyring keeps its files here, not in the user's own.
export XDG_RUNTIME_DIR="$desk/runtime" XDG_DATA_HOME="$desk/data"
started=$(dbus-daemon --config-file="$desk/bus.conf" --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$(echo "$started" | sed -n 1p)
bus_pid=$(echo "$started" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS
unset QUILLMERE_TEST_BUS GNOME_KEYRING_CONTROL
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.StartServiceByName string:org.gnome.keyring uint32:0 >/dev/null

program=${test%%.*}
class=${test#*.}
if "$build/bin/$program" -class "$class" >"$desk/direct.log" 2>&1; then
  echo "FAIL: $build/bin/$program ran on the desktop's bus: the bus is no desktop's" >&2
  exit 1
fi
if ! grep -q "the session bus runs org.gnome.keyring" "$desk/direct.log"; then
  echo "FAIL: run by itself, $program did not refuse the desktop's bus:" >&2
  cat "$desk/direct.log" >&2
  exit 1
fi
echo "run by itself, $program refuses the desktop's bus; ctest -R $test:"
ctest --test-dir "$build" -R "^$test\$" --output-on-failure
