#!/usr/bin/env bash
# Installs the Debian packages that building and testing Notewrighter need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libasound2-dev libfluidsynth-dev timgm6mb-soundfont fluid-soundfont-gm
  libmpg123-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libsndfile1-dev libcdio-dev libcdio-paranoia-dev
  xvfb xauth locales clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
