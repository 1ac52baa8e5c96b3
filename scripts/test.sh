#!/usr/bin/env bash
# Set-up (packages, configure, build) and the whole test run, under one virtual X server.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
cd "$build"
# Every test case in a process of its own, and (label "whole") each test executable once as
# one process, so that no test leans on what an earlier one left behind.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" "$@"
# The GL tests once more with Mesa reporting GL 2.1 and GLSL 1.20, so that nothing newer
# slips into the renderer or a shader.
MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=120 \
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" -L gl "$@"
