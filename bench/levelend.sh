#!/usr/bin/env bash
# levelend.sh <corvantis executable> [<another>...]: callgrind instructions inside World::Clear
# for a game that makes 300 entities (100 boxes, 100 pivots, 100 pivots with a script whose
# "Delete" does nothing) and clears its World softly, ten times, then the same with
# world:Clear(true). Then one soft Clear of a level of 2 and of 2,000 enemies whose "Delete"
# makes two copies of itself ("split": no World:GetCurrent() test, so the copies split again as
# the level ends) against the same level whose "Delete" has the test ("still"); of 500 enemies
# whose "Delete" leaves 20 pivots and of 2,000 leaving 10, against the same levels whose "Delete"
# leaves none; and of a level whose one entity's "Delete" leaves a train of 64 and of 100 cars
# outside every World, each car's "Delete" unhooking the car behind (a car a pass), against the
# same train whose cars' "Delete" does nothing. Then trees of "Delete" functions that run to
# their end: 250 asteroids breaking into 3 for four sizes (one script), 250 enemies each leaving an
# explosion of twenty sparks each leaving a puff (one effect script at two depths), and 70 crates
# of a script each beside 500 enemies each dropping a loot bag of 20 to 30 coins, each coin
# leaving a glint. Each row gives the instructions of the Clear and, inside it, of the level end's
# functions an entity made or a "Delete" run goes through (functions below). Run each build in the
# same call to compare them. Needs valgrind.
# Last figures (a Clear of 300, soft / forced): 04c27fe 4.879 M / 4.840 M; with the level-end
# scope and its bound on what "Delete" functions make 4.943 M / 4.917 M (1.01x / 1.02x; the
# same build without the bound, in a run of their own: 4.929 M / 4.900 M beside 4.938 M /
# 4.922 M).
# A Clear of the enemies, still / split: 04c27fe (the World current while it runs, so both kinds
# make their copies in it and keep them) 2 enemies 0.260 M / 0.256 M, 2,000 enemies 242.7 M /
# 239.1 M; with the bound 2 enemies 0.041 M / 62.0 M (the floor of 1,000 entities made),
# 2,000 enemies 27.0 M / 1,083 M (16,000 made, 8 an entity), keeping nothing.
# With generations counted (b3bbfd3 / this change): a Clear of 300 soft 4.890 M / 4.903 M
# (1.00x), forced 4.860 M / 4.853 M (1.00x). Still: 2 enemies 0.041 M / 0.041 M, 2,000 enemies
# 28.77 M / 29.35 M (1.02x). Split (runaways, each ended with its line, keeping nothing): 2
# enemies 62.5 M / 66.5 M (1.06x), 2,000 enemies 1,088 M / 3,332 M (3.06x: the bound now lets the
# later generations make 8 for each entity of the level and of the first generation, 53,000
# entities instead of 17,000). Leaving no pieces: 500 enemies 6.977 M / 6.674 M (0.96x), 2,000
# enemies 28.20 M / 28.66 M (1.02x). Leaving 20 and 10 pieces: 500 enemies 71.66 M / 136.1 M,
# 2,000 enemies 245.4 M / 285.4 M (b3bbfd3 ran 251 of 500 and 1,702 of 2,000 "Delete" functions;
# this change runs them all: 20.4x and 9.96x the level that leaves none, its pieces' making and
# giving back). Train of 64 / 100 cars: unhooking 8.290 M / 8.399 M (1.01x) and 16.51 M /
# 16.59 M (1.00x), still 3.775 M / 3.857 M (1.02x) and 5.805 M / 5.870 M (1.01x).
# Later generations counted only for copies of copies (each entity's lineage of maker scripts),
# b3bbfd3 / 0d386d3 / this change, 0d386d3 and this change in one run: a Clear of 300 soft 4.895 /
# 4.883 / 4.873 M, forced 4.878 / 4.855 / 4.844 M; split 2 enemies 62.35 / 65.92 / 66.29 M,
# 2,000 enemies 1,087 / 3,326 / 3,333 M; leaving 20 and 10 pieces 71.63 / 137.2 / 135.5 M
# (0.99x 0d386d3) and 244.4 / 281.3 / 286.1 M (1.02x); trains of 64 / 100 unhooking 8.295 /
# 8.309 / 8.311 M and 16.52 / 16.50 / 16.51 M.
# Scripts told apart by their path, looked up once for each "Delete" that makes something
# (b3bbfd3 / this change, one run): a Clear of 300 soft 4.890 / 4.875 M, forced 4.868 / 4.848 M;
# split 2 enemies 62.49 / 67.61 M, 2,000 enemies 1,090 / 3,390 M; leaving 20 and 10 pieces
# 71.44 / 136.6 M and 244.3 / 288.7 M; trains of 64 / 100 unhooking 8.289 / 8.296 M and
# 16.54 / 16.51 M. Against the build keyed by the script's record, in one run: split 2 enemies
# 66.32 / 66.36 M, 500 enemies leaving 20 pieces 137.0 / 136.6 M (1.00x both).
# Any number of scripts told apart (a lineage a set of script numbers the level end keeps; b5f2e80
# / this change, one run): a Clear of 300 soft 4.881 / 4.896 M, forced 4.849 / 4.846 M; still
# 2,000 enemies 28.58 / 28.53 M, split 66.24 / 66.23 M (2 enemies) and 3,340 / 3,337 M (2,000);
# leaving 20 and 10 pieces 136.9 / 135.4 M and 284.1 / 285.6 M (Count's own 492.0 / 496.0 K and
# 988.0 / 1,004 K, 1.01x and 1.02x; lookup 41.8 / 42.5 K and 166.3 / 167.0 K; Deleting 157.5 /
# 94.5 K and 330.0 / 198.0 K); trees of asteroids 578.6 / 578.8 M (Count 586.8 / 585.8 K, lookup
# 270.1 / 273.7 K) and of effects 600.0 / 598.9 M (Count 629.8 / 632.2 K, lookup 488.6 / 463.7 K);
# loot 833.7 / 864.2 M (b5f2e80 stops it as a runaway: 70 scripts and more share its last bit);
# trains of 64 / 100 unhooking 8.302 / 8.297 M and 16.51 / 16.49 M (Count 3.1 / 3.1 K and 4.9 /
# 4.9 K; lookup 0.4 / 1.1 K both: a script's first lookup in a level end makes its entries, about
# 700 instructions once for each script whose "Delete" makes something there).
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
    if PIECES then
        for _ = 1, PIECES do Pivot:Create() end
        return
    end
    if GUARD and not World:GetCurrent() then return end
    self.entity:Copy()
    self.entity:Copy()
