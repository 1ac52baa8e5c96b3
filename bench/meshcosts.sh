#!/usr/bin/env bash
# meshcosts.sh <reference build dir> <build dir>...: what every maker of a polygon mesh costs
# (a model's surfaces each carry one for picks, a body may collide with one), counted by
# callgrind inside App:Loop (every instruction: engine, Bullet, LuaJIT, C library), each build
# beside a reference build (another commit's, built the same way), the same game folder run
# through every executable side by side in one run. Each row is one call, or one round of the
# calls named, averaged over a few:
#   - Model:Box, Model:Cylinder, Model:Sphere, Model:Cone (100 each);
#   - Model:Load, uncached (Asset.Unmanaged), from disk and from a package (a .zip in the game
#     folder), of a model of 18 triangles (50 each) and of 20,000 (3 each);
#   - Shape:Load, uncached, of a shape file holding a polygon mesh of 20,000 triangles (3);
#   - Map:Load of a map with 64 floor brushes merged into a model, 4 brushes with a script and
#     5 model records (4 small, 1 of 20,000 triangles), then with the two frames that follow
#     (the level's merged model is a body's mesh: its first step builds what bodies on it use);
#   - Map:Load of a floor of 1,024 brushes only, with the two frames that follow;
#   - the first pick of a script-made surface of 20,000 triangles (which builds its mesh);
#   - Shape:PolyMesh of that surface;
#   - SetShape of a new 20,000-triangle mesh on a body, with the frame that applies it; and the
#     same mesh on one more body;
#   - 500 World:Pick rays against 100 boxes and a 20,000-triangle model;
#   - a step of 100 boxes dropped onto a 20,000-triangle mesh floor (180 steps);
#   - Shape:Box and Shape:ConvexHull (of a Model:Box surface), made and released (100 each);
#   - 20 bodies, each with a Shape:Box of its own, that have met a mesh floor, released, with the
#     frame that frees their bodies and shapes.
# Prints the reference's instructions a call, then each build's and its ratio to the
# reference's. Needs valgrind and python3:
#   bench/meshcosts.sh /path/to/reference/build build
# Last figures (instructions a call; b3bbfd3, then this change and its ratio; the makers cost
# less since a surface's vertex store grows by doubling, and a step of boxes on a mesh floor
# since boxes lying flat there rest on their faces, and settle and sleep, instead of rocking on
# one point a step):
#   Model:Box                                       301,714    235,619 0.781x
#   Model:Cylinder                                1,188,300    848,170 0.714x
#   Model:Sphere                                  6,659,120  5,396,630 0.810x
#   Model:Cone                                      657,185    476,606 0.725x
#   Model:Load, disk, 18 triangles                  387,099    299,587 0.774x
#   Model:Load, disk, 20,000 triangles              383.0 M    286.9 M 0.749x
#   Model:Load, package, 18 triangles               438,748    355,729 0.811x
#   Model:Load, package, 20,000 triangles           390.0 M    294.9 M 0.756x
#   Shape:Load, .phy mesh of 20,000 triangles       361.9 M    263.6 M 0.728x
#   Map:Load (brushes and models)                   604.6 M    495.3 M 0.819x
#   Map:Load and the next two frames                641.7 M    532.4 M 0.830x
#   Map:Load of 1,024 brushes, two frames            4116 M     3671 M 0.892x
#   first pick of a 20,000-triangle surface         340.2 M    250.8 M 0.737x
#   Shape:PolyMesh, 20,000 triangles                347.4 M    251.0 M 0.722x
#   SetShape of a new 20,000-triangle mesh, a frame 265.9 M    265.9 M 1.000x
#   SetShape of that mesh on one more body           50,083     49,937 0.997x
#   World:Pick, 100 boxes and a big model            64,803     64,822 1.000x
#   a step of 100 boxes on a 20,000-triangle mesh   20.19 M     6.59 M 0.326x
# The rows of shapes made and released, from their own run (b3bbfd3, then 69846fa, the faces a
# box or hull meets a mesh by):
#   Shape:Box, made and released               155,136    121,555 0.784x
#   Shape:ConvexHull of a box, made and released 221,081  185,900 0.841x
#   a body that met a mesh, released, the frame 22,212     24,044 1.082x
# A box, hull, barrel or cone shape that has met a mesh's triangle carries the faces it rests on
# (built at that first meeting, in the step); its release frees them (ForgetFaces, about 1,700
# instructions of the 1,830 a body more: the copy's polyhedron arrays). Shapes that never met a
# mesh pay a type test. Making a shape is cheaper for the vertex store's growth, not this change.
# A mesh's edge angles are built once a mesh, by the first body given it (the SetShape row);
# a map's first step pays for its merged brushes' edges there, once a load.
set -euo pipefail
usage="usage: meshcosts.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"

