#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# when any of them is missing. Safe to run again.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config ccache git
  # Qt 6 and its QML modules
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-multimedia-dev qt6-svg-dev qt6-tools-dev qt6-qpa-plugins libgl-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qtqml-workerscript qml6-module-qtquick-shapes qml6-module-qtmultimedia
  qml6-module-qtqml-models qml6-module-qt-labs-platform qml6-module-qt-labs-folderlistmodel qml6-module-qt5compat-graphicaleffects
  qml6-module-qttest qt6-translations-l10n
  # the QtQml module itself, which qmllint reads for Timer, Connections and Qt
  qml6-module-qtqml
  # libraries
  qcoro-qt6-dev nlohmann-json3-dev libsqlite3-dev libsodium-dev qtkeychain-qt6-dev
  libcurl4-openssl-dev
  # voice messages: SoundTouch for the effects; the media player's GStreamer elements; a
  # PulseAudio server for the recorder's tests (a virtual microphone)
  libsoundtouch-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good pulseaudio pulseaudio-utils
  # video messages and calls: GStreamer's development files, the H.264/AAC/MP4 encoders, webrtcbin
  # with libnice for ICE, and gst-launch-1.0 for the transcoding benchmark's floor
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-nice gstreamer1.0-tools
  # QR codes: drawing (libqrencode) and reading (zxing-cpp)
  libqrencode-dev libzxing-dev
  # what the tests start: a private D-Bus session with a keyring, a virtual display
  dbus dbus-x11 gnome-keyring libsecret-tools xvfb xauth
  # fonts: Chinese, Japanese, Korean and colour emoji
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
