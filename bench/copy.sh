#!/usr/bin/env bash
# copy.sh <reference build dir> <build dir>...: what copying a hierarchy costs, counted by
# callgrind inside Entity::CopyKids (every instruction: the copies' making, parenting and
# counts), the same game run through every build's `corvantis` in one run, each beside the
# reference build (another commit's, built the same way). The game copies, 20 times each:
#   - 200 three-level trees (a box, a child box, a grandchild box) with `Copy`;
#   - a wide tree (a pivot with 200 boxes) with `Instance`;
#   - a chain 200 boxes deep with `Copy`;
#   - the three-level trees again with `CopyKids` onto a pivot.
# Prints the reference's count, then each build's and its ratio to the reference's.
# Needs valgrind:   bench/copy.sh /path/to/reference/build build
# Last figures (04c27fe, this change): 974.6 M, 976.2 M (1.002x).
set -euo pipefail
usage="usage: copy.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"
cp -r "$src/assets/base/." "$work/"
mkdir -p "$work/Scripts"
cat > "$work/Scripts/App.lua" <<'LUA'
local world = World:Create()
local trees = Pivot:Create()
for i = 0, 199 do
    local root = Model:Box(trees)
    root:SetPosition(i % 20, 0, math.floor(i / 20))
    local child = Model:Box(0.5, root)
    child:SetPosition(0, 1, 0)
    Model:Box(0.25, child):SetPosition(0, 0.75, 0)
end
local wide = Pivot:Create()
for i = 1, 200 do Model:Box(wide):SetPosition(i, 0, 0) end
local chain = Model:Box()
local tip = chain
for _ = 2, 200 do
    tip = Model:Box(tip)
    tip:SetPosition(0, 1, 0)
end
for _ = 1, 20 do
    trees:Copy():Release()
    wide:Instance():Release()
    chain:Copy():Release()
    local into = Pivot:Create()
    trees:CopyKids(into, 1)
    into:Release()
end
print("done")
world:Release()
function App:Loop() return false end
LUA
printf "%-50s" "copying trees, 20 rounds (instructions)"
first=""
for b in "${builds[@]}"; do
    out=$(mktemp -d "$work/cg.XXXXXX")
    (cd "$work" && ALSOFT_DRIVERS=null CORVANTIS_NONINTERACTIVE=1 valgrind --tool=callgrind --dump-instr=no \
        --dump-line=no --collect-atstart=no --toggle-collect='Corvantis::Entity::CopyKids(*' \
        --callgrind-out-file="$out/cg" "$b/corvantis" >"$out/log" 2>&1) || true
    grep -q '^done$' "$out/log" || { echo; echo "Error: the game did not finish under $b" >&2; cat "$out/log" >&2; exit 1; }
    n=$(awk '/^totals:/ {print $2}' "$out/cg")
    if [ -z "$first" ]; then
        first=$n
        awk -v n="$n" 'BEGIN {printf "  %8.1f M", n / 1e6}'
    else
        awk -v n="$n" -v f="$first" 'BEGIN {printf "  %8.1f M %.3fx", n / 1e6, n / f}'
    fi
done
echo
