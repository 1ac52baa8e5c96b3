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
# Last figures (instructions a call; 04c27fe, then 7beed00 and this change with their ratios):
#   Model:Box                                  301,484    403,740 1.339x    301,589 1.000x
#   Model:Cylinder                           1,187,170  2,084,310 1.756x  1,186,840 1.000x
#   Model:Sphere                             6,627,620  6,623,020 0.999x  6,623,090 0.999x
#   Model:Cone                                 657,147  1,204,140 1.832x    656,943 1.000x
#   Model:Load, disk, 18 triangles             381,590    535,588 1.404x    387,098 1.014x
#   Model:Load, disk, 20,000 triangles         381.6 M    650.2 M 1.704x    383.0 M 1.004x
#   Model:Load, package, 18 triangles          437,767    589,940 1.348x    440,485 1.006x
#   Model:Load, package, 20,000 triangles      393.4 M    654.2 M 1.663x    392.7 M 0.998x
#   Shape:Load, .phy mesh of 20,000 triangles  359.6 M    627.3 M 1.745x    361.9 M 1.007x
#   Map:Load (brushes and models)              605.3 M    916.6 M 1.514x    600.0 M 0.991x
#   Map:Load and the next two frames           616.8 M    928.1 M 1.505x    637.1 M 1.033x
#   Map:Load of 1,024 brushes, two frames       3649 M     4564 M 1.251x     4104 M 1.125x
#   first pick of a 20,000-triangle surface    341.7 M    602.1 M 1.762x    337.2 M 0.987x
#   Shape:PolyMesh, 20,000 triangles           345.3 M    611.5 M 1.771x    348.5 M 1.010x
#   SetShape of a new 20,000-triangle mesh      50,027     50,567 1.011x    265.9 M 5315x
#   SetShape of that mesh on one more body      47,647     48,708 1.022x     48,172 1.011x
#   World:Pick, 100 boxes and a big model       64,705     64,684 1.000x     64,715 1.000x
#   a step of 100 boxes on a mesh floor         18.86 M    20.23 M 1.073x    20.23 M 1.073x
# The rows of shapes made and released, from their own run (b3bbfd3, then 69846fa, the faces a
# box or hull meets a mesh by):
#   Shape:Box, made and released               155,136    121,555 0.784x
#   Shape:ConvexHull of a box, made and released 221,081  185,900 0.841x
#   a body that met a mesh, released, the frame 22,212     24,044 1.082x
#   a step of 100 boxes on a mesh floor      20.19 M     6.59 M 0.326x (run alone too)
# A box, hull, barrel or cone shape that has met a mesh's triangle carries the faces it rests on
# (built at that first meeting, in the step); its release frees them (ForgetFaces, about 1,700
# instructions of the 1,830 a body more: the copy's polyhedron arrays). Shapes that never met a
# mesh pay a type test. Making a shape is cheaper for the vertex store's growth, not this change.
# The mesh's edge angles, which 04c27fe had not (a body caught on the edges between a mesh's
# triangles), are built once a mesh, by the first body given it: Shape:PolyMesh and that
# SetShape together cost what Shape:PolyMesh alone did at 7beed00. A map's first step pays too:
# its brushes merge into one model whose mesh is a body's (the level's floor and walls, which
# bodies slide across), and a level of brushes only pays for their edges there, once a load
# (1.125x for the 1,024 brushes; their Map:Load alone 0.999x). The step on a mesh pays for smoothing each contact at the
# edges (as at 7beed00).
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

cat >"$game/Scripts/App.lua" <<'EOF'
dofile("Scripts/Generate.lua")
STEPS = 0
local case = System:GetProperty("case")

-- A surface of n x n squares (0.5 m, two triangles each) on the ground, on a hidden model.
local function Grid(n)
    local model = Model:Create()
    model:Hide()
    local s = model:AddSurface()
    for i = 0, n do
        for j = 0, n do s:AddVertex(-n / 4 + i * 0.5, 0, -n / 4 + j * 0.5) end
    end
    for i = 0, n - 1 do
        for j = 0, n - 1 do
            local a = i * (n + 1) + j
            s:AddTriangle(a, a + 1, a + n + 1)
            s:AddTriangle(a + 1, a + n + 2, a + n + 1)
        end
    end
    return s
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

# count <executable> <case>: instructions inside App:Loop; an error when the game did not
# print "done".
count() {
    local exe=$1 case=$2 out
    out=$(mktemp -d "$work/cg.XXXXXX")
    cp -r "$game" "$out/game"
    (cd "$out/game" && ALSOFT_DRIVERS=null CORVANTIS_NONINTERACTIVE=1 valgrind --tool=callgrind --dump-instr=no \
        --dump-line=no --collect-atstart=no --toggle-collect='*App::Loop*' --callgrind-out-file="$out/cg" \
        "$exe" +case "$case" >"$out/log" 2>&1) || true
    grep -q '^done$' "$out/log" || { echo "Error: $exe did not finish the case $case:" >&2; cat "$out/log" >&2; exit 1; }
    awk '/^totals:/ { print $2 }' "$out/cg"
    rm -rf "$out"
}

# row <label> <case> <calls>: the instructions a call of each build, run side by side.
row() {
    local label=$1 case=$2 calls=$3 pids=() i reference figure
    for i in "${!builds[@]}"; do
        count "${builds[$i]}/corvantis" "$case" >"$work/$case.$i" &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do wait "${pids[$i]}" || exit 1; done
    reference=$(awk -v c="$calls" '{ print $1 / c }' "$work/$case.0")
    printf '%-52s %12.0f' "$label" "$reference"
    for ((i = 1; i < ${#builds[@]}; i++)); do
        figure=$(awk -v c="$calls" '{ print $1 / c }' "$work/$case.$i")
        printf ' %12.0f %6sx' "$figure" "$(awk -v a="$figure" -v b="$reference" 'BEGIN { printf "%.3f", b ? a / b : 0 }')"
    done
    printf '\n'
}

echo "instructions a call (reference, then each build and its ratio):"
for ((i = 0; i < ${#builds[@]}; i++)); do echo "  $i: ${builds[$i]}"; done
row "Model:Box" box 100
row "Model:Cylinder" cylinder 100
row "Model:Sphere" sphere 100
row "Model:Cone" cone 100
row "Model:Load, disk, 18 triangles" disksmall 50
row "Model:Load, disk, 20,000 triangles" diskbig 3
row "Model:Load, package, 18 triangles" packagesmall 50
row "Model:Load, package, 20,000 triangles" packagebig 3
row "Shape:Load, .phy mesh of 20,000 triangles" phyload 3
row "Map:Load (brushes and models)" map 1
row "Map:Load and the next two frames" mapframes 1
row "Map:Load of 1,024 brushes and the next two frames" brushmap 1
row "first pick of a 20,000-triangle surface" surfacepick 3
row "Shape:PolyMesh, 20,000 triangles" polymesh 3
row "SetShape of a new 20,000-triangle mesh, a frame" setshape 3
row "SetShape of that mesh on one more body, a frame" setshapeagain 3
row "World:Pick against 100 boxes and a big model" picks 500
row "a step of 100 boxes on a 20,000-triangle mesh" step 180
row "Shape:Box, made and released" shapebox 100
row "Shape:ConvexHull of a box, made and released" shapehull 100
row "a body that met a mesh, released, the frame" metmesh 20
