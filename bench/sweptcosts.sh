#!/usr/bin/env bash
# sweptcosts.sh <reference build dir> <build dir>...: what the swept step costs for bullets, counted
# by callgrind inside App:Loop (a frame of World:Update and nothing else; every instruction:
# engine, Bullet, LuaJIT, C library), each build beside a reference build, the same game folder
# run through every executable side by side in one run. A gun fires a swept ball of 5 cm (mass
# 0.05) at 60 m/s each step at a wall 10 m ahead, from a 10 x 10 grid of muzzles 0.3 m apart;
# 100 balls, the oldest fired again each step, so that about ten are in flight and the rest lie
# at the wall's foot or bounce off it. The walls: a static Shape:Box 4 m wide, 4 m high and
# 0.2 m thick on a static box floor, or the same wall and floor as one polygon mesh (a closed
# box of 12 triangles and a floor of two). Each row is a step, averaged over steps 99-159 (every
# ball fired at least once); the steps before run uncounted in App:Start. Needs valgrind:
#   bench/sweptcosts.sh /path/to/reference/build build [another/build]
# Last figures (b3bbfd3, then b184a5f, 4d7e8f6 and the change that does not sweep the sphere
# against a ball it passes 2 cm clear of, each with its ratio to b3bbfd3's; instructions a step):
#   100 swept balls of 5 cm, one fired at 60 m/s each step
#     at a static box wall, steps 99-159   3324080  4358990 (1.311x)  3052540 (0.918x)  2814940 (0.847x)
#     at a mesh wall, steps 99-159         2773660  3575460 (1.289x)  3031840 (1.093x)  2771350 (0.999x)
# At a static box wall the sphere is swept against the wall and the floor exactly, and the ray
# behind it, cast for the other balls in its way, meets the walls and balls it looked at without a
# second walk of the broadphase. At a mesh wall the sphere is swept against the mesh as Bullet
# sweeps it, and the ray is cast only where a triangle lay in the sphere's box (or another static
# body lay there too). Neither the sphere nor the ray asks Bullet about a ball it passes 2 cm
# clear of (an iterated distance that meets only within a millimetre or a centimetre): at the
# mesh wall that saves 15.6 M over the 60 steps (b3bbfd3 pays it too), against balls resting or
# bouncing beside a bullet's way; every position is as before.
set -euo pipefail
usage="usage: sweptcosts.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"

game="$work/game"
mkdir -p "$game/Scripts"
cp -r "$src/assets/base/." "$game/"
echo 'function Script:UpdatePhysics() STEPS = STEPS + 1 FIRE() end' >"$game/Scripts/Steps.lua"
cat >"$game/Scripts/App.lua" <<'LUA'
STEPS = 0
local function Property(name, default) return (System:GetProperty(name, default)) end
local wallkind = Property("wall", "box")
local from = tonumber(Property("from", "99"))
local to = tonumber(Property("to", "159"))

-- A closed box of 12 triangles from (x0, y0, z0) to (x1, y1, z1), added to the surface.
local function MeshBox(s, x0, y0, z0, x1, y1, z1)
    local base = s:CountVertices()
    for i = 0, 7 do
        s:AddVertex(i % 2 == 0 and x0 or x1, math.floor(i / 2) % 2 == 0 and y0 or y1, i < 4 and z0 or z1)
    end
    for _, t in ipairs({{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                        {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}}) do
        s:AddTriangle(base + t[1], base + t[2], base + t[3])
    end
end

local function Static(shape, x, y, z)
    local e = Pivot:Create()
    e:SetShape(shape)
    shape:Release()
    e:SetPosition(x, y, z)
    return e
end

BALLS = {}
local next = 1
function FIRE()
    local b = BALLS[next]
    local i = next - 1
    b:SetPosition(-10, 0.5 + (i % 10) * 0.3, math.floor(i / 10) * 0.3 - 1.35)
    b:SetVelocity(Vec3(60, 0, 0))
    next = next % #BALLS + 1
end

function App:Start()
    self.world = World:Create()
    if wallkind == "box" then
        Static(Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 40), 0, -0.5, 0)
        Static(Shape:Box(0, 0, 0, 0, 0, 0, 0.2, 4, 4), 0.1, 2, 0)
    else
        local m = Model:Create()
        local s = m:AddSurface()
        s:AddVertex(-20, 0, -20)
        s:AddVertex(20, 0, -20)
        s:AddVertex(20, 0, 20)
        s:AddVertex(-20, 0, 20)
        s:AddTriangle(0, 2, 1)
        s:AddTriangle(0, 3, 2)
        MeshBox(s, 0, 0, -2, 0.2, 4, 2)
        Static(Shape:PolyMesh(s), 0, 0, 0)
        m:Release()
    end
    local shape = Shape:Sphere()
    for i = 1, 100 do
        local e = Pivot:Create()
        e:SetShape(shape)
        e:SetScale(0.05, 0.05, 0.05)
        e:SetMass(0.05)
        e:SetSweptCollisionMode(true)
        e:SetPosition(-20 - i, 0.5, 0)
        BALLS[i] = e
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

function App:Loop()
    self:Frame()
    if STEPS < to then return true end
    if STEPS ~= to then
        print("Error: " .. STEPS .. " steps, not " .. to)
        return false
    end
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

labelwidth=58
echo "instructions a step (reference, then each build and its ratio):"
for ((i = 0; i < ${#builds[@]}; i++)); do echo "  $i: ${builds[$i]}"; done
echo "100 swept balls of 5 cm, one fired at 60 m/s each step"
row "  at a static box wall" 99 159 +wall box
row "  at a mesh wall" 99 159 +wall mesh
