// A whole game whose pivots get their behaviour from script files: loading, Start,
// UpdateWorld per update, an UpdateWorld error, Delete on release and the unloading of the
// script, through the executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/String.h"
#include "files/FileSystem.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

const char* const doorScript = R"(
Script.name = "door" --string Name
function Script:Start() print("Start " .. self.name) end
function Script:UpdateWorld() print("UpdateWorld " .. self.name) end
function Script:Delete() print("Delete " .. self.entity:GetClassName()) end
)";

const char* const brokenScript = R"(
function Script:UpdateWorld() error("broken hinge") end
)";

const char* const app = R"(
function App:Start()
    self.world = World:Create()
    self.door = Pivot:Create()
    print("attached " .. tostring(self.door:SetScript("Scripts/Door.lua")))
    self.door.script.name = "front"
    self.other = Pivot:Create()
    self.other:SetScript("scripts/door.lua", false)
    self.broken = Pivot:Create()
    self.broken:SetScript("Scripts/Broken.lua")
    print("missing " .. tostring(Pivot:Create():SetScript("Scripts/Missing.lua")))
    collectgarbage()
    self.frames = 0
    return true
end

function App:Loop()
    self.world:Update()
    self.frames = self.frames + 1
    if self.frames < 3 then return true end
    self.door:Release()
    print("released one")
    self.other:Release()
    print("released both")
    self.world:Release()
    return false
end
)";

long CountLines(const RunResult& r, const std::string& line)
{
    auto lines = r.Lines();
    return std::count(lines.begin(), lines.end(), line);
}

long IndexOf(const RunResult& r, const std::string& line)
{
    auto lines = r.Lines();
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

}  // namespace

TEST(ScriptGame, PivotsRunTheirScripts)
{
    ScratchDir dir{"script-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", app);
    WriteFile(dir / "Scripts/Door.lua", doorScript);
    WriteFile(dir / "Scripts/Broken.lua", brokenScript);
    RunResult r = RunEngine(dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    if (r.HasLine("attached false")) GTEST_SKIP() << "no graphics driver for script components:\n" << r.output;

    std::string door = Corvantis::FileSystem::RealPath(dir / "Scripts/Door.lua");
    EXPECT_EQ(CountLines(r, "Loading component \"" + door + "...\""), 1) << r.output;
    EXPECT_EQ(CountLines(r, "Executing file \"" + Corvantis::String::Lower(door) + "\""), 1) << r.output;
    EXPECT_TRUE(r.HasLine("attached true"));
    EXPECT_TRUE(r.HasLine("missing false"));
    EXPECT_TRUE(r.HasLine("Failed to load component \"" +
                          Corvantis::FileSystem::RealPath(dir / "Scripts/Missing.lua") + "\""));
    EXPECT_EQ(CountLines(r, "Start door"), 1) << r.output;
    EXPECT_EQ(CountLines(r, "UpdateWorld front"), 3) << r.output;
    EXPECT_EQ(CountLines(r, "UpdateWorld door"), 3) << r.output;
    long errors = 0;
    for (const std::string& l : r.Lines())
        if (l.rfind("Lua Error: ", 0) == 0) {
            ++errors;
            EXPECT_NE(l.find("broken hinge"), std::string::npos) << l;
        }
    EXPECT_EQ(errors, 1) << r.output;
    EXPECT_EQ(CountLines(r, "Delete Pivot"), 2) << r.output;
    std::string deleting = "Deleting script \"" + Corvantis::String::Lower(door) + "\"";
    EXPECT_EQ(CountLines(r, deleting), 1) << r.output;
    EXPECT_LT(IndexOf(r, "released one"), IndexOf(r, deleting));
    EXPECT_LT(IndexOf(r, deleting), IndexOf(r, "released both"));
}
