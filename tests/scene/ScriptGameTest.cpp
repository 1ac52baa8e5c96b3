// A whole game whose pivots get their behaviour from script files: loading, Start,
// UpdateWorld per update, an UpdateWorld error, Delete on release and the unloading of the
// script, through the executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "files/FileSystem.h"
#include "tests/scene/SceneFileWriter.h"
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

long CountLines(const RunResult& r, const std::string& line) {
    auto lines = r.Lines();
    return std::count(lines.begin(), lines.end(), line);
}

long IndexOf(const RunResult& r, const std::string& line) {
    auto lines = r.Lines();
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

}  // namespace

TEST(ScriptGame, PivotsRunTheirScripts) {
    ScratchDir dir{"script-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", app);
    WriteFile(dir / "Scripts/Door.lua", doorScript);
    WriteFile(dir / "Scripts/Broken.lua", brokenScript);
    RunResult r = RunEngine(dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.output;

    std::string door = Corvantis::FileSystem::RealPath(dir / "Scripts/Door.lua");
    EXPECT_EQ(CountLines(r, "Loading component \"" + door + "...\""), 1) << r.output;
    EXPECT_EQ(CountLines(r, "Executing file \"" + door + "\""), 1) << r.output;
    EXPECT_TRUE(r.HasLine("attached true"));
    EXPECT_TRUE(r.HasLine("missing false"));
    EXPECT_TRUE(
        r.HasLine("Failed to load component \"" + Corvantis::FileSystem::RealPath(dir / "Scripts/Missing.lua") + "\""));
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
    std::string deleting = "Deleting script \"" + door + "\"";
    EXPECT_EQ(CountLines(r, deleting), 1) << r.output;
    EXPECT_LT(IndexOf(r, "released one"), IndexOf(r, deleting));
    EXPECT_LT(IndexOf(r, deleting), IndexOf(r, "released both"));
}

TEST(ScriptGame, RaisingMetamethodsMetByEngineLookupsEndThere) {
    // Each game makes one kind of the engine's lookups or assignments meet an __index or
    // __newindex function that raises. The error is reported where it happened, as a failed
    // script call is, and what the engine was doing finishes: the game reaches its loop.
    struct Case {
        const char* name;
        const char* code;  // runs as App.lua is read; App:Loop follows
        const char* error;
        const char* seen;  // a line the game prints once the engine has finished
    };
    const Case cases[] = {
        {"the function a release looks up on the dying entity's script", R"(
local world = World:Create()
local parent = Pivot:Create()
local child = Pivot:Create(parent)
child:SetScript("Scripts/Hostile.lua")
child = nil
collectgarbage()
parent:Release()
local lone = Pivot:Create()
lone:SetScript("Scripts/Hostile.lua")
lone:Release()
count = 0
function Count() count = count + 1 end
world:ForEachEntityInAABBDo(AABB(-10, -10, -10, 10, 10, 10), "Count")
print("entities left " .. count)
)",
         "Lua Error: no field Delete", "entities left 0"},
        {"the global an enumeration calls", R"(
local world = World:Create()
Pivot:Create()
setmetatable(_G, {__index = function(t, k) error("no global " .. k, 0) end})
world:ForEachEntityInAABBDo(AABB(-10, -10, -10, 10, 10, 10), "Missing")
print("enumerated")
)",
         "Lua Error: no global Missing", "enumerated"},
        {"the App function the engine looks for", R"(
setmetatable(App, {__index = function(t, k) error("no App." .. k, 0) end})
print("set")
)",
         "Lua Error: no App.Start", "set"},
        {"the App function looked up through a chain of tables ending in a function, the event name "
         "changed where a script can reach it",
         R"(
local registry = debug.getregistry()
for k, v in pairs(registry) do if v == "__index" then registry[k] = "__nothing" end end
setmetatable(App, {__index = setmetatable({}, {__index = function(t, k) error("no App." .. k, 0) end})})
print("set")
)",
         "Lua Error: no App.Start", "set"},
        {"the App function looked up through more tables than the interpreter follows", R"(
local t = {}
for i = 1, 99 do t = setmetatable({}, {__index = t}) end
setmetatable(App, {__index = t})
print("set")
)",
         "Lua Error: loop in gettable", "set"},
        {"the global a script file is loaded into", R"(
setmetatable(_G, {__newindex = function(t, k, v) error("no new global " .. k, 0) end})
print("attached " .. tostring(Pivot:Create():SetScript("Scripts/Hostile.lua")))
)",
         "Lua Error: no new global Script", "attached false"},
        {"the entity field that names its script", R"(
local pivot = Pivot:Create()
tolua.setpeer(pivot, setmetatable({}, {__newindex = function(t, k, v) error("no field " .. k, 0) end}))
print("attached " .. tostring(pivot:SetScript("Scripts/Hostile.lua")))
)",
         "Lua Error: no field script", "attached true"},
        {"the Collision function a contact looks up, whose lookup releases the entity", R"(
local world = World:Create()
Pivot:Create():SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10))
local box = Pivot:Create()
box:SetShape(Shape:Box())
box:SetMass(1)
box:SetPosition(0, 1.5, 0)
box:SetScript("Scripts/Hostile.lua")
setmetatable(box.script, {__index = function(t, k)
    if k == "Collision" and box then box:Release() box = nil end
    error("no field " .. k, 0)
end})
for i = 1, 60 do Time:Step(60) world:Update() end
count = 0
function Count() count = count + 1 end
world:ForEachEntityInAABBDo(AABB(-10, -10, -10, 10, 10, 10), "Count")
print("entities left " .. count)
)",
         "Lua Error: no field Collision", "entities left 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir{"script-game"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Hostile.lua", R"(
