#!/usr/bin/env bash
# liftcosts.sh <reference build dir> <build dir>...: what static bodies moved by SetPosition
# every frame cost a physics step, counted by callgrind inside World:Update (every instruction:
# engine, Bullet, C library; a static body's move and what it carries are worked out there),
# each build beside a reference build, the same game folders run through every executable in
# one run:
#   - 8 lifts (static boxes 3 x 0.3 x 3) going up at 1 m/s, 9 boxes of 0.4 m on each;
#   - one lift 6 x 0.3 x 6 going up at 1 m/s with a pile of 500 boxes of 0.25 m on it;
#   - 8 static boxes put by SetPosition where they already are, 9 boxes of 0.4 m on each.
# 180 steps each, the static bodies set every frame (Time:Step(60)). Prints instructions a step
# of the reference, then each build's and its ratio to the reference's. Needs valgrind:
#   bench/liftcosts.sh /path/to/reference/build build
# Last figures (b3bbfd3, b184a5f, 19360e9, and df6e53e: a moved static body drives
# no rider into another static body, the pile's lookups in hash sets; instructions a step):
#   8 lifts with 9 boxes each, up at 1 m/s      1.033 M   2.562 M (2.481x)  2.478 M (2.400x)  2.565 M (2.484x)
#   a lift with a pile of 500, up at 1 m/s     37.190 M  37.291 M (1.003x) 52.294 M (1.406x) 35.613 M (0.958x)
#   8 static boxes put where they are, 9 each   1.050 M   1.987 M (1.892x)  1.055 M (1.005x)  1.055 M (1.005x)
# b3bbfd3 carries nothing: its riders sink into the lifts and rest there; since b184a5f they
# ride on the tops, awake, while the lifts move (the lifts' own cost is the same on b184a5f,
# which carried them only up). With Time:Step(16) (3 steps a frame) the rows read 1.977 M,
# 1.006x, 1.029x, 1.044x; 17.849 M, 1.104x, 1.663x, 1.356x; 1.019 M, 1.845x, 1.002x, 1.002x.
set -euo pipefail
usage="usage: liftcosts.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"

# folder <name> <what: lifts, pile or still>: a game folder whose App.lua builds the floor, the
# static bodies and their riders, moves the static bodies every frame for 180 steps and prints
# "done".
folder() {
    local dir="$work/$1"
    step_folder "$dir"
    cat >"$dir/Scripts/App.lua" <<EOF
STEPS = 0
local WHAT = "$2"
local function Box(x, y, z, w, h, d, mass)
    local e = Pivot:Create()
    local s = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
    e:SetShape(s)
    s:Release()
    if mass then e:SetMass(mass) end
    e:SetPosition(x, y, z)
    return e
end
function App:Start()
    self.world = World:Create()
    Box(0, -0.5, 0, 120, 1, 120)
    self.lifts = {}
    if WHAT == "pile" then
        self.lifts[1] = {e = Box(0, 1, 0, 6, 0.3, 6), x = 0, z = 0}
        for x = 1, 10 do for y = 1, 5 do for z = 1, 10 do
            Box(-1.5 + x * 0.27, 1.15 + 0.125 + (y - 1) * 0.26, -1.5 + z * 0.27, 0.25, 0.25, 0.25, 1)
        end end end
    else
        for i = 0, 7 do
            local x, z = (i % 4) * 8 - 12, math.floor(i / 4) * 8 - 4
            self.lifts[#self.lifts + 1] = {e = Box(x, 1, z, 3, 0.3, 3), x = x, z = z}
            for k = 0, 8 do Box(x + (k % 3) * 0.9 - 0.9, 1.15 + 0.2, z + math.floor(k / 3) * 0.9 - 0.9, 0.4, 0.4, 0.4, 1) end
        end
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end
local frames = 0
function App:Loop()
    Time:Step(60)
    frames = frames + 1
    local y = 1
    if WHAT ~= "still" then y = 1 + frames / 60 end
    for _, l in ipairs(self.lifts) do l.e:SetPosition(l.x, y, l.z) end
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
    "8 lifts with 9 boxes each, up at 1 m/s:$(folder lifts lifts)"
    "a lift with a pile of 500, up at 1 m/s:$(folder pile pile)"
    "8 static boxes put where they are, 9 each:$(folder still still)"
)
count_rows
