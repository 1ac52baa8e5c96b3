#!/usr/bin/env bash
# scriptfiles.sh [label=]<reference corvantis> [label=]<corvantis>...: the cost of finding
# script files asked for in another letter case than the game folder's, one generated game
# folder run through each executable in the same run, each figure beside the reference's and
# their ratio.
#   require     600 modules of one folder required (require asks in lower case): callgrind
#               instructions of the whole run, and net of a game that requires nothing
#   entities    300 entities, each with its own script of one folder (an entity script's path
#               is kept in lower case, as a map's entity scripts are): instructions as above
#   dofile      dofile with a wrong-case path 10,000 times over 2,000 files of one folder:
#               processor seconds, user and system (best of three; callgrind is too slow
#               for it; wall time on a shared machine mostly measures the other loads)
#   large       dofile with a wrong-case path 200 times in a folder of 100,000 files, more than
#               the disk factory keeps listings of: seconds as above
# The folders are generated, then left alone a few seconds before the runs, as a game's are.
# Last figures, against the build before chunks were named by the read's own spelling (that
# build = 1.00x): require 1.76x before, 1.00x with the spelling found once, 0.32x with settled
# folders' listings kept; entities 1.12x, 1.00x, 0.81x; dofile 1.91x, 1.03x, 0.19x (4.19 s).
# A folder too large to keep: large 3.25x-4.44x while its listing was built and dropped at every
# lookup, 1.08x (within this machine's spread: 0.98x in runs taken in turns) once it is
# remembered as too large; dofile then 0.15x.
# The asset lines named as the folder spells them (an entity script read by the spelling its
# load found), against 04c27fe: require 1.00x, entities 0.98x (net 0.97x), dofile 1.00x,
# large 1.02x.
# Needs valgrind. Example: bench/scriptfiles.sh old=../old/build/corvantis new=build/corvantis
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: scriptfiles.sh [label=]<reference corvantis> [label=]<corvantis>..." >&2; exit 1; }
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exes=() labels=()
for a in "$@"; do
    f=${a#*=}
    [ -x "$f" ] || { echo "Error: $f is not an executable." >&2; exit 1; }
    exes+=("$(cd "$(dirname "$f")" && pwd)/$(basename "$f")")
    labels+=("${a%%=*}")
done
# require and the entity scripts look the whole real path up in lower case: the folder the
# games lie in is spelled in lower case, so that only the game folder is walked.
work=/tmp/corvantis-scriptfiles-$$
mkdir "$work"
trap 'rm -rf "$work"' EXIT

# game <name> <App.lua main chunk>: a game folder whose start script runs the chunk, then ends.
game() {
    local dir="$work/$1"
    mkdir -p "$dir"
    cp -r "$src/assets/base/." "$dir/"
    printf '%s\nfunction App:Start() return true end\nfunction App:Loop() return false end\n' "$2" \
        >"$dir/Scripts/App.lua"
}

game empty ""
game require "for i = 1, 600 do require(string.format('Scripts/Modules/Module%03d.lua', i)) end"
mkdir -p "$work/require/Scripts/Modules"
for i in $(seq -f %03g 1 600); do echo "Module$i = true" >"$work/require/Scripts/Modules/Module$i.lua"; done
game entities "World:Create()
for i = 1, 300 do Pivot:Create():SetScript(string.format('Scripts/Objects/Object%03d.lua', i)) end"
mkdir -p "$work/entities/Scripts/Objects"
for i in $(seq -f %03g 1 300); do
    echo "function Script:Start() end" >"$work/entities/Scripts/Objects/Object$i.lua"
done
game dofile "for round = 1, 5 do
    for i = 1, 2000 do dofile(string.format('SCRIPTS/MANY/FILE%04d.LUA', i)) end
end
if count ~= 10000 then print('Error: ' .. tostring(count) .. ' files ran') end"
mkdir -p "$work/dofile/Scripts/Many"
for i in $(seq -f %04g 1 2000); do echo "count = (count or 0) + 1" >"$work/dofile/Scripts/Many/File$i.lua"; done
game large "for i = 1, 200 do dofile(string.format('SCRIPTS/LARGE/FILE%06d.LUA', i)) end
if count ~= 200 then print('Error: ' .. tostring(count) .. ' files ran') end"
mkdir -p "$work/large/Scripts/Large"
for i in $(seq -f %06g 1 100000); do echo "count = (count or 0) + 1" >"$work/large/Scripts/Large/File$i.lua"; done
sleep 3

# check <exe> <game>: the game runs to its end without an error line.
check() {
    local out
    out=$(cd "$work/$2" && CORVANTIS_NONINTERACTIVE=1 ALSOFT_DRIVERS=null "$1" 2>&1) ||
        { echo "Error: $2 failed under $1: $(echo "$out" | tail -3)" >&2; exit 1; }
    if echo "$out" | grep -q -e '^Error' -e '^Lua Error' -e '^Failed'; then
        echo "Error: $2 under $1: $(echo "$out" | grep -e '^Error' -e '^Lua Error' -e '^Failed' | head -3)" >&2
        exit 1
    fi
}

# instructions <exe> <game>: callgrind's total for the whole run.
instructions() {
    local out="$work/cg.$RANDOM"
    (cd "$work/$2" && CORVANTIS_NONINTERACTIVE=1 ALSOFT_DRIVERS=null valgrind --tool=callgrind \
        --callgrind-out-file="$out" "$1" >/dev/null 2>&1)
    awk '/^(totals|summary):/ {print $2; exit}' "$out"
    rm -f "$out"
}

# seconds <exe> <game>: the best processor time (user and system) of three runs.
seconds() {
    local best="" t
    for _ in 1 2 3; do
        t=$( { cd "$work/$2" && TIMEFORMAT='%U %S' && time (CORVANTIS_NONINTERACTIVE=1 ALSOFT_DRIVERS=null "$1" >/dev/null 2>&1); } 2>&1)
        t=$(echo "$t" | awk '{printf "%.3f", $1 + $2}')
        best=$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN {print (a < b ? a : b)}')
    done
    echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2fx", (b > 0 ? a / b : 0)}'; }

for exe in "${exes[@]}"; do for g in require entities dofile large; do check "$exe" "$g"; done; done

printf '%-10s %-16s %16s %8s %16s %8s\n' case executable figure ratio net ratio
for g in require entities; do
    ref="" refnet=""
    for i in "${!exes[@]}"; do
        exe=${exes[$i]}
        floor=$(instructions "$exe" empty)
        n=$(instructions "$exe" "$g")
        net=$((n - floor))
        ref=${ref:-$n}
        refnet=${refnet:-$net}
        printf '%-10s %-16s %16d %8s %16d %8s\n' "$g" "${labels[$i]}" "$n" "$(ratio "$n" "$ref")" \
            "$net" "$(ratio "$net" "$refnet")"
    done
done
for g in dofile large; do
    ref=""
    for i in "${!exes[@]}"; do
        s=$(seconds "${exes[$i]}" "$g")
        ref=${ref:-$s}
        printf '%-10s %-16s %15ss %8s\n' "$g" "${labels[$i]}" "$s" "$(ratio "$s" "$ref")"
    done
done