end
LUA
cat > "$work/Scripts/Car.lua" <<'LUA'
function Script:Delete()
    local behind = self.entity:GetChild(0)
    if behind then behind:SetParent(nil) end
end
LUA
cat > "$work/Scripts/Depot.lua" <<'LUA'
-- Leaves a train of CARS cars outside every World, each the child of the one in front.
function Script:Delete()
    local car = nil
    for _ = 1, CARS do
        car = Pivot:Create(car)
        car:SetScript(UNHOOK and "Scripts/Car.lua" or "Scripts/Mark.lua")
    end
end
LUA
cat > "$work/Scripts/Asteroid.lua" <<'LUA'
function Script:Delete()
    local size = self.size or 4
    if size == 1 then return end
    for _ = 1, 3 do
        local piece = Pivot:Create()
        piece:SetScript("Scripts/Asteroid.lua")
        piece.script.size = size - 1
    end
end
LUA
cat > "$work/Scripts/Effect.lua" <<'LUA'
local NEXT = {explosion = {"spark", 20}, spark = {"puff", 1}}
function Script:Delete()
    local next = NEXT[self.kind]
    if next then for _ = 1, next[2] do Effect(next[1]) end end
end
LUA
cat > "$work/Scripts/Exploding.lua" <<'LUA'
function Script:Delete() Effect("explosion") end
LUA
cat > "$work/Scripts/Dropping.lua" <<'LUA'
function Script:Delete() Pivot:Create():SetScript("Scripts/Bag.lua") end
LUA
cat > "$work/Scripts/Bag.lua" <<'LUA'
function Script:Delete()
    BAGS = BAGS + 1
    for _ = 1, 20 + BAGS % 11 do Pivot:Create():SetScript("Scripts/Coin.lua") end
end
LUA
cat > "$work/Scripts/Coin.lua" <<'LUA'
function Script:Delete() Pivot:Create() end
LUA
for i in $(seq 1 70); do echo 'function Script:Delete() Pivot:Create() end' >"$work/Scripts/Crate$i.lua"; done
cat > "$work/Scripts/App.lua" <<'LUA'
function Effect(kind)
    local e = Pivot:Create()
    e:SetScript("Scripts/Effect.lua")
    e.script.kind = kind
end

