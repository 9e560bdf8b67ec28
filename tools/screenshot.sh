#!/usr/bin/env bash
# Starts the client on a virtual display and saves a screenshot of it.
#   tools/screenshot.sh OUT.png [seconds] [extra client arguments]
# Environment: QUILLMERE_APP_SUPPORT_DIR (default: a fresh temporary directory),
# LANGUAGE (e.g. ja), SCREEN_SIZE (default 1280x800).
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:?output file}
wait_s=${2:-4}
shift $(( $# >= 2 ? 2 : 1 ))

if ! command -v import >/dev/null || ! command -v Xvfb >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get install -y -qq --no-install-recommends imagemagick xvfb >/dev/null
fi

BUILD_DIR=${BUILD_DIR:-build}
size=${SCREEN_SIZE:-1280x800}
display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
support=${QUILLMERE_APP_SUPPORT_DIR:-$(mktemp -d)}
runtime=$(mktemp -d); chmod 700 "$runtime"
cleanup() { kill "$client" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$runtime"; }
trap cleanup EXIT
sleep 0.5
DISPLAY=$display XDG_RUNTIME_DIR=$runtime QUILLMERE_APP_SUPPORT_DIR=$support \
  "$BUILD_DIR/bin/quillmere" "$@" &
client=$!
sleep "$wait_s"
DISPLAY=$display import -window root "$out"
echo "$out"
