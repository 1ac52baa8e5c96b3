#!/usr/bin/env bash
# Installs every Debian package the engine and its tests need, then configures and builds.
# Idempotent: a second run only checks the packages and rebuilds what changed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"

packages=(
  cmake g++ ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libglew-dev libgl1-mesa-dri xvfb xauth xdotool mesa-utils
  # GL without a display: SDL's off-screen video driver makes its contexts through EGL
  libegl1 libegl-mesa0
  libluajit-5.1-dev libtolua++5.1-dev libminizip-dev zlib1g-dev zip unzip
  libfreetype-dev fonts-dejavu-core libenet-dev librecast-dev
  libbullet-dev libbullet-extras-dev libopenal-dev
  # the script that writes the API reference (docs/reference.md) and its test
  python3
  # files made by other tools in the tests: 7-Zip's zip methods, sox's WAV files and a
  # bitmap-only font
  7zip sox fonts-terminus-otb
  # the format check of scripts/test.sh
  clang-format git
)

"$here/scripts/install-packages.sh" "${packages[@]}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_EXTRA_ARGS:-}
cmake --build "$build" -j"$(nproc)"
