#!/usr/bin/env bash
# solidcosts.sh <reference build dir> <build dir>...: what the physics step costs for solids
# other than lone boxes resting on a floor and settling there, counted by callgrind inside
# App:Loop (a frame of World:Update and nothing else; every instruction: engine, Bullet, LuaJIT,
# C library), each build beside a reference build (another commit's, built the same way), the
# same game folder run through every executable side by side in one run. Each row is a step,
# averaged over a window of steps; the steps before it run uncounted in App:Start. The solids:
#   - box: Shape:Box(); barrel: Shape:Cylinder(), standing, or lying on its side (turned 90
#     degrees about Z); cone: Shape:Cone(), standing on its base, or lying on its side (turned
#     so its slant is level); round rock: Shape:ConvexHull of Model:Sphere(16)'s surface; low
#     rock: of Model:Sphere(6)'s (both set down on a pole, on a point no face holds), or tumbled:
#     each turned its own way and dropped, to land on a face, an edge or a point; coin:
#     Shape:Cylinder() scaled (0.15, 0.05, 0.15), lying flat, mass 0.05, swept;
#   - 300 solids 2 m apart (20 x 15) set down 2 cm above a polygon-mesh floor of 100 x 100
#     squares of 0.5 m, two triangles each (20,000 triangles, made with Model:Create, AddSurface,
#     AddVertex, AddTriangle and Shape:PolyMesh): the settling (the steps from the set-down) and
#     at rest (after they have settled and mostly fallen asleep);
#   - 1,000 solids 1.25 m apart (40 x 25) dropped 1 m onto a static Shape:Box floor (60 x 1 x 60)
#     and onto a mesh floor of 60 x 60 squares of 1 m (7,200 triangles): the settling (the fall,
#     the landing, the settling) and at rest;
#   - 10 piles of 12 coins, 1 m apart, each coin 1 cm above the one below and a little aside,
#     on either floor: the settling (the pile falling together) and at rest. Where the coins
#     ended is printed too, for each build (a coin inside the floor or through it costs little).
# The windows (steps counted; the rows say which) keep each run of a game under about two
# minutes of callgrind: a round rock on the 20,000 triangles costs a thousand million
# instructions a step for the 300, so its rows are short, and start before the others' rest.
# Prints instructions a step of the reference, then each build's and its ratio to the
# reference's. Needs valgrind:
#   bench/solidcosts.sh /path/to/reference/build build [another/build]
# Last figures (b3bbfd3, then b5f2e80, whose solids meet a mesh triangle by their lowest face's
# corners when they lie flat over it; instructions a step; the whole run about 20 minutes):
#   300 solids set down on a mesh floor of 20,000 triangles
#     lying barrels, settling, steps 0-30         69.169 M    79.317 M (1.147x)
#     lying barrels, at rest, steps 90-120        60.198 M    70.561 M (1.172x)
#     lying cones, settling, steps 0-30           82.526 M   104.562 M (1.267x)
#     lying cones, at rest, steps 90-120          71.535 M    89.418 M (1.250x)
#     standing cones, settling, steps 0-30        94.573 M    76.497 M (0.809x)
#     standing cones, at rest, steps 90-120       83.727 M    60.605 M (0.724x)
#     low rocks, settling, steps 0-30            133.542 M   246.031 M (1.842x)
#     low rocks, at rest, steps 90-120           126.322 M   238.099 M (1.885x)
#     boxes, settling, steps 0-30                 66.227 M    42.607 M (0.643x)
#     boxes, at rest, steps 90-120                60.897 M    30.705 M (0.504x)
#     round rocks, settling, steps 0-12          656.609 M   986.651 M (1.503x)
#     round rocks, at rest, steps 24-30          678.796 M  1036.448 M (1.527x)
#   1,000 solids dropped 1 m on a box floor
#     boxes, settling, steps 0-60                 20.300 M    20.302 M (1.000x)
#     boxes, at rest, steps 90-120                 6.963 M     6.963 M (1.000x)
#     standing barrels, settling, steps 0-60      32.581 M    32.583 M (1.000x)
#     standing barrels, at rest, steps 90-120     44.001 M    44.003 M (1.000x)
#     lying barrels, settling, steps 0-60         24.986 M    24.988 M (1.000x)
#     lying barrels, at rest, steps 90-120        17.307 M    17.307 M (1.000x)
#     tumbled low rocks, settling, steps 0-45     79.050 M    79.052 M (1.000x)
#     tumbled low rocks, at rest, steps 60-72    105.697 M   105.700 M (1.000x)
#   1,000 solids dropped 1 m on a mesh of 1 m squares floor
#     boxes, settling, steps 0-60                 79.535 M    40.617 M (0.511x)
#     boxes, at rest, steps 90-120                97.485 M    35.490 M (0.364x)
#     standing barrels, settling, steps 0-60      80.895 M    52.747 M (0.652x)
#     standing barrels, at rest, steps 90-120     97.844 M    53.357 M (0.545x)
#     lying barrels, settling, steps 0-60         86.763 M    95.349 M (1.099x)
#     lying barrels, at rest, steps 90-120       101.291 M   113.783 M (1.123x)
#     tumbled low rocks, settling, steps 0-45    205.546 M   302.726 M (1.473x)
#     tumbled low rocks, at rest, steps 60-72    302.124 M   462.378 M (1.530x)
#   10 piles of 12 coins on a box floor
#     settling, steps 0-60                        14.239 M    14.655 M (1.029x)
#     at rest, steps 120-180                       5.858 M     5.084 M (0.868x)
#     where the coins are at step 180             79 of 120 sunk, 0 through; 90 of 120 sunk, 0 through
#   10 piles of 12 coins on a mesh of 1 m squares floor
#     settling, steps 0-60                        10.654 M    17.152 M (1.610x)
#     at rest, steps 120-180                       1.969 M     7.516 M (3.818x)
#     where the coins are at step 180             113 of 120 sunk, 112 through; 4 of 120 sunk, 4 through
# A solid on a mesh triangle that cannot lie flat there (a barrel or a cone on its round side, a
# rock on a point) pays b5f2e80's face test before Bullet's own contact: the bounding box of its
# shape, and every face of it turned to find the lowest; a round rock's hull has the most faces,
# a low rock's own contact is the cheapest beside it. Boxes, standing barrels and standing cones
# lie on a face there and cost less. A resting solid's pairs with the floor are met at every
# step, asleep or not (the at-rest rows count them). On a box floor nothing changed. A coin
# sunk into a box floor or fallen through a mesh costs less than one lying on it: the coins'
# ratios are not like for like (b3bbfd3 lost 112 of its coins through the mesh, b5f2e80 4).
# Last figures for the compounds and the piles (SOLIDCOSTS="compounds piles"; 738ea86, before a
# compound's part kept its contacts within 1 mm of the other body, then b3bbfd3, 13b7c93, whose
# slack took each part's box and the other's again beside Bullet's own loop, and 75580da, which
# runs Bullet's steps in its own loop, each box taken once and each manifold refreshed once;
# millions of instructions a step, the ratios to 738ea86's; about 15 minutes):
#   1,000 offset and scaled solids dropped 1 m on a box floor
#     offset boxes, settling, steps 0-60       22.851 22.841 (1.000x) 23.435 (1.026x) 21.788 (0.953x)
#     offset boxes, at rest, steps 90-120      10.556 10.548 (0.999x) 11.406 (1.080x)  8.990 (0.852x)
#     flat scaled boxes, settling, steps 0-60  20.361 20.351 (0.999x) 20.361 (1.000x) 20.361 (1.000x)
#     flat scaled boxes, at rest, steps 90-120  8.455  8.443 (0.999x)  8.455 (1.000x)  8.455 (1.000x)
#     coins, settling, steps 0-60              42.479 27.118 (0.638x) 42.934 (1.011x) 42.378 (0.998x)
#     coins, at rest, steps 90-120             18.152 30.781 (1.696x) 15.620 (0.861x) 14.849 (0.818x)
#   1,000 offset and scaled solids dropped 1 m on a mesh of 1 m squares floor
#     offset boxes, settling, steps 0-60       44.682 80.860 (1.810x) 45.620 (1.021x) 43.854 (0.981x)
#     offset boxes, at rest, steps 90-120      41.304 98.399 (2.382x) 42.670 (1.033x) 40.081 (0.970x)
#     flat scaled boxes, settling, steps 0-60  59.600 88.550 (1.486x) 59.890 (1.005x) 59.890 (1.005x)
#     flat scaled boxes, at rest, steps 90-120 37.947 99.493 (2.622x) 38.376 (1.011x) 38.376 (1.011x)
#     coins, settling, steps 0-60              50.999 41.561 (0.815x) 51.235 (1.005x) 50.615 (0.992x)
#     coins, at rest, steps 90-120             25.355 35.069 (1.383x) 25.696 (1.013x) 24.801 (0.978x)
#   10 piles of 12 coins on a box floor
#     settling, steps 0-60                     14.145 14.239 (1.007x) 14.333 (1.013x) 13.861 (0.980x)
#     at rest, steps 120-180                    6.376  5.858 (0.919x)  4.259 (0.668x)  3.966 (0.622x)
#     where the coins are at step 180 (sunk, through): 0/0, 79/0, 0/0, 0/0
#   10 piles of 12 coins on a mesh of 1 m squares floor
#     settling, steps 0-60                     16.171 10.655 (0.659x) 16.179 (1.000x) 15.718 (0.972x)
#     at rest, steps 120-180                    6.700  1.969 (0.294x)  7.014 (1.047x)  6.607 (0.986x)
#     where the coins are at step 180 (sunk, through): 0/0, 113/112, 0/0, 0/0
# A box scaled to half its height is a box of that size, no compound: its rows moved only with
# the mesh floor's own changes. The slack keeps coins asleep on a box floor (at rest, 0.82x);
# 75580da costs less than 738ea86 in every compound row, as Bullet's loop took each box twice.
set -euo pipefail
usage="usage: solidcosts.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"

