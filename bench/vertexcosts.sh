#!/usr/bin/env bash
# vertexcosts.sh <reference build dir> <build dir>...: what growing a surface vertex by vertex
# costs (each AddVertex and AddIndice grows the surface's vertex and index arrays), counted by
# callgrind inside App:Loop (every instruction: engine, LuaJIT, C library), each build beside
# a reference build (another commit's, built the same way), the same game folder run through
# every executable side by side in one run. Each row is one call, averaged over the calls:
#   - surface:AddVertex (with a normal and texture coordinates), building one surface of 1,000,
#     10,000, 100,000 and 1,000,000 vertices;
#   - surface:AddTriangle on a surface of that many vertices, as many triangles;
#   - Model:Box (100 calls);
#   - Model:Load, uncached, of a model of 18 triangles (50) and of 20,000 (3).
# Prints the reference's instructions a call, then each build's and its ratio to the
# reference's. Needs valgrind and python3:
#   bench/vertexcosts.sh /path/to/reference/build build
# Last figures (instructions a call; b3bbfd3, then this change and its ratio):
#   AddVertex, 1,000 vertices                 5,260      4,583 0.871x
#   AddVertex, 10,000 vertices                5,265      4,559 0.866x
#   AddVertex, 100,000 vertices               4,854      4,517 0.931x
#   AddVertex, 1,000,000 vertices             4,752      4,507 0.948x
#   AddTriangle, 1,000 vertices               2,902      2,444 0.842x
#   AddTriangle, 10,000 vertices              2,872      2,409 0.839x
#   AddTriangle, 100,000 vertices             2,886      2,515 0.871x
#   AddTriangle, 1,000,000 vertices           2,655      2,418 0.911x
#   Model:Box                               301,522    235,775 0.782x
#   Model:Load, 18 triangles                385,730    300,044 0.778x
#   Model:Load, 20,000 triangles            380.4 M    287.0 M 0.754x
# On the plain build a grown bank was moved by the C library's realloc in place or by
# remapping its pages, so the old per-vertex cost was linear; each realloc was the cost (and
# under AddressSanitizer, whose realloc always copies, the copy made it quadratic).
set -euo pipefail
usage="usage: vertexcosts.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"

game="$work/game"
mkdir -p "$game/Scripts" "$game/Models"
cp -r "$src/assets/base/." "$game/"

# Model files: one surface of n x n squares (1 m, two triangles each) on the ground.
python3 - "$game" <<'PY'
import os, struct, sys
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
for name, n in (("small", 3), ("big", 100)):
    with open(os.path.join(game, "Models", name + ".mdl"), "wb") as f:
        f.write(model(n))
PY

cat >"$game/Scripts/App.lua" <<'LUA'
local case = System:GetProperty("case")
local n = tonumber((System:GetProperty("n", "0")))

local function Vertices(s, count)
    for i = 1, count do s:AddVertex(i % 1000, 0, math.floor(i / 1000), 0, 1, 0, 0.5, 0.5) end
end

local cases = {
    vertex = {run = function() Vertices(Model:Create():AddSurface(), n) end},
    triangle = {
        start = function()
            SURFACE = Model:Create():AddSurface()
            Vertices(SURFACE, n)
        end,
        run = function()
            for i = 0, n - 1 do SURFACE:AddTriangle(i, (i + 1) % n, (i + 2) % n) end
        end,
    },
    box = {run = function() for _ = 1, 100 do Model:Box() end end},
    loadsmall = {run = function() for _ = 1, 50 do Model:Load("Models/small.mdl", Asset.Unmanaged):Release() end end},
    loadbig = {run = function() for _ = 1, 3 do Model:Load("Models/big.mdl", Asset.Unmanaged):Release() end end},
}

function App:Start()
    WORLD = World:Create()
    if cases[case].start then cases[case].start() end
    return true
end

function App:Loop()
    cases[case].run()
    print("done")
    return false
end
LUA

labelwidth=40
echo "instructions a call (reference, then each build and its ratio):"
for ((i = 0; i < ${#builds[@]}; i++)); do echo "  $i: ${builds[$i]}"; done
for n in 1000 10000 100000 1000000; do loop_row "AddVertex, $n vertices" $n +case vertex +n $n; done
for n in 1000 10000 100000 1000000; do loop_row "AddTriangle, $n vertices" $n +case triangle +n $n; done
loop_row "Model:Box" 100 +case box +n 0
loop_row "Model:Load, 18 triangles" 50 +case loadsmall +n 0
loop_row "Model:Load, 20,000 triangles" 3 +case loadbig +n 0
