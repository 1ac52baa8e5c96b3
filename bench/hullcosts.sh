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
# Last figures (b3bbfd3, then b184a5f, 4d7e8f6 and the change that tries only the points that
# can share a plane, with their ratios to b3bbfd3's; instructions of the window; the four run
# side by side, about 15 minutes):
#   a hull made and landed on a box floor, 120 frames
#     box (24 points)                20502732    21361237 1.042x    19467790 0.950x    19467292 0.949x
#     Sphere(3) (60 points)          22916694    19232976 0.839x    17981576 0.785x    17917868 0.782x
#     Sphere(4) (112 points)         24660384    30998352 1.257x    27759572 1.126x    27058755 1.097x
#     Sphere(6) (264 points)         27462826   162575067 5.920x    79014140 2.877x    29339296 1.068x
#     Sphere(10) (760 points)        43928841    51922723 1.182x    46096646 1.049x    46094574 1.049x
#     Sphere(16) (1,984 points)      89567293   120651867 1.347x    94968347 1.060x    94962932 1.060x
#     Sphere(24) (4,512 points)     183802305   306760875 1.669x   198873125 1.082x   198875102 1.082x
#     Sphere(48) (18,240 points)    718519978  2301970000 3.204x   776582740 1.081x   776590907 1.081x
#     Sphere(96) (73,344 points)   2742440000 22415800000 8.174x  3009190000 1.097x  3009230000 1.097x
#   a hull made and landed on a mesh of 1 m squares floor, 120 frames
#     box (24 points)                61773232    39740052 0.643x    38784586 0.628x    38789999 0.628x
#     Sphere(3) (60 points)          54575185    37864493 0.694x    37555633 0.688x    37494110 0.687x
#     Sphere(4) (112 points)         72338199    60809267 0.841x    58560847 0.810x    57832738 0.799x
#     Sphere(6) (264 points)         96919659   231448230 2.388x   148838748 1.536x    99178991 1.023x
#     Sphere(10) (760 points)       182902081   190246592 1.040x   185346080 1.013x   185348116 1.013x
#     Sphere(16) (1,984 points)     347450887   377663770 1.087x   353091947 1.016x   353089389 1.016x
#     Sphere(24) (4,512 points)     844140241   966033739 1.144x   859207375 1.018x   859211940 1.018x
#     Sphere(48) (18,240 points)   2788840000  4374370000 1.569x  2849870000 1.022x  2849870000 1.022x
#     Sphere(96) (73,344 points) 10718000000 30385600000 2.835x 10981700000 1.025x 10981700000 1.025x
# A hull of more than 64 points has its faces from one hull of its points (about what making
# the hull costs: the rows from Sphere(10) up pay that once more). One of 64 or fewer with a
# margin (Sphere(4): 26, Sphere(6): 62) has its faces moved out by its margin as Bullet moves
# them, kept so that every record is as before: Bullet tries every three of its points, here
# only those each two of which lie within the margin's reach of one face of their hull (for 62
# points about a twentieth of them); where that finds more planes than the points' own faces
# and the hull's faces are other faces too (a ball of 62 points: 96 planes, 72 faces), the
# faces stay through the points whatever the planes' corners are, and those corners (4,240, and
# their hull: nearly all of the record's 52 M) are not looked for.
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