game="$work/game"
mkdir -p "$game/Scripts" "$game/Models" "$game/Shapes"
cp -r "$src/assets/base/." "$game/"
# The sample level's map writer, taught the model record (class 2: the model's path, no limb).
sed -e 's/^local Classes = {Pivot = 1,/local Classes = {Pivot = 1, Model = 2,/' \
    -e 's/^\t\t\telseif r.class == "Emitter" then$/\t\t\telseif r.class == "Model" then\n\t\t\t\tInts(s, self:String(r.model), 0)\n&/' \
    "$src/examples/level/Scripts/Generate.lua" >"$game/Scripts/Generate.lua"
grep -q 'Model = 2' "$game/Scripts/Generate.lua" && grep -q 'r.class == "Model"' "$game/Scripts/Generate.lua" ||
    { echo "Error: the map writer could not be taught the model record." >&2; exit 1; }
echo 'function Script:Start() end' >"$game/Scripts/Keep.lua"
echo 'function Script:UpdatePhysics() STEPS = STEPS + 1 end' >"$game/Scripts/Steps.lua"

# Model files: one surface of n x n squares (1 m, two triangles each) on the ground, and a
# package holding both; a shape file of the same ground (one polygon-mesh part).
python3 - "$game" <<'PY'
import os, struct, sys, zipfile
game = sys.argv[1]
def chunk(id, body=b"", children=()):
    return struct.pack("<iii", id, len(children), len(body)) + body + b"".join(children)
def model(n):
    positions = b"".join(struct.pack("<3f", i, 0, j) for i in range(n + 1) for j in range(n + 1))
    indices = []
    for i in range(n):
        for j in range(n):
            a = i * (n + 1) + j
            indices += [a, a + 1, a + n + 1, a + 1, a + n + 2, a + n + 1]
    surface = chunk(10, b"", [chunk(5, struct.pack("<4i", (n + 1) ** 2, 1, 8, 3) + positions),
                              chunk(6, struct.pack("<3i", len(indices), 0, 7) + struct.pack("<%di" % len(indices), *indices))])
    node = chunk(2, struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), [surface])
    return chunk(1, struct.pack("<i", 1), [node])
