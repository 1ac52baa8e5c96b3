#!/usr/bin/env bash
# sleepcosts.sh <reference build dir> <build dir>...: what the physics step costs with 1,000
# boxes, counted by callgrind inside World:Update (every instruction: engine, Bullet, C
# library), each build beside a reference build (another commit's, built the same way), the
# same game folders run through every executable in one run:
#   - a layer of 1,000 boxes (40 x 25, 1.1 apart) dropped 1 m onto a static box;
#   - 1,000 boxes falling in layers (10 x 10 x 10, 1.1 apart, the lowest 1.5 m up);
#   - both onto a polygon-mesh floor instead (`Shape:PolyMesh` of a 60 x 60 surface, its top
#     where the box's is): of two triangles, and of 1 m squares of two triangles each;
#   - the layers dropped from 20 m (the lowest), every box swept (`SetSweptCollisionMode(true)`:
#     they fall the last 6 m faster than a unit box's sweeping speed, 15 m/s, and land at 28 m/s),
#     on the box and on the 1 m mesh.
# 180 steps each (three a frame): the fall, the landing, the settling and the sleep. Prints
# instructions a step of the reference, then each build's and its ratio to the reference's.
# Needs valgrind:
#   bench/sleepcosts.sh /path/to/reference/build build
# Last figures (b3bbfd3, 69846fa: boxes lying flat on a mesh rest on their face's corners, a
# swept body also casts a ray where its sphere meets nothing; instructions a step):
#   a layer of 1,000 boxes dropped 1 m             17.020 M   17.021 M (1.000x)
#   1,000 boxes falling in layers                  26.952 M   26.953 M (1.000x)
#   the layer dropped on a two-triangle mesh       39.204 M   24.399 M (0.622x)
#   the layers falling on a two-triangle mesh      40.528 M   27.663 M (0.683x)
#   the layer dropped on a mesh of 1 m squares     97.742 M   43.822 M (0.448x)
#   the layers falling on a mesh of 1 m squares   47.482 M   29.765 M (0.627x)
#   the layers from 20 m, swept, on the box        43.708 M   45.281 M (1.036x)
#   the layers from 20 m, swept, on the 1 m mesh   55.262 M   51.799 M (0.937x)
# On a mesh a box lying flat is held by its face's corners from the triangle under its centre,
# and its flat neighbours add nothing (before, Bullet's own convex-triangle test ran on each
# triangle it overlapped); the swept rows pay for the ray of each fast body whose sphere meets
# nothing on its way, every step of its fall (on the box: 45,714 rays in the 180 steps, from
# DynamicsWorld::Meets, btCollisionWorld::rayTest 5,356 instructions each, 1.36 M of the 1.57 M
# a step more; the spheres' sweeps, 87,550 of them, as before).
set -euo pipefail
usage="usage: sleepcosts.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"

# folder <name> <nx> <ny> <nz> <height of the lowest layer> [<floor: box, or a mesh's square
# size>] [swept]: a game folder whose App.lua builds the floor and the boxes, runs 180 steps and
# prints "done".
folder() {
    local floor="Shape:Box(0, 0, 0, 0, 0, 0, 60, 1, 60)" top=-0.5 swept=false
    if [ "${6:-box}" != box ]; then
        floor="Grid(math.floor(60 / $6 + 0.5), $6)"
        top=0
    fi
    [ "${7:-}" = swept ] && swept=true
    local dir="$work/$1"
    step_folder "$dir"
    cp "$src/bench/Grid.lua" "$dir/Scripts/"
    cat >"$dir/Scripts/App.lua" <<EOF
dofile("Scripts/Grid.lua")
STEPS = 0
function App:Start()
    self.world = World:Create()
    local floor = Pivot:Create()
    floor:SetShape($floor)
    floor:SetPosition(0, $top, 0)
    local box = Shape:Box()
    for x = 1, $2 do
        for y = 1, $3 do
            for z = 1, $4 do
                local e = Pivot:Create()
                e:SetShape(box)
                e:SetMass(1)
                e:SetSweptCollisionMode($swept)
                e:SetPosition((x - $2 / 2) * 1.1, $5 + (y - 1) * 1.1, (z - $4 / 2) * 1.1)
            end
        end
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end
function App:Loop()
    Time:Step(20)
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
    "a layer of 1,000 boxes dropped 1 m:$(folder layer 40 1 25 1.5)"
    "1,000 boxes falling in layers:$(folder layers 10 10 10 1.5)"
    "the layer dropped on a two-triangle mesh:$(folder layer2 40 1 25 1.5 60)"
    "the layers falling on a two-triangle mesh:$(folder layers2 10 10 10 1.5 60)"
    "the layer dropped on a mesh of 1 m squares:$(folder layer1 40 1 25 1.5 1)"
    "the layers falling on a mesh of 1 m squares:$(folder layers1 10 10 10 1.5 1)"
    "the layers from 20 m, swept, on the box:$(folder sweptbox 10 10 10 20 box swept)"
    "the layers from 20 m, swept, on the 1 m mesh:$(folder swept1 10 10 10 20 1 swept)"
)
count_rows
