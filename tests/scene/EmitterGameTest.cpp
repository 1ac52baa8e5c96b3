// A whole game with particle emitters through the executable: one made by the script rises
// in front of the camera as the world renders, one comes from a map record, and a broken
// emitter record costs only that record.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

// Builds a scratch game from the base assets, a map and a Lua script, runs the engine on it and
// compares the printed lines with the expected ones. App:Start creates the emitters and loads the
// map; App:Loop updates, renders and syncs for 30 frames, then reads the bounding boxes and
// returns false to end the run. Rendering is what steps an emitter, so the boxes mean something
// only after those frames.
TEST(EmitterGame, EmittersRiseWhenRenderedAndComeFromMaps) {
    ScratchDir dir{"emitter-e2e"};
    CopyBaseAssets(dir.Path());
    SceneFile::Writer w(16);
    SceneFile::Record smoke = SceneFile::EmitterRecord(8);
    smoke.name = "smoke";
    // The second argument makes the record claim 1 << 30 curve points. It goes into the map ahead
    // of smoke, so finding smoke loaded shows that reading went on past it.
    SceneFile::Record broken = SceneFile::EmitterRecord(8, 1 << 30);
    broken.name = "broken";
    WriteFile(dir / "Maps/smoke.map", w.File({broken, smoke}));
    WriteFile(dir / "Scripts/App.lua", R"(
function Found(entity)
    print("loaded " .. entity:GetKeyValue("name") .. " class " .. entity:GetClass())
end

function App:Start()
    self.window = Window:Create("emitter", 0, 0, 160, 120, Window.Hidden)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    self.camera = Camera:Create()
    self.camera:SetPosition(0, 0, -3)
    self.emitter = Emitter:Create(20)
    self.emitter:SetVelocity(0, 1, 0)
    self.emitter:SetEmissionVolume(0, 0, 0)
    self.emitter:SetParticleColor(1, 0.5, 0, 1, 0)
    print("material " .. tostring(self.emitter:GetMaterial() ~= nil))
    self.hidden = Emitter:Create(5)
    self.hidden:SetPosition(0, 0, -10)
    print("map " .. tostring(Map:Load("Maps/smoke.map", "Found", nil, 0)))
    self.frames = 0
    return true
end

function App:Loop()
    self.world:Update()
    self.world:Render()
    self.context:Sync()
    self.frames = self.frames + 1
    if self.frames < 30 then return true end
    local box = self.emitter:GetAABB()
    print(string.format("risen %s", tostring(box.max.y > 0.5 and box.min.y > -0.2)))
    -- Behind the camera: never drawn, so never stepped.
    print(string.format("behind %g", self.hidden:GetAABB().size.y))
    self.world:Release()
    print("done")
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // At one unit per second, 30 frames of 1/60 s lift the first particle by about 0.5, and its
    // quad reaches 0.1 further, hence a top above 0.5.
    for (const char* line : {"material true", "Error: Invalid emitter record in map file.", "loaded smoke class 14",
                             "map true", "risen true", "behind 0", "done"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
}
