#!/usr/bin/env bash
# charactercosts.sh <reference build dir> <build dir>...: what 50 character controllers cost a
# physics step, counted by callgrind inside World:Update (every instruction: engine, Bullet, C
# library), each build beside a reference build, the same game folders run through every
# executable in one run:
#   - 50 characters walking at 2 m/s on a static box floor;
#   - the same on a polygon-mesh floor of 1 m squares;
#   - 50 characters standing on lifts (3 x 0.5 x 3, mass 10, on vertical sliders) driven up
#     at 1 m/s by SetVelocity;
#   - 50 characters walking at 1 m/s into static ledges 0.7 m high made as polygon meshes
#     (`Shape:PolyMesh` of a model's box), and up onto them.
# 180 steps each (three a frame). Prints instructions a step of the reference, then each
# build's and its ratio to the reference's. Needs valgrind:
#   bench/charactercosts.sh /path/to/reference/build build
# Last figures (b3bbfd3, b184a5f, 718b92a: a character rides moving ground and climbs a mesh
# ledge as a box one; instructions a step):
#   50 characters walking on a box floor         2.830 M   2.831 M (1.000x)   2.824 M (0.998x)
#   50 characters walking on a mesh floor       12.776 M  12.776 M (1.000x)  12.786 M (1.001x)
#   50 characters on lifts going up at 1 m/s     4.014 M   4.014 M (1.000x)   3.290 M (0.820x)
#   50 characters walking up mesh ledges        16.101 M  16.102 M (1.000x)   7.821 M (0.486x)
# With b69f861 (moving ground carries only feet on its top; static ground read as before):
#   box floor 2.864 M (1.012x), mesh floor 12.914 M (1.011x), lifts 3.295 M (0.821x),
#   mesh ledges 7.882 M (0.490x).
# On the lifts the feet are set on the top, which no longer pushes into them; at the mesh
# ledges the characters now stand on top of them instead of pushing into their sides.
set -euo pipefail
usage="usage: charactercosts.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"

# folder <name> <floor: box or mesh> <what: walk, lift or ledge>: a game folder whose App.lua
# builds the floor and the characters, runs 180 steps and prints "done".
folder() {
    local dir="$work/$1"
    step_folder "$dir"
    cp "$src/bench/Grid.lua" "$dir/Scripts/"
    cat >"$dir/Scripts/App.lua" <<EOF
dofile("Scripts/Grid.lua")
STEPS = 0
local FLOOR, WHAT = "$2", "$3"
local function Box(x, y, z, w, h, d)
    local e = Pivot:Create()
    local s = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
    e:SetShape(s)
    s:Release()
    e:SetPosition(x, y, z)
    return e
end
function App:Start()
    self.world = World:Create()
    if FLOOR == "box" then
        Box(0, -0.5, 0, 120, 1, 120)
    else
        local floor = Pivot:Create()
        floor:SetShape(Grid(120, 1))
    end
    self.who, self.lifts = {}, {}
    for i = 0, 49 do
        local x, z = (i % 10) * 8 - 40, math.floor(i / 10) * 8 - 40
        local y = 0
        if WHAT == "lift" then
            local lift = Box(x, 0.26, z, 3, 0.5, 3)
            lift:SetMass(10)
            lift:SetGravityMode(false)
            local rail = Pivot:Create()
            rail:SetPosition(x, 0.26, z)
            Joint:Slider(x, 0.26, z, 0, 1, 0, lift, rail, 0, 6)
            self.lifts[#self.lifts + 1] = lift
            y = 0.51
        elseif WHAT == "ledge" then
            local ledge = Model:Box(2, 0.7, 2)
            local s = Shape:PolyMesh(ledge:GetSurface(0))
            ledge:SetShape(s)
            s:Release()
            ledge:SetPosition(x, 0.35, z + 2)
        end
        local c = Pivot:Create()
        c:SetMass(1)
        c:SetPhysicsMode(Entity.CharacterPhysics)
        c:SetPosition(x, y, z)
        self.who[#self.who + 1] = c
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end
function App:Loop()
    Time:Step(20)
    for _, c in ipairs(self.who) do
        if WHAT == "walk" then c:SetInput(0, 2) elseif WHAT == "ledge" then c:SetInput(0, 1) end
    end
    for _, l in ipairs(self.lifts) do l:SetVelocity(Vec3(0, 1, 0)) end
    self.world:Update()
    if STEPS < 180 then return true end
    print("done")
    return false
end
EOF
    echo "$dir"
}

count() { step_count "$@"; }

rows=(
    "50 characters walking on a box floor:$(folder walkbox box walk)"
    "50 characters walking on a mesh floor:$(folder walkmesh mesh walk)"
    "50 characters on lifts going up at 1 m/s:$(folder lift box lift)"
    "50 characters walking up mesh ledges:$(folder ledge box ledge)"
)
count_rows