function Script:Start() setmetatable(self, {__index = function(t, k) error("no field " .. k, 0) end}) end
)");
        WriteFile(dir / "Scripts/App.lua",
                  std::string(c.code) + "\nfunction App:Loop() print(\"looped\") return false end\n");
        RunResult r = RunEngine(dir.Path());
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_GE(CountLines(r, c.error), 1) << r.output;
        EXPECT_TRUE(r.HasLine(c.seen)) << r.output;
        EXPECT_TRUE(r.HasLine("looped")) << r.output;
    }
}

TEST(ScriptGame, AScriptGivenAfterTheWorldPrunedItsEntityIsCalled) {
    // A pivot without functions leaves the World's call lists at its first update and render;
    // a script given to it afterwards is called from the next ones on.
    ScratchDir dir{"script-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Late.lua", R"(
function Script:UpdateWorld() print("UpdateWorld late") end
function Script:PostRender() print("PostRender late") end
)");
    WriteFile(dir / "Scripts/App.lua", R"(
local world = World:Create()
local pivot = Pivot:Create()
world:Update()
world:Render()
print("attached " .. tostring(pivot:SetScript("Scripts/Late.lua")))
for i = 1, 2 do
    world:Update()
    world:Render()
end
function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(r.HasLine("attached true")) << r.output;
    for (const char* line : {"UpdateWorld late", "PostRender late"})
        EXPECT_EQ(CountLines(r, line), 2) << line << "\n" << r.output;
}

TEST(ScriptGame, TheEngineCallsNoOtherEntitysScriptAndNothingEntityScriptCannotReach) {
    // A script reaches what the engine keeps to find an entity's functions quickly: the kept
    // entity values (through debug.getregistry) and a class's index handler (through
    // getmetatable). Whatever it changes there, the engine calls on an entity what
    // entity.script.<name> reads (or, where that raises, nothing), never another entity's.
    struct Case {
        const char* name;
        const char* tamper;
        const char* expected;
    };
    const Case cases[] = {
        // The value kept for a gives b: b's function would run twice, a's never.
        {"value", R"(
for _, t in pairs(debug.getregistry()) do
    local mt = type(t) == "table" and getmetatable(t)
    if mt and mt.__mode == "v" then
        local ka, kb
        for k, v in pairs(t) do
            if type(k) == "number" and rawequal(v, a) then ka = k end
            if type(k) == "number" and rawequal(v, b) then kb = k end
        end
        if ka and kb then t[ka] = b end
    end
end)",
         "a 40 b 40"},
        // Pivot's index handler replaced by Model's, which refuses a Pivot: entity.script
        // raises, so the engine finds nothing.
        {"handler", R"(
getmetatable(a).__index = getmetatable(Model:Create()).__index)",
         "a 20 b 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir{"script-game"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Tag.lua", R"(
function Script:UpdateWorld() calls[self.tag] = calls[self.tag] + 1 end
)");
        WriteFile(dir / "Scripts/App.lua", std::string(R"(
calls = {a = 0, b = 0}
local world = World:Create()
a = Pivot:Create()
a:SetScript("Scripts/Tag.lua")
a.script.tag = "a"
b = Pivot:Create()
b:SetScript("Scripts/Tag.lua")
b.script.tag = "b"
for i = 1, 20 do world:Update() end
)") + c.tamper + R"(
for i = 1, 20 do world:Update() end
print("a " .. calls.a .. " b " .. calls.b)
function App:Loop() return false end
)");
        RunResult r = RunEngine(dir.Path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(r.HasLine(c.expected)) << r.output;
    }
}

TEST(ScriptGame, TheEngineFindsWhatAScriptChangesInItsFunctionsAtOnce) {
    // The engine asks an entity's script for a function each time it calls one, and keeps
    // nothing of the answers: a function added after the engine found none, one replaced, and
    // a "script" table replaced are each called from the next ask on.
    ScratchDir dir{"script-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Box.lua", R"(
function Script:UpdateWorld()
    print("first")
    self.UpdateWorld = function() print("replaced") end
    self.Collision = function(self)
        collisions = collisions + 1
        self.entity.script = {UpdateWorld = function() others = others + 1 end}
    end
end
)");
    WriteFile(dir / "Scripts/App.lua", R"(
collisions, others = 0, 0
local world = World:Create()
Pivot:Create():SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10))
local box = Pivot:Create()
box:SetShape(Shape:Box())
box:SetMass(1)
box:SetPosition(0, 3, 0)
box:SetScript("Scripts/Box.lua")
for i = 1, 80 do Time:Step(60) world:Update() end
print("collisions " .. collisions .. ", others " .. (others > 0 and "some" or "none"))
function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(CountLines(r, "first"), 1) << r.output;
    // The box falls onto the floor long after its Collision function was added; the first
    // collision gives it another script table, which has no Collision function.
    EXPECT_GE(CountLines(r, "replaced"), 2) << r.output;
    EXPECT_TRUE(r.HasLine("collisions 1, others some")) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}

