#!/usr/bin/env bash
# Set-up (packages, configure, build), then runs a sample game from examples/ (default: level,
# the playable level; others by folder name: first, hello, window, draw2d, scene, characters,
# emitter, joints, windowless, errors, limits).
# With no display, the game runs under a virtual X server.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
game="${1:-level}"
"$here/scripts/setup.sh"
# A game folder is the built-in base files plus the game's own files.
run_dir="$build/examples/$game"
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp -r "$here/assets/base/." "$run_dir/"
cp -r "$here/examples/$game/." "$run_dir/"
cd "$run_dir"
if [ -n "${DISPLAY:-}" ]; then
  # A desktop: OpenAL picks the real sound device.
  exec "$build/corvantis"
else
  # No display, most likely no sound device either: the null audio back end.
  export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
  # No one can press a key on a virtual display: games may end by themselves.
  export CORVANTIS_NONINTERACTIVE="${CORVANTIS_NONINTERACTIVE:-1}"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/corvantis"
fi