game="$work/game"
mkdir -p "$game/Scripts"
cp -r "$src/assets/base/." "$game/"
echo 'function Script:UpdatePhysics() STEPS = STEPS + 1 end' >"$game/Scripts/Steps.lua"
cp "$src/bench/Grid.lua" "$game/Scripts/"
cat >"$game/Scripts/App.lua" <<'LUA'
dofile("Scripts/Grid.lua")
STEPS = 0
local function Property(name, default) return (System:GetProperty(name, default)) end
local kind = Property("kind", "box")
local floorkind = Property("floor", "box")
local count = tonumber(Property("count", "300"))
local columns = tonumber(Property("columns", "20"))
local spacing = tonumber(Property("spacing", "2"))
local lift = tonumber(Property("lift", "0.02"))
local tumble = Property("tumble", "0") == "1"
local piles = Property("piles", "0") == "1"
local from = tonumber(Property("from", "0"))
local to = tonumber(Property("to", "60"))

-- A mesh floor of squares of the size, two triangles each, its top at 0: 100 x 100 squares of
-- 0.5 (50 m across, 20,000 triangles), or 60 x 60 of 1 (60 m, 7,200 triangles).
local function Floor(size) return Grid(size < 1 and 100 or 60, size) end

-- A hull of a ball model's points.
local function Rock(segments)
    local model = Model:Sphere(segments)
    local shape = Shape:ConvexHull(model:GetSurface(0))
    model:Release()
    return shape