local TREES = {
    asteroids = function() for _ = 1, 250 do Pivot:Create():SetScript("Scripts/Asteroid.lua") end end,
    effects = function() for _ = 1, 250 do Pivot:Create():SetScript("Scripts/Exploding.lua") end end,
    loot = function()
        BAGS = 0
        for i = 1, 70 do Pivot:Create():SetScript("Scripts/Crate" .. i .. ".lua") end
        for _ = 1, 500 do Pivot:Create():SetScript("Scripts/Dropping.lua") end
    end,
}

function App:Start()
    local world = World:Create()
    local tree = TREES[System:GetProperty("tree", "")]
    if tree then
        tree()
        collectgarbage("collect")
        world:Clear()
        return true
    end
    local force = System:GetProperty("force", "0") == "1"
    local enemies = tonumber((System:GetProperty("enemies", "0")))
    local pieces = System:GetProperty("pieces", "")
    CARS = tonumber((System:GetProperty("train", "0")))
    if CARS > 0 then
        UNHOOK = System:GetProperty("unhook", "1") == "1"
        Pivot:Create():SetScript("Scripts/Depot.lua")
        collectgarbage("collect")
        world:Clear()
        return true
    end
    if pieces ~= "" then PIECES = tonumber(pieces) end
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
# The level end's functions in the last count, in thousands of instructions: LevelEnd::Count's
# own (what it calls besides is the noting of each entity made, whose vector's growth varies with
# the heap), the lookup of a maker's script it calls once for each "Delete" (ScriptBit before
# lineages were sets, Lineage since) with what that calls, and LevelEnd::Deleting's constructor
# and destructor together.
functions() {
    {
        callgrind_annotate --auto=no --threshold=100 "$work/cg" 2>/dev/null | sed 's/^/self /'
        callgrind_annotate --auto=no --threshold=100 --inclusive=yes "$work/cg" 2>/dev/null | sed 's/^/all /'
    } | awk '
        / \[/ {n = $2; gsub(",", "", n)}
        / \[/ && /^self / && /LevelEnd::Count\(/ {count += n}
        / \[/ && /^all / && /LevelEnd::(ScriptBit|Lineage)\(/ {lookup += n}
        / \[/ && /^self / && /LevelEnd::Deleting::(~)?Deleting\(/ {deleting += n}
        END {printf "Count %.1f K, lookup %.1f K, Deleting %.1f K", count / 1e3, lookup / 1e3, deleting / 1e3}'
}
for exe in "$@"; do
    exe=$(readlink -f "$exe")
    for force in 0 1; do
        awk -v exe="$exe" -v force="$force" -v n="$(count "$exe" +force "$force")" \
            'BEGIN {printf "%s force %s: %.3f M instructions a Clear of 300\n", exe, force, n / 10e6}'
    done
    for enemies in 2 2000; do
        still=$(count "$exe" +enemies "$enemies" +split 0)
        f=$(functions)
        split=$(count "$exe" +enemies "$enemies" +split 1)
        awk -v exe="$exe" -v e="$enemies" -v a="$still" -v b="$split" -v f="$f" \
            'BEGIN {printf "%s %d enemies: still %.3f M (%s), split %.3f M instructions (%.2fx)\n", exe, e, a / 1e6, f, b / 1e6, b / a}'
    done
    for row in "500 20" "2000 10"; do
        read -r enemies pieces <<<"$row"
        none=$(count "$exe" +enemies "$enemies" +pieces 0)
        some=$(count "$exe" +enemies "$enemies" +pieces "$pieces")
        awk -v exe="$exe" -v e="$enemies" -v p="$pieces" -v a="$none" -v b="$some" -v f="$(functions)" \
            'BEGIN {printf "%s %d enemies x %d pieces: %.3f M instructions (%s), with no pieces %.3f M (%.2fx)\n", exe, e, p, b / 1e6, f, a / 1e6, b / a}'
    done
    for tree in asteroids effects loot; do
        n=$(count "$exe" +tree "$tree")
        awk -v exe="$exe" -v t="$tree" -v n="$n" -v f="$(functions)" \
            'BEGIN {printf "%s tree of %s: %.3f M instructions (%s)\n", exe, t, n / 1e6, f}'
    done
    for cars in 64 100; do
        still=$(count "$exe" +train "$cars" +unhook 0)
        unhook=$(count "$exe" +train "$cars" +unhook 1)
        awk -v exe="$exe" -v c="$cars" -v a="$still" -v b="$unhook" -v f="$(functions)" \
            'BEGIN {printf "%s train of %d: unhooking %.3f M instructions (%s), still %.3f M (%.2fx)\n", exe, c, b / 1e6, f, a / 1e6, b / a}'
    done
done
