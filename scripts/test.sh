#!/usr/bin/env bash
# Set-up (packages, configure, build) and the whole test run, under one virtual X server.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
# Every C++ file of the repository follows .clang-format; one that differs fails the run.
git -C "$here" ls-files -z '*.cpp' '*.h' | (cd "$here" && xargs -0 clang-format --dry-run --Werror)
cd "$build"
# Here everything a test needs from outside (a display, xdotool, zip, a sound driver) must be
# there: a test that misses it fails instead of skipping (CORVANTIS_REQUIRE in
# tests/support/TestSupport.h).
export CORVANTIS_NO_SKIP=1
# One ctest pass under its own virtual X server, its output kept in Testing/<first argument>
# (each pass its own file); the second argument is ctest's --no-tests (error: a pass that
# matches no test fails). It fails when a test failed and when any test did not run (skipped,
# disabled): every test must run.
run_tests() {
  local log="$build/Testing/$1" notests="$2"
  shift 2
  mkdir -p "$build/Testing"
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --no-tests="$notests" -j"$(nproc)" "$@" 2>&1 |
    tee "$log"
  if grep -q "The following tests did not run:" "$log"; then
    echo "Error: the tests listed above as not run must run; the run fails." >&2
    return 1
  fi
}
# Every test case in a process of its own, and (label "whole") each test executable once as
# one process, so that no test leans on what an earlier one left behind.
run_tests test-run.log error "$@"
# The GL tests once more with Mesa reporting GL 2.1 and GLSL 1.20, so that nothing newer
# slips into the renderer or a shader. A whole run must find them; a run limited by arguments
# (-R ...) may pick no GL test.
gl_notests=error
[ $# -eq 0 ] || gl_notests=ignore
MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=120 run_tests test-run-gl.log "$gl_notests" -L gl "$@"
