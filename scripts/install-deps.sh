#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the demo need. Idempotent: when
# everything is present it changes nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libssl-dev openssl
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libglx-dev libegl-dev
  fonts-inter fonts-material-design-icons-iconfont iso-flags-svg
  nodejs
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  xvfb xauth x11-utils imagemagick
  iputils-ping iputils-tracepath procps
  libnotify-bin
  clang libclang-rt-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

# npm comes with some Node.js builds and separately with Debian's.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -ne 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi

# The outlined icon font (and the colour-scheme generator, run by hand) come from npm, pinned by
# the lock file in tools/design.
design_tools="$(dirname "$0")/../tools/design"
if [ ! -f "$design_tools/node_modules/material-icons/iconfont/material-icons-outlined.woff" ]; then
  echo "Installing the design tools' npm packages"
  npm ci --prefix "$design_tools" --no-audit --no-fund
fi
