// Physics as a game uses it: the corvantis executable on a game folder whose script builds
// shapes and loads shape files.
#include <gtest/gtest.h>

#include <string>

#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
using namespace PhysicsTest;

namespace {

struct Game {
    ScratchDir dir{"physgame"};
    explicit Game(const std::string& app) {
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/App.lua", app);
    }
    RunResult Run() { return RunEngine(dir.Path(), {}, 30); }
};

TEST(PhysicsGame, ShapesFromScripts) {
    Game game(R"(
function App:Start()
    local box = Shape:Box()
    print("box " .. box:GetClassName())
    local cyl = Shape:Cylinder(0, 0, 0, 0, 0, 0, 2, 3, 2)
    print("cylinder ok " .. tostring(cyl ~= nil))
    local s, p = Shape:Load("Shapes/missing.phy")
    print("missing " .. tostring(s) .. " " .. p)
    local v1 = Shape:Load("Shapes/v1.phy")
    print("v1 " .. tostring(v1))
    local two = Shape:Load("Shapes/two.phy")
    print("two " .. two:GetClassName())
    print("nil hull " .. tostring(Shape:ConvexHull(nil)))
    print("driver " .. PhysicsDriver:GetCurrent():GetClassName())
    box:Release()
    cyl:Release()
    two:Release()
    return false
end
)");
    WriteFile(game.dir / "Shapes/v1.phy", PhyWriter(1).bytes);
    WriteFile(game.dir / "Shapes/two.phy",
              PhyWriter().Int(2).Hull(BoxCorners(0, 0, 0, 1, 1, 1)).Hull(BoxCorners(2, 0, 0, 3, 1, 1)).bytes);
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 1) << r.output;  // App:Start answered false
    EXPECT_TRUE(r.HasLine("box Shape")) << r.output;
    EXPECT_TRUE(r.HasLine("cylinder ok true")) << r.output;
    EXPECT_TRUE(r.HasLine("missing nil Shapes/missing.phy")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Unsupported shape file version.")) << r.output;
    EXPECT_TRUE(r.HasLine("v1 nil")) << r.output;
    EXPECT_TRUE(r.HasLine("two Shape")) << r.output;
    EXPECT_TRUE(r.HasLine("nil hull nil")) << r.output;
    EXPECT_TRUE(r.HasLine("driver NewtonDynamicsPhysicsDriver")) << r.output;
}

}  // namespace