with zipfile.ZipFile(os.path.join(game, "data.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for name, n in (("small", 3), ("big", 100)):
        data = model(n)
        with open(os.path.join(game, "Models", name + ".mdl"), "wb") as f:
            f.write(data)
        z.writestr("Models/" + name + ".mdl", data)
n = 100
points = b"".join(struct.pack("<3f", i, 0, j) for i in range(n + 1) for j in range(n + 1))
indices = []
for i in range(n):
    for j in range(n):
        a = i * (n + 1) + j
        indices += [a, a + 1, a + n + 1, a + 1, a + n + 2, a + n + 1]
with open(os.path.join(game, "Shapes", "big.phy"), "wb") as f:
    f.write(b"PHY\0" + struct.pack("<4i", 2, 1, 6, (n + 1) ** 2) + struct.pack("<i", len(indices) // 3) + points +
            struct.pack("<%di" % len(indices), *indices))
PY

cp "$src/bench/Grid.lua" "$game/Scripts/"
cat >"$game/Scripts/App.lua" <<'EOF'
dofile("Scripts/Generate.lua")
dofile("Scripts/Grid.lua")
STEPS = 0
local case = System:GetProperty("case")

-- A surface of n x n squares (0.5 m, two triangles each) on the ground, on a hidden model.
local function Grid(n)
    local _, surface = GridSurface(n, 0.5)
    return surface
end

local function Frames(count)
    for _ = 1, count do
        Time:Step(20)
        WORLD:Update()
    end
end

local function Loads(path, count)
    return function()
        for _ = 1, count do
            local m = Model:Load(path, Asset.Unmanaged)
            assert(m, path)
            m:Release()
        end
    end
end

local function Makes(maker, count)
    return function()
        for _ = 1, count do maker() end
    end
end

-- Each case: what App:Start prepares, and what App:Loop does (counted).
local cases = {
    box = {run = Makes(function() Model:Box() end, 100)},
    cylinder = {run = Makes(function() Model:Cylinder() end, 100)},
    sphere = {run = Makes(function() Model:Sphere() end, 100)},
    cone = {run = Makes(function() Model:Cone() end, 100)},
    shapebox = {run = Makes(function() Shape:Box():Release() end, 100)},
    shapehull = {
        start = function()
            local m = Model:Box()
            m:Hide()
            HULL = m:GetSurface(0)
        end,
        run = Makes(function() Shape:ConvexHull(HULL):Release() end, 100),
    },
    metmesh = {
        start = function()
            Pivot:Create():SetShape(Shape:PolyMesh(Grid(20)))
            BODIES = {}
            for i = 0, 19 do
                local e, shape = Pivot:Create(), Shape:Box()
                e:SetShape(shape)
                shape:Release()
                e:SetMass(1)
                e:SetPosition(i % 5 * 1.1 - 2, 0.5, math.floor(i / 5) * 1.1 - 2)
                BODIES[#BODIES + 1] = e
            end
            Frames(2)
        end,
        run = function()
            for _, e in ipairs(BODIES) do e:Release() end
            BODIES = nil
            Frames(1)
        end,
    },
    disksmall = {run = Loads("Models/small.mdl", 50)},
    diskbig = {run = Loads("Models/big.mdl", 3)},
    packagesmall = {run = Loads("data/Models/small.mdl", 50)},
    packagebig = {run = Loads("data/Models/big.mdl", 3)},
    phyload = {
        run = function()
            for _ = 1, 3 do
                local shape = Shape:Load("Shapes/big.phy", Asset.Unmanaged)
                assert(shape, "Shapes/big.phy")
                shape:Release()
            end
        end,
    },
    map = {
        start = function()
            local G, records = Generate, {}
            for i = 0, 7 do
                for j = 0, 7 do
                    records[#records + 1] = {class = "Brush", id = #records + 1,
                        geometry = G.BoxGeometry(i * 2 - 8, -0.5, j * 2 - 8, i * 2 - 6, 0, j * 2 - 6)}
                end
            end
            for i = 1, 4 do
                records[#records + 1] = {class = "Brush", id = #records + 1, script = "Scripts/Keep.lua",
                    geometry = G.BoxGeometry(-0.4, -0.4, -0.4, 0.4, 0.4, 0.4), position = {i * 2 - 5, 0.4, 4}}
            end
            for i = 1, 4 do
                records[#records + 1] = {class = "Model", id = #records + 1, model = "Models/small.mdl", position = {i * 2 - 5, 0, -4}}
            end
            records[#records + 1] = {class = "Model", id = #records + 1, model = "Models/big.mdl", position = {-50, -1, -50}}
            G.Scene.New():Write("Maps/bench.map", records, {0.3, 0.3, 0.3})
        end,
        run = function()
            assert(Map:Load("Maps/bench.map"))
            if case == "mapframes" then Frames(2) end
        end,
    },
    brushmap = {
        start = function()
            local G, records = Generate, {}
            for i = 0, 31 do
                for j = 0, 31 do
                    records[#records + 1] = {class = "Brush", id = #records + 1,
                        geometry = G.BoxGeometry(i * 2 - 32, -0.5, j * 2 - 32, i * 2 - 30, 0, j * 2 - 30)}
                end
            end
            G.Scene.New():Write("Maps/floor.map", records, {0.3, 0.3, 0.3})
        end,
        run = function()
            assert(Map:Load("Maps/floor.map"))
            Frames(2)
        end,
    },
    surfacepick = {
        start = function()
            SURFACES = {Grid(100), Grid(100), Grid(100)}
        end,
        run = function()
            for _, s in ipairs(SURFACES) do s:Pick(Vec3(0.1, 5, 0.1), Vec3(0.1, -5, 0.1), PickInfo()) end
        end,
    },
    polymesh = {
        start = function() SURFACE = Grid(100) end,
        run = function()
            for _ = 1, 3 do Shape:PolyMesh(SURFACE):Release() end
        end,
    },
    setshape = {
        start = function()
            local s = Grid(100)
            MESHES = {Shape:PolyMesh(s), Shape:PolyMesh(s), Shape:PolyMesh(s)}
            Frames(2)
        end,
        run = function()
            for _, mesh in ipairs(MESHES) do
                Pivot:Create():SetShape(mesh)
                Frames(1)
            end
        end,
    },
    setshapeagain = {
        start = function()
            MESH = Shape:PolyMesh(Grid(100))
            Pivot:Create():SetShape(MESH)
            Frames(2)
        end,
        run = function()
            for _ = 1, 3 do
                Pivot:Create():SetShape(MESH)
                Frames(1)
            end
        end,
    },
    picks = {
        start = function()
            for i = 0, 99 do Model:Box():SetPosition(i % 10 * 2, 0, math.floor(i / 10) * 2) end
            Model:Load("Models/big.mdl"):SetPosition(-50, -1, -50)
        end,
        run = function()
            local pick = PickInfo()
            for i = 0, 499 do WORLD:Pick(Vec3(i % 25 - 5, 10, i % 20 - 5), Vec3(i % 25 - 5, -10, i % 20 - 5), pick, 0, true) end
        end,
    },
    step = {
        start = function()
            local floor = Pivot:Create()
            floor:SetShape(Shape:PolyMesh(Grid(100)))
            local box = Shape:Box()
            for i = 0, 99 do
                local e = Pivot:Create()
                e:SetShape(box)
                e:SetMass(1)
                e:SetPosition(i % 10 * 1.1 - 5, 1, math.floor(i / 10) * 1.1 - 5)
            end
            Pivot:Create():SetScript("Scripts/Steps.lua")
            Frames(2)
            STEPS = 0
        end,
        run = function()
            Frames(60)
            assert(STEPS == 180, "steps " .. STEPS)
        end,
    },
}
cases.mapframes = cases.map

function App:Start()
    WORLD = World:Create()
    local c = cases[case]
    if not c then
        print("Error: no case \"" .. case .. "\".")
        return false
    end
    if c.start then c.start() end
    return true
end

function App:Loop()
    cases[case].run()
    print("done")
    return false
end
EOF

labelwidth=52
echo "instructions a call (reference, then each build and its ratio):"
for ((i = 0; i < ${#builds[@]}; i++)); do echo "  $i: ${builds[$i]}"; done
loop_row "Model:Box" 100 +case box
loop_row "Model:Cylinder" 100 +case cylinder
loop_row "Model:Sphere" 100 +case sphere
loop_row "Model:Cone" 100 +case cone
loop_row "Model:Load, disk, 18 triangles" 50 +case disksmall
loop_row "Model:Load, disk, 20,000 triangles" 3 +case diskbig
loop_row "Model:Load, package, 18 triangles" 50 +case packagesmall
loop_row "Model:Load, package, 20,000 triangles" 3 +case packagebig
loop_row "Shape:Load, .phy mesh of 20,000 triangles" 3 +case phyload
loop_row "Map:Load (brushes and models)" 1 +case map
loop_row "Map:Load and the next two frames" 1 +case mapframes
loop_row "Map:Load of 1,024 brushes and the next two frames" 1 +case brushmap
loop_row "first pick of a 20,000-triangle surface" 3 +case surfacepick
loop_row "Shape:PolyMesh, 20,000 triangles" 3 +case polymesh
loop_row "SetShape of a new 20,000-triangle mesh, a frame" 3 +case setshape
loop_row "SetShape of that mesh on one more body, a frame" 3 +case setshapeagain
loop_row "World:Pick against 100 boxes and a big model" 500 +case picks
loop_row "a step of 100 boxes on a 20,000-triangle mesh" 180 +case step
loop_row "Shape:Box, made and released" 100 +case shapebox
loop_row "Shape:ConvexHull of a box, made and released" 100 +case shapehull
loop_row "a body that met a mesh, released, the frame" 20 +case metmesh
