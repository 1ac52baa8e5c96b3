#!/usr/bin/env bash
# hierarchy-frame.sh <corvantis executable>: callgrind instructions a frame inside
# World::Render (every instruction, and the engine's own: those of the executable, not of
# Mesa or the C library) of a game drawing 200 boxes on a grid, each with a child and a
# grandchild box, under a point light, one root turning, 20 frames into a 320 x 240 window.
# The draw walks down each hierarchy; this counts what a frame of such a game pays for it.
# Needs valgrind and a display (xvfb-run).
# Last figures, a frame: 35.385 M instructions, 7.382 M the engine's own, with the recursive
# walks; 35.406 M, 7.398 M (+0.2 %) with the walks keeping stacks of their own.
set -euo pipefail
exe=$(readlink -f "${1:?usage: hierarchy-frame.sh <corvantis executable>}")
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src/assets/base/." "$work/"
mkdir -p "$work/Scripts"
cat > "$work/Scripts/App.lua" <<'LUA'
function App:Start()
    self.window = Window:Create("frame", 0, 0, 320, 240, Window.Hidden)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    local camera = Camera:Create()
    camera:SetPosition(0, 10, -30)
    camera:SetRotation(20, 0, 0)
    local light = PointLight:Create()
    light:SetRange(20)
    light:SetPosition(0, 5, 0)
    for i = 0, 199 do
        local root = Model:Box()
        root:SetPosition((i % 20) * 2 - 20, 0, math.floor(i / 20) * 2 - 10)
        local child = Model:Box(0.5, root)
        child:SetPosition(0, 1, 0)
        local grandchild = Model:Box(0.25, child)
        grandchild:SetPosition(0, 0.75, 0)
        if i % 10 == 0 then self.mover = root end
    end
    self.frames = 0
    return true
end

function App:Loop()
    self.frames = self.frames + 1
    self.mover:Turn(0, 5, 0)
    self.world:Render()
    self.context:Sync()
    return self.frames < 20
end
LUA
(cd "$work" && ALSOFT_DRIVERS=null valgrind --tool=callgrind --toggle-collect='Corvantis::World::Render()' \
    --callgrind-out-file="$work/cg" "$exe" >/dev/null 2>&1)
all=$(awk '/^totals:/ {print $2}' "$work/cg")
own=$(callgrind_annotate --auto=no --inclusive=no --threshold=100 "$work/cg" 2>/dev/null | grep -F "[$exe]" |
    awk '{gsub(",", "", $1); s += $1} END {print s}')
awk -v all="$all" -v own="$own" 'BEGIN {printf "a frame: %.3f M instructions, %.3f M of them the engine'"'"'s own\n", all / 20e6, own / 20e6}'