end

-- Each kind: its shape, the height its middle rests at (lying as made, turned by roll about Z),
-- its scale and mass.
local kinds = {
    box = {shape = function() return Shape:Box() end, y = 0.5},
    barrel = {shape = function() return Shape:Cylinder() end, y = 0.5},
    lyingbarrel = {shape = function() return Shape:Cylinder() end, y = 0.5, roll = 90},
    cone = {shape = function() return Shape:Cone() end, y = 0.54},
    -- On its side: turned by 90 degrees less its half angle, its slant line level.
    lyingcone = {shape = function() return Shape:Cone() end, y = 0.27, roll = 90 - math.deg(math.atan(0.5))},
    rock = {shape = function() return Rock(16) end, y = 0.51},
    lowrock = {shape = function() return Rock(6) end, y = 0.51},
    coin = {shape = function() return Shape:Cylinder() end, y = 0.025, scale = {0.15, 0.05, 0.15}, mass = 0.05,
            swept = true},
    -- A box whose shape sits 0.25 above the body's origin (a compound in Bullet, as the coin is),
    -- and a box scaled to half its height (a box of that size: no compound).
    offsetbox = {shape = function() return Shape:Box(0, 0.25, 0, 0, 0, 0, 1, 1, 1) end, y = 0.25},
    flatbox = {shape = function() return Shape:Box() end, y = 0.25, scale = {1, 0.5, 1}},
}

