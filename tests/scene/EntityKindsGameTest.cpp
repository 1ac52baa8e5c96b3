// A whole game that makes a camera, three lights and the four primitives through the
// executable and prints what they answer; a bad surface index ends the game.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Each test keeps its Game in a local until RunEngine has returned, because the engine runs on the
// directory that dir owns. dir is initialised before the constructor body copies into it.
struct Game {
    ScratchDir dir{"kinds-e2e"};
    explicit Game(const std::string& app) {
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/App.lua", app);
    }
};

// Start's prints and the two tests' expected lines must change together. Loop counts its passes:
// the first returns true at frames 1, and the second reaches the badindex test at frames 2, so one
// full update and render comes before the bad call.
const char* const kindsApp = R"(
function App:Start()
    self.window = Window:Create("kinds", 0, 0, 800, 600, Window.Hidden)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    self.camera = Camera:Create()
    self.camera:SetFOV(60)
    print(string.format("fov %g zoom %.6f", self.camera:GetFOV(), self.camera:GetZoom()))
    self.camera:SetFOV(90)
    local p = self.camera:Project(Vec3(1, 1, 1))
    print(string.format("projected %g,%g,%g", p.x, p.y, p.z))
    local r = self.camera:GetRange()
    print(string.format("camera range %g,%g", r.x, r.y))
    self.point = PointLight:Create()
    self.spot = SpotLight:Create()
    self.sun = DirectionalLight:Create()
    print(string.format("ranges %g %g %g", self.point:GetRange(), self.spot:GetRange(), self.sun:GetRange()))
    self.models = {Model:Box(), Model:Sphere(), Model:Cone(), Model:Cylinder()}
    local counts = {}
    for i, m in ipairs(self.models) do
        counts[i] = m:GetSurface(0):CountVertices()
    end
    print("vertices " .. table.concat(counts, " "))
    self.attractor = Attractor:Create()
    print("attractor " .. self.attractor.range .. " " .. self.attractor.force .. " " .. tostring(self.attractor.fadeOut))
    self.frames = 0
    return true
end

function App:Loop()
    self.world:Update()
    self.world:Render()
    self.context:Sync()
    self.frames = self.frames + 1
    if self.frames < 2 then return true end
    if System:GetProperty("badindex") == "1" then
        self.models[1]:GetSurface(5)
        print("not reached")
    end
    self.world:Release()
    print("done")
    return false
end
)";

}  // namespace

TEST(EntityKindsGame, CameraLightsAndPrimitives) {
    Game game(kindsApp);
    RunResult r = RunEngine(game.dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The zoom is 1 / tan(fov / 2), so 60 degrees gives 1 / tan 30 = 1.732051 and 90 degrees gives
    // 1. At zoom 1 the point (1,1,1) lands half the 600 pixel height from the centre (400,300): x
    // is 400 + 300 = 700 and y is 300 - 300 = 0.
    for (const char* line : {"fov 60 zoom 1.732051", "projected 700,0,1", "camera range 0.1,1000", "ranges 5 10 5",
                             "vertices 24 1984 51 64", "attractor 10 1 true", "done"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
}

TEST(EntityKindsGame, ABadSurfaceIndexEndsTheGame) {
    Game game(kindsApp);
    // The argument pair reaches the script as the property badindex with the string value 1; the
    // other test passes no arguments and so skips that branch.
    RunResult r = RunEngine(game.dir.Path(), {"+badindex", "1"}, 60);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Surface index out of range."), std::string::npos) << r.output;
    // The script prints this right after GetSurface(5), so its absence shows that the error left
    // Loop at the call instead of returning nil to it.
    EXPECT_FALSE(r.HasLine("not reached")) << r.output;
}
