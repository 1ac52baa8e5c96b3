// A game asking for a font size whose glyph atlas no texture can hold: the load answers nil
// with its error lines and the game goes on.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

TEST(FontAtlasGame, ASizeBeyondTheTextureLimitIsRefused) {
    ScratchDir dir{"font-atlas-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"(
function App:Start()
    self.window = Window:Create("font", 0, 0, 64, 64, Window.Hidden)
    self.context = Context:Create(self.window)
    print("huge " .. tostring(Font:Load("Fonts/Arial.ttf", 2000)))
    local small = Font:Load("Fonts/Arial.ttf", 12)
    print("small " .. tostring(small ~= nil and small:GetHeight() > 0))
    return true
end

function App:Loop()
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 240);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("huge nil")) << r.output;
    EXPECT_TRUE(r.HasLine("small true")) << r.output;
    EXPECT_NE(r.output.find("Error: Failed to create a font atlas of "), std::string::npos) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Failed to load font \"" + dir.Path() + "/Fonts/Arial.ttf\"")) << r.output;
    EXPECT_EQ(r.output.find("Assert failed."), std::string::npos) << r.output;
}
