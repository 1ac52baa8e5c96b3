#!/usr/bin/env bash
# levelend.sh <corvantis executable> [<another>...]: callgrind instructions inside World::Clear
# for a game that makes 300 entities (100 boxes, 100 pivots, 100 pivots with a script whose
# "Delete" does nothing) and clears its World softly, ten times, then the same with
# world:Clear(true). Then one soft Clear of a level of 2 and of 2,000 enemies whose "Delete"
# makes two copies of itself ("split": no World:GetCurrent() test, so the copies split again as
# the level ends) against the same level whose "Delete" has the test ("still"). Run each build
# in the same call to compare them.
# Needs valgrind.
# Last figures (a Clear of 300, soft / forced): 04c27fe 4.879 M / 4.840 M; with the level-end
# scope and its bound on what "Delete" functions make 4.943 M / 4.917 M (1.01x / 1.02x; the
# same build without the bound, in a run of their own: 4.929 M / 4.900 M beside 4.938 M /
# 4.922 M).
# A Clear of the enemies, still / split: 04c27fe (the World current while it runs, so both kinds
# make their copies in it and keep them) 2 enemies 0.260 M / 0.256 M, 2,000 enemies 242.7 M /
# 239.1 M; with the bound 2 enemies 0.041 M / 62.0 M (the floor of 1,000 entities made),
# 2,000 enemies 27.0 M / 1,083 M (16,000 made, 8 an entity), keeping nothing.
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src/assets/base/." "$work/"
mkdir -p "$work/Scripts"
cat > "$work/Scripts/Mark.lua" <<'LUA'
function Script:Delete() end
LUA
cat > "$work/Scripts/Enemy.lua" <<'LUA'
function Script:Delete()
    if GUARD and not World:GetCurrent() then return end
    self.entity:Copy()
    self.entity:Copy()
end
LUA
cat > "$work/Scripts/App.lua" <<'LUA'
function App:Start()
    local world = World:Create()
    local force = System:GetProperty("force", "0") == "1"
    local enemies = tonumber((System:GetProperty("enemies", "0")))
    if enemies > 0 then
        GUARD = System:GetProperty("split", "0") == "0"
        for _ = 1, enemies do Pivot:Create():SetScript("Scripts/Enemy.lua") end
        collectgarbage("collect")
        world:Clear()
        return true
    end
    for _ = 1, 10 do
        for i = 1, 100 do
            Model:Box():SetPosition(i, 0, 0)
            Pivot:Create():SetPosition(0, i, 0)
            Pivot:Create():SetScript("Scripts/Mark.lua")
        end
        collectgarbage("collect")
        world:Clear(force)
    end
    return true
end

function App:Loop() return false end
LUA
count() {
    (cd "$work" && ALSOFT_DRIVERS=null valgrind --tool=callgrind --toggle-collect='Corvantis::World::Clear(bool)' \
        --callgrind-out-file="$work/cg" "$@" >/dev/null 2>&1)
    awk '/^totals:/ {print $2}' "$work/cg"
}
for exe in "$@"; do
    exe=$(readlink -f "$exe")
    for force in 0 1; do
        awk -v exe="$exe" -v force="$force" -v n="$(count "$exe" +force "$force")" \
            'BEGIN {printf "%s force %s: %.3f M instructions a Clear of 300\n", exe, force, n / 10e6}'
    done
    for enemies in 2 2000; do
        still=$(count "$exe" +enemies "$enemies" +split 0)
        split=$(count "$exe" +enemies "$enemies" +split 1)
        awk -v exe="$exe" -v e="$enemies" -v a="$still" -v b="$split" \
            'BEGIN {printf "%s %d enemies: still %.3f M, split %.3f M instructions (%.2fx)\n", exe, e, a / 1e6, b / 1e6, b / a}'
    done
done
