#!/usr/bin/env bash
# Builds the libFuzzer harnesses (tests/fuzz) in their own clang build and runs each for a
# bounded time over its seed corpus. Outside the default test run; needs the packages of
# scripts/setup.sh.
#   FUZZ_SECONDS   seconds per harness (default 60)
#   FUZZ_JOBS      build jobs (default 3)
#   BUILD_DIR      build folder (default build-fuzz)
#   arguments      harness names to run (default: all), e.g. scripts/fuzz.sh PackageFuzz;
#                  ScriptApiSweep runs the long form of the script-API sweep test in this build,
#                  CallbackSweep the callback-lifetime sweep
# Findings are written to <build>/fuzz-artifacts/<harness>/; the exit code is non-zero
# when any harness found a crash, a hang or an out-of-memory.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${BUILD_DIR:-$here/build-fuzz}")"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-3}"

# The engine's own packages come from scripts/setup.sh (run it first); here clang and its
# fuzzer runtime, and the CFF and bitmap fonts that seed the font harness.
packages=(clang libclang-rt-14-dev fonts-cantarell fonts-terminus-otb)
"$here/scripts/install-packages.sh" "${packages[@]}"

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANTIS_FUZZ=ON "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags"
cmake --build "$build" -j"$jobs" --target corvantis_fuzzers

# Seeds: written fresh each run; the corpus folders keep what earlier runs found.
"$build/fuzz/fuzz_seeds" "$build/fuzz-seeds"

declare -A corpus=(
  [PackageFuzz]=package [PackageEntriesFuzz]=package-entries [BankFuzz]=bank [StreamFuzz]=stream [WavFuzz]=wav [NetworkFuzz]=network [PhyFuzz]=phy [TexFuzz]=tex [SurfaceFuzz]=surface [MaterialFuzz]=mat [FontFuzz]=font [ModelFuzz]=model [MapFuzz]=map)
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=(PackageFuzz PackageEntriesFuzz BankFuzz StreamFuzz WavFuzz NetworkFuzz PhyFuzz TexFuzz SurfaceFuzz MaterialFuzz FontFuzz ModelFuzz MapFuzz)
# After the harnesses, the long script-API sweep and the callback-lifetime sweep.
[ $# -eq 0 ] && harnesses+=(ScriptApiSweep CallbackSweep)

export ALSOFT_DRIVERS=null
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/fuzz/lsan.supp:print_suppressions=0}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for h in "${harnesses[@]}"; do
  if [ "$h" = ScriptApiSweep ] || [ "$h" = CallbackSweep ]; then
    # Every script member with every pair of hostile values, or every callback releasing
    # what it reaches, under the sanitizers.
    echo "== $h"
    cmake --build "$build" -j"$jobs" --target test_script_api corvantis corvantis_assets >/dev/null
    if ! (cd "$build" && LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0" CORVANTIS_SWEEP=long \
        LIBGL_ALWAYS_SOFTWARE=1 CORVANTIS_NONINTERACTIVE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
        tests/test_script_api --gtest_filter="$h.*" >"$build/fuzz-$h.log" 2>&1); then
      status=1
      echo "!! $h found a problem (log: $build/fuzz-$h.log)"
      grep -E "dies of|hangs$|exits with|has a sanitizer report|ends the game|never reached" "$build/fuzz-$h.log" | head -5 || true
    fi
    grep -E "^(script-API|callback) sweep" "$build/fuzz-$h.log" || true
    continue
  fi
  name="${corpus[$h]:?unknown harness $h}"
  work="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$h/"
  mkdir -p "$work" "$artifacts" "$build/fuzz-seeds/$name"
  dict=()
  [ -f "$here/tests/fuzz/$name.dict" ] && dict=(-dict="$here/tests/fuzz/$name.dict")
  # Whole font files are the font harness's seeds.
  maxlen=65536
  [ "$h" = FontFuzz ] && maxlen=1048576
  echo "== $h: ${seconds}s"
  # Engine output lines go to stdout; -close_fd_mask=1 keeps the fuzzer's report readable.
  if ! "$build/fuzz/$h" "$work" "$build/fuzz-seeds/$name" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" -close_fd_mask=1 "${dict[@]}" \
      -artifact_prefix="$artifacts" -print_final_stats=1 2>"$build/fuzz-$h.log"; then
    status=1
    echo "!! $h found a problem: $artifacts (log: $build/fuzz-$h.log)"
    grep -E "^==[0-9]+==ERROR|SUMMARY|Test unit written" "$build/fuzz-$h.log" | head -5 || true
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$build/fuzz-$h.log" | tail -2 || true
done
exit $status
