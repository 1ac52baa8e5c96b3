#!/usr/bin/env bash
# hullcosts.sh <reference build dir> <build dir>...: what making a convex hull of a ball model's
# surface and landing it costs, counted by callgrind inside App:Loop (every instruction: engine,
# Bullet, LuaJIT, C library), each build beside a reference build, the same game folder run
# through every executable side by side in one run. The world and its floor are made in
# App:Start, uncounted; the first counted frame makes Model:Sphere(n), the hull of its surface
# (Shape:ConvexHull(model:GetSurface(0)), as a game makes a hull of a detailed model) and a body
# of it 0.3 m above the floor; the hull's face record is built when it first meets the floor;
# the 120 frames of the landing (one World:Update each) are counted too. A box's surface (24 points)
# gives a hull of 8; Model:Sphere(n)'s surface has from 60 (n = 3) to 73,344 points (n = 96).
# The floors: a static Shape:Box 20 x 1 x 20, and a polygon mesh of 20 x 20 squares of 1 m.
# Prints the instructions of the whole window for the reference, then each build's and its
# ratio to the reference's. Needs valgrind:
#   bench/hullcosts.sh /path/to/reference/build build [another/build]
# Last figures (b3bbfd3, then b184a5f and 41d4d21 with their ratios to b3bbfd3's; instructions
# of the window; the three run side by side, about 25 minutes at load 45):
#   a hull made and landed on a box floor, 120 frames
#     box (24 points)                 20493126    21358111 1.042x    19497682 0.951x
#     Sphere(3) (60 points)           22914872    19235674 0.839x    18038504 0.787x
#     Sphere(4) (112 points)          24661247    31003065 1.257x    27830319 1.129x
#     Sphere(6) (264 points)          27464087   162574016 5.920x    79101563 2.880x
#     Sphere(10) (760 points)         43928631    51922404 1.182x    46461769 1.058x
#     Sphere(16) (1,984 points)       89568713   120652376 1.347x    95982522 1.072x
#     Sphere(24) (4,512 points)      183803163   306762986 1.669x   200841646 1.093x
#     Sphere(48) (18,240 points)     718518550  2301970000 3.204x   783786352 1.091x
#     Sphere(96) (73,344 points)    2742440000 22415800000 8.174x  3035170000 1.107x
#   a hull made and landed on a mesh of 1 m squares floor, 120 frames
#     box (24 points)                 61770235    39739569 0.643x    38823795 0.629x
#     Sphere(3) (60 points)           54577015    37866380 0.694x    37616609 0.689x
#     Sphere(4) (112 points)          72338515    60808941 0.841x    58623909 0.810x
#     Sphere(6) (264 points)          96923743   231455047 2.388x   148955455 1.537x
#     Sphere(10) (760 points)        182902497   190249199 1.040x   185652106 1.015x
#     Sphere(16) (1,984 points)      347447998   377659425 1.087x   353709713 1.018x
#     Sphere(24) (4,512 points)      844138118   966031241 1.144x   861222536 1.020x
#     Sphere(48) (18,240 points)    2788840000  4374370000 1.569x  2857280000 1.025x
#     Sphere(96) (73,344 points)   10699524096           -          11005934593 1.029x
#   (the last row run apart, b3bbfd3 and 41d4d21 only)
# A hull of more than 64 points has its faces from one hull of its points (about what making
# the hull costs: the rows from Sphere(10) up pay that once more); one of 64 or fewer (Sphere(4):
# 26, Sphere(6): 62) has its faces moved out by its margin as Bullet moves them, every three of
# its points and of its planes tried (a time in the cube of their number), kept so that every
# record is as before: Sphere(6)'s first landing costs about 46 M there.
set -euo pipefail
usage="usage: hullcosts.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"

game="$work/game"
mkdir -p "$game/Scripts"
cp -r "$src/assets/base/." "$game/"
cp "$src/bench/Grid.lua" "$game/Scripts/"
cat >"$game/Scripts/App.lua" <<'LUA'
dofile("Scripts/Grid.lua")
local function Property(name, default) return (System:GetProperty(name, default)) end
local segments = tonumber(Property("segments", "6"))
local floorkind = Property("floor", "box")
local frames = tonumber(Property("frames", "120"))

function App:Start()
    self.world = World:Create()
    local floor = Pivot:Create()
    if floorkind == "box" then
        floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 20, 1, 20))
        floor:SetPosition(0, -0.5, 0)
    else
        floor:SetShape(Grid(20, 1))
    end
    self.frame = 0
    return true
end

function App:Loop()
    self.frame = self.frame + 1
    if self.frame == 1 then
        local model = segments == 0 and Model:Box() or Model:Sphere(segments)
        model:Hide()
        local shape = Shape:ConvexHull(model:GetSurface(0))
        model:Release()
        self.body = Pivot:Create()
        self.body:SetShape(shape)
        shape:Release()
        self.body:SetMass(1)
        self.body:SetPosition(0.1, 0.8, 0.2)
    end
    Time:Step(20)
    self.world:Update()
    if self.frame <= frames then return true end
    local y = self.body:GetPosition().y
    if y < 0.4 or y > 0.6 then
        print(string.format("Error: the hull ended at %.3f, not on the floor", y))
        return false
    end
    print("done")
    return false
end
LUA

labelwidth=46
echo "instructions of the window (reference, then each build and its ratio):"
for ((i = 0; i < ${#builds[@]}; i++)); do echo "  $i: ${builds[$i]}"; done
for floor in "box:box" "mesh of 1 m squares:mesh"; do
    echo "a hull made and landed on a ${floor%%:*} floor, 120 frames"
    for hull in "box (24 points):0" "Sphere(3) (60 points):3" "Sphere(4) (112 points):4" "Sphere(6) (264 points):6" \
        "Sphere(10) (760 points):10" "Sphere(16) (1,984 points):16" "Sphere(24) (4,512 points):24" \
        "Sphere(48) (18,240 points):48" "Sphere(96) (73,344 points):96"; do
        loop_row "  ${hull%%:*}" 1 +segments "${hull#*:}" +floor "${floor#*:}"
    done
done
