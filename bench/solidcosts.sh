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
# Last figures (b3bbfd3, then b5f2e80, 13b7c93 and 03390b6, each with its ratio to b3bbfd3's;
# millions of instructions a step; the four parts run side by side, about 40 minutes):
#   300 solids set down on a mesh floor of 20,000 triangles
#     lying barrels, settling, steps 0-30        69.169   79.317 (1.147x)   39.914 (0.577x)   39.668 (0.573x)
#     lying barrels, at rest, steps 90-120       60.198   70.561 (1.172x)   26.454 (0.439x)   26.185 (0.435x)
#     lying cones, settling, steps 0-30          82.526  104.562 (1.267x)   50.998 (0.618x)   50.001 (0.606x)
#     lying cones, at rest, steps 90-120         71.535   89.418 (1.250x)   44.663 (0.624x)   43.675 (0.611x)
#     standing cones, settling, steps 0-30       94.573   76.497 (0.809x)   81.682 (0.864x)   80.685 (0.853x)
#     standing cones, at rest, steps 90-120      83.727   60.605 (0.724x)   67.126 (0.802x)   66.126 (0.790x)
#     low rocks, settling, steps 0-30           133.542  246.031 (1.842x)  139.736 (1.046x)  139.736 (1.046x)
#     low rocks, at rest, steps 90-120          126.322  238.099 (1.885x)  128.080 (1.014x)  128.080 (1.014x)
#     boxes, settling, steps 0-30                66.227   42.607 (0.643x)   45.094 (0.681x)   45.094 (0.681x)
#     boxes, at rest, steps 90-120               60.897   30.705 (0.504x)   33.449 (0.549x)   33.450 (0.549x)
#     round rocks, settling, steps 0-12         656.609  986.651 (1.503x)  661.234 (1.007x)  661.234 (1.007x)
#     round rocks, at rest, steps 24-30         678.796 1036.450 (1.527x)  680.554 (1.003x)  680.554 (1.003x)
#   1,000 solids dropped 1 m on a box floor
#     boxes, settling, steps 0-60                20.300   20.302 (1.000x)   20.311 (1.001x)   20.311 (1.001x)
#     boxes, at rest, steps 90-120                6.963    6.963 (1.000x)    6.971 (1.001x)    6.971 (1.001x)
#     standing barrels, settling, steps 0-60     32.581   32.582 (1.000x)   26.715 (0.820x)   26.196 (0.804x)
#     standing barrels, at rest, steps 90-120    44.001   44.003 (1.000x)   17.480 (0.397x)   16.729 (0.380x)
#     lying barrels, settling, steps 0-60        24.986   24.988 (1.000x)   25.946 (1.038x)   14.410 (0.577x)
#     lying barrels, at rest, steps 90-120       17.307   17.307 (1.000x)   18.514 (1.070x)    7.022 (0.406x)
#     tumbled low rocks, settling, steps 0-45    79.050   79.052 (1.000x)   82.737 (1.047x)   82.980 (1.050x)
#     tumbled low rocks, at rest, steps 60-72   105.697  105.699 (1.000x)  106.267 (1.005x)  106.523 (1.008x)
#   1,000 solids dropped 1 m on a mesh of 1 m squares floor
#     boxes, settling, steps 0-60                79.536   40.617 (0.511x)   42.321 (0.532x)   42.321 (0.532x)
#     boxes, at rest, steps 90-120               97.485   35.490 (0.364x)   37.977 (0.390x)   37.977 (0.390x)
#     standing barrels, settling, steps 0-60     80.895   52.747 (0.652x)   54.263 (0.671x)   53.645 (0.663x)
#     standing barrels, at rest, steps 90-120    97.844   53.357 (0.545x)   55.561 (0.568x)   54.666 (0.559x)
#     lying barrels, settling, steps 0-60        86.764   95.349 (1.099x)   35.917 (0.414x)   35.299 (0.407x)
#     lying barrels, at rest, steps 90-120      101.291  113.783 (1.123x)   36.257 (0.358x)   35.362 (0.349x)
#     tumbled low rocks, settling, steps 0-45   205.562  302.726 (1.473x)  210.808 (1.026x)  211.013 (1.027x)
#     tumbled low rocks, at rest, steps 60-72   302.125  462.378 (1.530x)  305.085 (1.010x)  305.288 (1.010x)
#   1,000 offset and scaled solids dropped 1 m on a box floor
#     offset boxes, settling, steps 0-60         22.841   22.843 (1.000x)   23.435 (1.026x)   21.788 (0.954x)
#     offset boxes, at rest, steps 90-120        10.548   10.548 (1.000x)   11.406 (1.081x)    8.990 (0.852x)
#     flat scaled boxes, settling, steps 0-60    20.351   20.353 (1.000x)   20.361 (1.001x)   20.361 (1.001x)
#     flat scaled boxes, at rest, steps 90-120    8.443    8.443 (1.000x)    8.455 (1.001x)    8.455 (1.001x)
#     coins, settling, steps 0-60                27.118   29.074 (1.072x)   42.937 (1.583x)   42.416 (1.564x)
#     coins, at rest, steps 90-120               30.781   30.841 (1.002x)   15.620 (0.507x)   14.899 (0.484x)
#   1,000 offset and scaled solids dropped 1 m on a mesh of 1 m squares floor
#     offset boxes, settling, steps 0-60         80.860   43.272 (0.535x)   45.620 (0.564x)   43.854 (0.542x)
#     offset boxes, at rest, steps 90-120        98.399   39.245 (0.399x)   42.670 (0.434x)   40.081 (0.407x)
#     flat scaled boxes, settling, steps 0-60    88.551   56.839 (0.642x)   59.890 (0.676x)   59.890 (0.676x)
#     flat scaled boxes, at rest, steps 90-120   99.493   35.761 (0.359x)   38.376 (0.386x)   38.376 (0.386x)
#     coins, settling, steps 0-60                41.561   45.817 (1.102x)   51.235 (1.233x)   50.615 (1.218x)
#     coins, at rest, steps 90-120               35.069   32.705 (0.933x)   25.696 (0.733x)   24.801 (0.707x)
#   10 piles of 12 coins on a box floor
#     settling, steps 0-60                       14.239   14.655 (1.029x)   14.333 (1.007x)   13.993 (0.983x)
#     at rest, steps 120-180                      5.858    5.084 (0.868x)    4.259 (0.727x)    4.629 (0.790x)
#     where the coins are at step 180 (sunk, through): 79/0, 90/0, 0/0, 0/0
# Coins 2 mm thick (SOLIDCOSTS=thin; b3bbfd3, then b184a5f and 48bed01 with their ratios):
#   on a box floor: settling 29.290  31.502 (1.076x)  28.106 (0.960x); at rest 37.875  35.254
#   (0.931x)  11.302 (0.298x); on a mesh of 1 m squares: settling 19.229  35.943 (1.869x)  40.613
#   (2.112x); at rest 12.944  40.303 (3.114x)  25.979 (2.007x). Not traced: likely the thinner sweep sphere makes a
#   coin falling onto a mesh sweep and cast its ray more often.
#   10 piles of 12 coins on a mesh of 1 m squares floor
#     settling, steps 0-60                       10.655   17.154 (1.610x)   16.179 (1.518x)   15.896 (1.492x)
#     at rest, steps 120-180                      1.969    7.516 (3.818x)    7.014 (3.563x)    6.129 (3.113x)
#     where the coins are at step 180 (sunk, through): 113/112, 4/4, 0/0, 0/0
# A solid on a mesh triangle that cannot lie flat there (a rock on a point) pays the face test
# before Bullet's own contact; boxes, standing barrels and standing cones lie on a face there
# and cost less; a barrel or a cone on its round side rests on its lowest line, on a mesh
# (13b7c93) and on a box (03390b6), cheaper than Bullet's contact. An offset box is a compound
# in a compound: 13b7c93's slack (a part within 1 mm of the other body keeps its contacts) took
# each part's box again beside Bullet's loop; 03390b6 runs Bullet's steps in its own loop, each
# box once and each manifold refreshed once. A box scaled to half its height is a box of that
# size, no compound. Coins landing on a box floor are held by the polygon their face shares with
# the floor (up to four points and the face test, where b3bbfd3 had Bullet's one point and let
# them sink); they settle dearer and rest cheaper. A coin sunk into a box floor or fallen through
# a mesh costs less than one lying on it: the piles' ratios are not like for like.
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
    -- A coin at its real size, 2.5 cm across and 2 mm thick (its pair rules and its swept sphere
    -- are a thin body's).
    thincoin = {shape = function() return Shape:Cylinder() end, y = 0.001, scale = {0.025, 0.002, 0.025},
                mass = 0.005, swept = true},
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
        elseif kind == "coin" or kind == "thincoin" then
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

# part <name>: whether the run takes that part of the rows (few, solids, compounds, thin, piles): all
# of them, or those named in $SOLIDCOSTS (e.g. SOLIDCOSTS="compounds piles"); thin: coins 2 mm thick.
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

for floor in "box:box" "mesh of 1 m squares:1"; do
    part thin || continue
    echo "1,000 coins 2 mm thick dropped 1 m on a ${floor%%:*} floor"
    dropped "$floor" "thin coins:thincoin"
done

pile=(+kind coin +count 120 +piles 1)
for floor in "box:box" "mesh of 1 m squares:1"; do
    part piles || continue
    echo "10 piles of 12 coins on a ${floor%%:*} floor"
    row "  settling" 0 60 +floor "${floor#*:}" "${pile[@]}"
    row "  at rest" 120 180 +floor "${floor#*:}" "${pile[@]}"
    where "  where the coins are at step 180" +floor "${floor#*:}" "${pile[@]}" +from 0 +to 180
done
