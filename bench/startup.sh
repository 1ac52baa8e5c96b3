#!/usr/bin/env bash
# startup.sh <build dir>: callgrind instructions of the corvantis run up to its first App:Loop,
# for examples/hello and examples/scene, beside the floor: a bare SDL2 program (startup_anchor,
# built with -DCORVANTIS_BENCHMARKS=ON) opening one window with one GL context and showing one
# frame, measured the same way in the same run. Needs valgrind and a display (xvfb-run).
# Last figures: floor 333.7M; examples/hello 13.75M (33.75M while the executable linked SDL2,
# GL, OpenAL and FreeType; they are now opened on first use); examples/scene 419.5M = 1.26x
# (449M = 1.35x before).
set -euo pipefail
build=$(cd "${1:?usage: startup.sh <build dir>}" && pwd)
src=$(cd "$build/.." && pwd)
anchor="$build/bench/startup_anchor"
for f in "$build/corvantis" "$anchor"; do
    [ -x "$f" ] || { echo "Error: $f is not built (configure with -DCORVANTIS_BENCHMARKS=ON)." >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure <name> <stop function> <directory> <command...>: the instructions up to the first
# call of the stop function (an error when it is never reached).
measure() {
    local name=$1 stop=$2 dir=$3; shift 3
    local out="$work/cg-$name"
    mkdir -p "$out"
    (cd "$dir" && ALSOFT_DRIVERS=null CORVANTIS_NONINTERACTIVE=1 valgrind --tool=callgrind \
        --callgrind-out-file="$out/cg.%p" --dump-before="$stop" "$@" >/dev/null 2>&1) || true
    local dump
    dump=$(ls "$out"/cg.*.1 2>/dev/null | head -1)
    [ -n "$dump" ] || { echo "Error: $name never reached $stop." >&2; exit 1; }
    awk '/^totals:/ {print $2}' "$dump"
}

game() {
    local dir="$work/$1"
    mkdir -p "$dir"
    cp -r "$src/assets/base/." "$dir/"
    cp -r "$src/examples/$1/." "$dir/"
    measure "$1" '*App::Loop*' "$dir" "$build/corvantis"
}

anchor_count=$(measure anchor 'AnchorReady' "$work" "$anchor" 1024 768)
hello=$(game hello)
scene=$(game scene)
printf '%-34s %14s %8s\n' "start-up to the first App:Loop" "instructions" "x floor"
printf '%-34s %14d %8s\n' "SDL2 window + one GL context" "$anchor_count" "1.00"
printf '%-34s %14d %8s\n' "examples/hello (no window)" "$hello" "$(awk -v a="$hello" -v b="$anchor_count" 'BEGIN{printf "%.2f", a/b}')"
printf '%-34s %14d %8s\n' "examples/scene (window, context)" "$scene" "$(awk -v a="$scene" -v b="$anchor_count" 'BEGIN{printf "%.2f", a/b}')"