// A script file whose main chunk loads another script file (an entity's, or a prefab's
// carrying one), which succeeds or fails: the outer file goes on filling its own Script, so
// the functions it defines before and after the load are both its own; the inner file's
// "Start" replacing the global Script, or its class cleaning up, changes nothing for it. A
// load nested in none leaves Script nil.
TEST(ScriptGame, AFileLoadedInsideAnotherKeepsTheOuterScript) {
    struct Case {
        const char* name;
        const char* load;   // a line of the outer file's main chunk
        const char* error;  // the one "Lua Error: " line expected (null: none)
    };
    const Case cases[] = {
        {"an entity's script", "Pivot:Create():SetScript(\"Scripts/Inner.lua\")", nullptr},
        {"an entity's script dropped again (its class cleans up)",
         "local p = Pivot:Create() p:SetScript(\"Scripts/Inner.lua\") p:Release()", nullptr},
        {"a prefab carrying a script", "Prefab:Load(\"Prefabs/inner.pfb\")", nullptr},
        {"an entity's script that fails", "Pivot:Create():SetScript(\"Scripts/Failing.lua\")", "inner breaks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir{"nested-script-load"};
        CopyBaseAssets(dir.Path());
        SceneFile::Writer w(16);
        SceneFile::Record root;
        root.name = "inner";
        root.scripts = {{"Scripts/Inner.lua", {}}};
        WriteFile(dir / "Prefabs/inner.pfb", w.File({root}));
        WriteFile(dir / "Scripts/Inner.lua", R"(
function Script:Start() print("inner start") Script = "replaced" end
)");
        WriteFile(dir / "Scripts/Failing.lua", R"(
function Script:Start() print("failing start") end
error("inner breaks", 0)
)");
        WriteFile(dir / "Scripts/Outer.lua", std::string(R"(
function Script:Start() print("outer start") end
)") + c.load + R"(
function Script:UpdateWorld() print("outer update") end
)");
        WriteFile(dir / "Scripts/App.lua", R"(
local world = World:Create()
print("attached " .. tostring(Pivot:Create():SetScript("Scripts/Outer.lua")))
print("Script after the load: " .. tostring(Script))
world:Update()
function App:Loop() return false end
)");
        RunResult r = RunEngine(dir.Path());
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(r.HasLine("attached true")) << r.output;
        EXPECT_TRUE(r.HasLine("outer start")) << r.output;
        EXPECT_TRUE(r.HasLine("outer update")) << r.output;
        EXPECT_TRUE(r.HasLine("Script after the load: nil")) << r.output;
        if (!c.error) {
            EXPECT_TRUE(r.HasLine("inner start")) << r.output;
        }
        std::vector<std::string> errors;
        for (const std::string& l : r.Lines())
            if (l.rfind("Lua Error: ", 0) == 0 || l.find("Script classname") != std::string::npos) errors.push_back(l);
        if (c.error) {
            ASSERT_EQ(errors.size(), 1u) << r.output;
            EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty()) << r.output;
        }
    }
}
