#!/usr/bin/env bash
# levelend.sh <corvantis executable> [<another>...]: callgrind instructions inside World::Clear
# for a game that makes 300 entities (100 boxes, 100 pivots, 100 pivots with a script whose
# "Delete" does nothing) and clears its World softly, ten times, then the same with
# world:Clear(true). Run each build in the same call to compare them.
# Needs valgrind.
# Last figures (a Clear of 300, soft / forced): 04c27fe 4.871 M / 4.841 M; with the level-end
# scope (its passes, no World current while it runs) 4.869 M / 4.840 M (1.00x).
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src/assets/base/." "$work/"
mkdir -p "$work/Scripts"
cat > "$work/Scripts/Mark.lua" <<'LUA'
function Script:Delete() end
LUA
cat > "$work/Scripts/App.lua" <<'LUA'
function App:Start()
    local world = World:Create()
    local force = System:GetProperty("force", "0") == "1"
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
for exe in "$@"; do
    exe=$(readlink -f "$exe")
    for force in 0 1; do
        (cd "$work" && ALSOFT_DRIVERS=null valgrind --tool=callgrind --toggle-collect='Corvantis::World::Clear(bool)' \
            --callgrind-out-file="$work/cg" "$exe" +force "$force" >/dev/null 2>&1)
        awk -v exe="$exe" -v force="$force" '/^totals:/ {printf "%s force %s: %.3f M instructions a Clear of 300\n", exe, force, $2 / 10e6}' "$work/cg"
    done
done
