#!/usr/bin/env bash
# crowdcosts.sh <reference build dir> <build dir>...: what sending characters over the
# navigation mesh costs, counted by callgrind inside App:Loop (every instruction: engine,
# Recast and Detour, LuaJIT, C library), each build beside a reference build (another
# commit's, built the same way), the same game folder run through every executable side by
# side in one run. 64 characters (the crowd's size) stand on a built mesh; each row is one
# call, averaged over the calls:
#   - entity:GoToPoint, each character once (64 calls);
#   - entity:Follow of a pivot, each character once (64);
#   - entity:Stop of each walking character (64);
#   - a frame of the 64 walking (World:Update: the crowd's step, each character's; 60 frames);
#   - entity:GoToPoint of 36 more characters while the 64 walk (36).
# Prints the reference's instructions a call, then each build's and its ratio to the
# reference's. Needs valgrind:
#   bench/crowdcosts.sh /path/to/reference/build build
# Last figures (instructions a call; b3bbfd3, then this change and its ratio):
#   GoToPoint of a standing character          16,021     15,906 0.993x
#   Follow of a standing character             11,546     11,514 0.997x
#   Stop of a walking character                 5,782      5,783 1.000x
#   a frame of 64 characters walking        2,782,870  2,788,510 1.002x
#   GoToPoint while the crowd is full          12,262      9,467 0.772x
# The last is a refusal (the character gets no place, and drops the agent that has none). A
# walking character's step also asks whether the crowd moves its agent (one that stands by no
# polygon, made in the air, falls and goes with its agent until it does): the frame's 0.2%.
set -euo pipefail
usage="usage: crowdcosts.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"

game="$work/game"
mkdir -p "$game/Scripts"
cp -r "$src/assets/base/." "$game/"

cat >"$game/Scripts/App.lua" <<'LUA'
local case = System:GetProperty("case")

local function Frames(count)
    for _ = 1, count do
        Time:Step(60)
        WORLD:Update()
    end
end

local function Character(x, z)
    local e = Pivot:Create()
    e:SetMass(1)
    e:SetPosition(x, 0, z)
    e:SetPhysicsMode(Entity.CharacterPhysics)
    return e
end

local function Walk(list)
    for _, e in ipairs(list) do
        local p = e:GetPosition(true)
        assert(e:GoToPoint(p.x, 0, p.z + 30, 4, 8))
    end
end

function App:Start()
    WORLD = World:Create()
    local floor = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 70)
    floor:SetShape(shape)
    floor:SetPosition(10.5, -0.5, 30)
    floor:SetNavigationMode(true)
    -- The mesh is built once a character may walk on it.
    local probe = Character(-5, 0)
    local frames = 0
    while not probe:GoToPoint(-5, 0, 5) do
        Frames(1)
        frames = frames + 1
        assert(frames < 6000, "no mesh")
    end
    probe:Release()
    PEOPLE = {}
    for i = 0, 63 do PEOPLE[#PEOPLE + 1] = Character(i % 8 * 3, math.floor(i / 8) * 3) end
    Frames(60)
    if case == "follow" then
        FLAGS = {}
        for i, e in ipairs(PEOPLE) do
            FLAGS[i] = Pivot:Create()
            FLAGS[i]:SetPosition(e:GetPosition(true).x, 0, 40)
        end
    elseif case ~= "go" then
        Walk(PEOPLE)
        Frames(10)
    end
    if case == "more" then
        MORE = {}
        for i = 0, 35 do MORE[#MORE + 1] = Character(i % 6 * 3 + 1.5, 25 + math.floor(i / 6) * 3) end
        Frames(60)
    end
    return true
end

function App:Loop()
    if case == "go" then
        Walk(PEOPLE)
    elseif case == "follow" then
        for i, e in ipairs(PEOPLE) do assert(e:Follow(FLAGS[i], 4, 8)) end
    elseif case == "stop" then
        for _, e in ipairs(PEOPLE) do e:Stop() end
    elseif case == "frame" then
        Frames(60)
    elseif case == "more" then
        for _, e in ipairs(MORE) do
            local p = e:GetPosition(true)
            e:GoToPoint(p.x, 0, p.z + 10, 4, 8)
        end
    end
    print("done")
    return false
end
LUA

echo "instructions a call (reference, then each build and its ratio):"
for ((i = 0; i < ${#builds[@]}; i++)); do echo "  $i: ${builds[$i]}"; done
loop_row "GoToPoint of a standing character" 64 +case go
loop_row "Follow of a standing character" 64 +case follow
loop_row "Stop of a walking character" 64 +case stop
loop_row "a frame of 64 characters walking" 60 +case frame
loop_row "GoToPoint while the crowd is full" 36 +case more