-- Where the i-th body goes (from 0): a grid of `columns` `spacing` apart about the middle, or
-- for piles, piles of 12 1 m apart, each 1 cm above the one below (for coins), a little aside.
local function Place(i)
    if piles then
        local pile, j = math.floor(i / 12), i % 12
        return pile - 4.5 + (j % 3 - 1) * 0.03, j * 0.06, (math.floor(j / 3) % 3 - 1) * 0.03
    end
    local rows = math.ceil(count / columns)
    return (i % columns - (columns - 1) / 2) * spacing, 0, (math.floor(i / columns) - (rows - 1) / 2) * spacing
end

BODIES = {}
function App:Start()
    self.world = World:Create()
    local floor = Pivot:Create()
    if floorkind == "box" then
        floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 60, 1, 60))
        floor:SetPosition(0, -0.5, 0)
    else
        floor:SetShape(Floor(tonumber(floorkind)))
    end
    local k = kinds[kind]
    local shape = k.shape()
    for i = 0, count - 1 do
        local e = Pivot:Create()
        local x, y, z = Place(i)
        if k.scale then e:SetScale(k.scale[1], k.scale[2], k.scale[3]) end
        if tumble then
            e:SetRotation(i * 37 % 360, i * 53 % 360, i * 71 % 360)
        elseif k.roll then
            e:SetRotation(0, 0, k.roll)
        elseif kind == "coin" then
            e:SetRotation(0, i * 37 % 360, 0)
        end
        e:SetShape(shape)
        e:SetMass(k.mass or 1)
        e:SetSweptCollisionMode(k.swept or false)
        e:SetPosition(x, y + k.y + lift, z)
        BODIES[#BODIES + 1] = e
    end
    shape:Release()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    while STEPS < from do self:Frame() end
    return true
end

function App:Frame()
    Time:Step(20)
    self.world:Update()
end

-- How many bodies ended with their middle below the floor's top (sunk into a box floor, or fallen
-- through), and how many fell further than a metre.
local function Where()
    local inside, through = 0, 0
    for _, e in ipairs(BODIES) do
        local y = e:GetPosition().y
        if y < -1 then
            through = through + 1
        elseif y < 0 then
            inside = inside + 1
        end
    end
    return string.format("%d of %d sunk, %d through", inside + through, #BODIES, through)
end

function App:Loop()
    self:Frame()
    if STEPS < to then return true end
    if STEPS ~= to then
        print("Error: " .. STEPS .. " steps, not " .. to)
        return false
    end
    if Property("where", "0") == "1" then print(Where()) end
    print("done")
    return false
end
LUA

# row <label> <first step> <last step> <argument>...: loop_row over the steps between them.
row() {
    local label=$1 from=$2 to=$3
    shift 3
    loop_row "$label, steps $from-$to" $((to - from)) "$@" +from "$from" +to "$to"
}

# where <label> <argument>...: where each build's bodies ended after the game's steps (no
# callgrind).
where() {
    local label=$1 i out
    shift
    printf "%-${labelwidth}s" "$label"
    for i in "${!builds[@]}"; do
        out=$(mktemp -d "$work/where.XXXXXX")
        cp -r "$game" "$out/game"
        (cd "$out/game" && ALSOFT_DRIVERS=null CORVANTIS_NONINTERACTIVE=1 "${builds[$i]}/corvantis" "$@" +where 1 \
            >"$out/log" 2>&1) || true
        grep -q '^done$' "$out/log" || { echo "Error: ${builds[$i]}/corvantis did not finish with $*:" >&2; cat "$out/log" >&2; exit 1; }
        printf ' %s: %s' "$i" "$(grep ' sunk, ' "$out/log")"
        rm -rf "$out"
    done
    printf '\n'
}

# part <name>: whether the run takes that part of the rows (few, solids, compounds, piles): all
# of them, or those named in $SOLIDCOSTS (e.g. SOLIDCOSTS="compounds piles").
part() { [ -z "${SOLIDCOSTS:-}" ] || [[ " $SOLIDCOSTS " == *" $1 "* ]]; }

labelwidth=58
echo "instructions a step (reference, then each build and its ratio):"
for ((i = 0; i < ${#builds[@]}; i++)); do echo "  $i: ${builds[$i]}"; done

few=(+count 300 +columns 20 +spacing 2 +floor 0.5)
if part few; then
    echo "300 solids set down on a mesh floor of 20,000 triangles"
    for kind in "lying barrels:lyingbarrel" "lying cones:lyingcone" "standing cones:cone" "low rocks:lowrock" "boxes:box"; do
        row "  ${kind%%:*}, settling" 0 30 +kind "${kind#*:}" "${few[@]}"
        row "  ${kind%%:*}, at rest" 90 120 +kind "${kind#*:}" "${few[@]}"
    done
    row "  round rocks, settling" 0 12 +kind rock "${few[@]}"
    row "  round rocks, at rest" 24 30 +kind rock "${few[@]}"
fi

many=(+count 1000 +columns 40 +spacing 1.25 +lift 1)
# dropped <floor label:floor> <label:kind>...: for each kind, 1,000 of it dropped 1 m on the floor,
# settling (steps 0-60) and at rest (steps 90-120).
dropped() {
    local floor=$1 kind
    shift
    for kind in "$@"; do
        row "  ${kind%%:*}, settling" 0 60 +kind "${kind#*:}" +floor "${floor#*:}" "${many[@]}"
        row "  ${kind%%:*}, at rest" 90 120 +kind "${kind#*:}" +floor "${floor#*:}" "${many[@]}"
    done
}
for floor in "box:box" "mesh of 1 m squares:1"; do
    part solids || continue
    echo "1,000 solids dropped 1 m on a ${floor%%:*} floor"
    dropped "$floor" "boxes:box" "standing barrels:barrel" "lying barrels:lyingbarrel"
    row "  tumbled low rocks, settling" 0 45 +kind lowrock +tumble 1 +floor "${floor#*:}" "${many[@]}"
    row "  tumbled low rocks, at rest" 60 72 +kind lowrock +tumble 1 +floor "${floor#*:}" "${many[@]}"
done

for floor in "box:box" "mesh of 1 m squares:1"; do
    part compounds || continue
    echo "1,000 offset and scaled solids dropped 1 m on a ${floor%%:*} floor"
    dropped "$floor" "offset boxes:offsetbox" "flat scaled boxes:flatbox" "coins:coin"
done

pile=(+kind coin +count 120 +piles 1)
for floor in "box:box" "mesh of 1 m squares:1"; do
    part piles || continue
    echo "10 piles of 12 coins on a ${floor%%:*} floor"
    row "  settling" 0 60 +floor "${floor#*:}" "${pile[@]}"
    row "  at rest" 120 180 +floor "${floor#*:}" "${pile[@]}"
    where "  where the coins are at step 180" +floor "${floor#*:}" "${pile[@]}" +from 0 +to 180
done
