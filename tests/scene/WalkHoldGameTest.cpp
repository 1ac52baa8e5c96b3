// Enumeration walks and map hooks whose script callback releases what the walk uses (the
// camera, the extra object, the extra's parent and then the extra), through the executable:
// the walk goes on with what it holds, and lets it go when it ends.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

// Runs one script through the executable and checks what it prints. Each Try call sets a victim,
// starts a walk whose first callback releases that victim, and gathers what every callback sees of
// its extra argument. It then prints whether the victim is alive once the walk has ended. The last
// walk asks for a Clear from its first callback instead. The expected lines therefore prove both
// halves: an object the walk holds stays usable through the last visit, and it is gone afterwards.
TEST(WalkHoldGame, ACallbackReleasingTheCameraOrTheExtraObjectLeavesTheWalkWhatItHolds) {
    // With no display the test stops here, before any directory is made or the engine is started.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the game needs a display (run under xvfb-run)";
    ScratchDir dir{"walkhold"};
    CopyBaseAssets(dir.Path());
    SceneFile::Writer w(16);
    std::vector<SceneFile::Record> pivots(3);
    // At x = 100 the three loaded pivots lie outside the box from x = -2 to 2 that the script
    // walks, so the walks after the map load still make four visits, not seven.
    for (SceneFile::Record& r : pivots) r.position[0] = 100;
    WriteFile(dir / "Maps/three.map", w.File(pivots));
    WriteFile(dir / "Scripts/App.lua", R"(
function Alive(o)
    local ok, what = pcall(function() return o:GetClassName() end)
    return ok and what or "dead"
end

-- Every callback first releases the object of the case (once), then looks at its extra.
function Note(extra)
    if victim then
        local d = victim
        victim = nil
        d:Release()
        if also then also:Release() end
    end
    seen = seen .. " " .. (extra == nil and "nil" or Alive(extra))
end
function OnVisible(camera, entity, extra) Note(extra) end
function OnEntity(entity, extra) Note(extra) end

function Try(name, object, walk)
    seen, victim = "", object
    walk()
    print(name .. ":" .. seen .. " | after " .. Alive(object))
end

local window = Window:Create("walk", 0, 0, 32, 32, Window.Hidden)
local context = Context:Create(window)
world = World:Create()
local camera = Camera:Create()
for i = 1, 3 do Model:Box():SetPosition(i - 2, 0, 4) end
local boxes = AABB(-2, -1, 3, 2, 1, 5)  -- the boxes and the view volume of the camera

local other = Camera:Create()
world:Render()
Try("camera", other, function() world:ForEachVisibleEntityDo(other, "OnVisible") end)
local p = Pivot:Create()
Try("visible extra", p, function() world:ForEachVisibleEntityDo(camera, "OnVisible", p) end)
p = Pivot:Create()
Try("aabb extra", p, function() world:ForEachEntityInAABBDo(boxes, "OnEntity", p) end)
p = Pivot:Create()
Try("map extra", p, function() Map:Load("Maps/three.map", "OnEntity", p) end)
-- The extra's parent released, then the extra itself: the parent's destruction gave back the
-- reference the extra was made with, so the script's release gives back nothing more, and the
-- walk keeps the extra to its end.
p = Pivot:Create(Pivot:Create())
also = p
Try("child extra", p:GetParent(), function() world:ForEachEntityInAABBDo(boxes, "OnEntity", p) end)
print("child extra after " .. Alive(p))
also = nil
-- A view dies with its owner, held or not: the later calls see its dead script value.
p = Pivot:Create()
Try("view extra", p, function() world:ForEachEntityInAABBDo(boxes, "OnEntity", p.position) end)
-- A Clear asked for by a callback (even one that deletes the camera) waits for the end of the walk.
visits = 0
function Clearing(camera, entity)
    visits = visits + 1
    if visits == 1 then world:Clear(true) end
end
world:ForEachVisibleEntityDo(camera, "Clearing")
print("clear: " .. visits .. " visits, camera after " .. Alive(camera))
function App:Loop() return false end
)");
    // The whole script runs in a single process, so a crash in one case also loses the lines of
    // the cases after it.
    RunResult result = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The number of words before the bar is the number of visits. A visible walk meets the three
    // boxes, the box query meets them and the remaining camera, and the map hook runs once per
    // record. The view reads dead from the first visit on, because the callback releases its owner
    // before looking at it.
    for (const char* line :
         {"camera: nil nil nil | after dead", "visible extra: Pivot Pivot Pivot | after dead",
          "aabb extra: Pivot Pivot Pivot Pivot | after dead", "map extra: Pivot Pivot Pivot | after dead",
          "child extra: Pivot Pivot Pivot Pivot | after dead", "child extra after dead",
          "view extra: dead dead dead dead | after dead", "clear: 3 visits, camera after dead"})
        EXPECT_TRUE(result.HasLine(line)) << line << "\n" << result.output;
}
