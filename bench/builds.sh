# Sourced by the bench scripts that compare builds: checks that each build directory named on
# the command line (the reference first) has its `corvantis`, and sets `builds` (their absolute
# paths), `src` (the repository) and `work` (a scratch folder removed on exit).
# Set `usage` before sourcing.
[ $# -ge 2 ] || { echo "$usage" >&2; exit 1; }
builds=()
for b in "$@"; do
    [ -x "$b/corvantis" ] || { echo "Error: $b/corvantis is not built." >&2; exit 1; }
    builds+=("$(cd "$b" && pwd)")
done
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# loop_count <executable> <argument>...: the instructions inside App:Loop of the game folder
# $game run by the executable with the arguments, counted by callgrind; an error when the game
# did not print "done".
loop_count() {
    local exe=$1 out
    shift
    out=$(mktemp -d "$work/cg.XXXXXX")
    cp -r "$game" "$out/game"
    (cd "$out/game" && ALSOFT_DRIVERS=null CORVANTIS_NONINTERACTIVE=1 valgrind --tool=callgrind --dump-instr=no \
        --dump-line=no --collect-atstart=no --toggle-collect='*App::Loop*' --callgrind-out-file="$out/cg" \
        "$exe" "$@" >"$out/log" 2>&1) || true
    grep -q '^done$' "$out/log" || { echo "Error: $exe did not finish with $*:" >&2; cat "$out/log" >&2; exit 1; }
    awk '/^totals:/ { print $2 }' "$out/cg"
    rm -rf "$out"
}

# loop_row <label> <calls> <argument>...: the instructions a call of each build (loop_count with
# the arguments, over the calls), run side by side; the label's column is $labelwidth wide.
loop_row() {
    local label=$1 calls=$2 pids=() i reference figure key
    shift 2
    key=$(printf '%s' "$*" | tr -c 'A-Za-z0-9' _)
    for i in "${!builds[@]}"; do
        loop_count "${builds[$i]}/corvantis" "$@" >"$work/$key.$i" &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do wait "${pids[$i]}" || exit 1; done
    reference=$(awk -v c="$calls" '{ print $1 / c }' "$work/$key.0")
    printf "%-${labelwidth:-44}s %12.0f" "$label" "$reference"
    for ((i = 1; i < ${#builds[@]}; i++)); do
        figure=$(awk -v c="$calls" '{ print $1 / c }' "$work/$key.$i")
        printf ' %12.0f %7sx' "$figure" "$(awk -v a="$figure" -v b="$reference" 'BEGIN { printf "%.3f", b ? a / b : 0 }')"
    done
    printf '\n'
}

# step_folder <dir>: a game folder of the base files whose Scripts/Steps.lua counts the physics
# steps in STEPS, for a game that step_count counts (its App.lua is the caller's).
step_folder() {
    mkdir -p "$1/Scripts"
    cp -r "$src/assets/base/." "$1/"
    echo 'function Script:UpdatePhysics() STEPS = STEPS + 1 end' >"$1/Scripts/Steps.lua"
}

# step_count <executable> <game dir>: instructions inside World:Update, a step, for a game folder
# that steps 180 times and prints "done" (a script's `count` for count_rows).
step_count() {
    local exe=$1 dir=$2 out
    out=$(mktemp -d "$work/cg.XXXXXX")
    (cd "$dir" && ALSOFT_DRIVERS=null CORVANTIS_NONINTERACTIVE=1 valgrind --tool=callgrind --dump-instr=no \
        --dump-line=no --collect-atstart=no --toggle-collect='*World::Update*' --callgrind-out-file="$out/cg.%p" \
        "$exe" >"$out/log" 2>&1) || true
    grep -q '^done$' "$out/log" || { echo "Error: $exe in $dir did not finish:" >&2; cat "$out/log" >&2; exit 1; }
    awk '/^summary:/ { all += $2 } /^totals:/ { if (!all) all = $2 } END { printf "%.0f\n", all / 180 }' "$out"/cg.*
}

# count_rows: for each entry "label:folder" of the array `rows`, every build's figure from the
# caller's `count <executable> <folder>` (each build's count at once: callgrind counts the same
# however busy the machine), the reference's first and each other's with its ratio to it.
count_rows() {
    local row name dir ref n i
    printf "%-44s" "instructions a step"
    for b in "${builds[@]}"; do printf " %26s" "$(basename "$(dirname "$b")")/$(basename "$b")"; done
    echo
    for row in "${rows[@]}"; do
        name=${row%%:*}
        dir=${row#*:}
        ref=""
        printf "%-44s" "$name"
        for i in "${!builds[@]}"; do count "${builds[$i]}/corvantis" "$dir" >"$work/count.$i" & done
        wait
        for i in "${!builds[@]}"; do
            n=$(cat "$work/count.$i")
            [ -n "$n" ] || exit 1
            if [ -z "$ref" ]; then
                ref=$n
                printf " %26s" "$n"
            else
                printf " %17s (%.3fx)" "$n" "$(echo "$n / $ref" | bc -l)"
            fi
        done
        echo
    done
}
