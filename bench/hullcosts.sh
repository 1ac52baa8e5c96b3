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
# Last figures (b3bbfd3, then b184a5f, 19360e9 and the change that finds the faces that roll
# from a sorted array, with their ratios to b3bbfd3's; instructions of the window; the four run
# side by side, about 10 minutes):
#   a hull made and landed on a box floor, 120 frames
#     box (24 points)                20489121    21363587 1.043x    19500958 0.952x    19483280 0.951x
#     Sphere(3) (60 points)          22914640    19229365 0.839x    18031764 0.787x    17998812 0.785x
#     Sphere(4) (112 points)         24661201    31000263 1.257x    27828413 1.128x    27773782 1.126x
#     Sphere(6) (264 points)         27464788   162574668 5.919x    79114892 2.881x    79012913 2.877x
#     Sphere(10) (760 points)        43930320    51926186 1.182x    46464103 1.058x    46099236 1.049x
#     Sphere(16) (1,984 points)      89570920   120651258 1.347x    95908147 1.071x    94968668 1.060x
#     Sphere(24) (4,512 points)     183805052   306761430 1.669x   200855375 1.093x   198872481 1.082x
#     Sphere(48) (18,240 points)    718525871  2301970000 3.204x   783975632 1.091x   776573529 1.081x
#     Sphere(96) (73,344 points)   2742450000 22415800000 8.174x  3035160000 1.107x  3009140000 1.097x
#   a hull made and landed on a mesh of 1 m squares floor, 120 frames
#     box (24 points)                61771846    39738392 0.643x    38819194 0.628x    38808987 0.628x
#     Sphere(3) (60 points)          54575031    37862825 0.694x    37606909 0.689x    37588074 0.689x
#     Sphere(4) (112 points)         72340012    60809592 0.841x    58636547 0.811x    58583546 0.810x
#     Sphere(6) (264 points)         96923159   231456930 2.388x   148913593 1.536x   148842257 1.536x
#     Sphere(10) (760 points)       182904139   190247324 1.040x   185641745 1.015x   185351191 1.013x
#     Sphere(16) (1,984 points)     347452568   377663353 1.087x   353809769 1.018x   353095422 1.016x
#     Sphere(24) (4,512 points)     844146996   966043960 1.144x   861192189 1.020x   859213732 1.018x
#     Sphere(48) (18,240 points)   2788840000  4374370000 1.569x  2857250000 1.025x  2849860000 1.022x
#     Sphere(96) (73,344 points)  10718000000 30385600000 2.835x 11007600000 1.027x 10981600000 1.025x
# A hull of more than 64 points has its faces from one hull of its points (about what making
# the hull costs: the rows from Sphere(10) up pay that once more). One of 64 or fewer with a
# margin (Sphere(4): 26, Sphere(6): 62) has its faces moved out by its margin as Bullet moves
# them, every three of its points and of its planes tried, and the hull of the corners found
# (a ball of 62 points: 96 planes and 4,240 corners, which with their hull are nearly all of the
# record's 52 M), kept so that every record is as before; Sphere(4) and Sphere(6) come under
# 1.10x only with a record built another way.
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
