#!/usr/bin/env bash
# Installs the Debian packages KAVO needs to build, run and test, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config nasm python3 clang libclang-rt-dev
  libx86emu-dev libsdl2-dev libx11-dev libxext-dev libfluidsynth-dev libopenmpt-dev libgme-dev libpng-dev zlib1g-dev
  libadplug-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xfonts-shinonome xfonts-marumoji xfonts-jisx0213 xfonts-base console-setup-linux
  timgm6mb-soundfont openmpt123
  xvfb xauth xdotool openbox x11-utils x11-apps
  desktop-file-utils man-db appstream shared-mime-info
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "KAVO needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
