// Script components: loading through the graphics driver's cache, instance tables, property
// comments, clean-up, and the connections between components with their arguments.
#include <gtest/gtest.h>

#include <string>

#include "app/Component.h"
#include "app/Interpreter.h"
#include "core/GraphicsDriver.h"
#include "core/String.h"
#include "files/FileSystem.h"
#include "script_api/Script.h"
#include "tests/support/TestGraphicsDriver.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;
using CorvantisTest::WriteFile;

namespace {

class ComponentTest : public CorvantisTest::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The classes go in the graphics driver's cache; any back end will do.
        if (!GraphicsDriver::GetCurrent()) new CorvantisTest::TestGraphicsDriver;
    }

    // Writes a script under the game folder and answers its path there.
    std::string Script(const std::string& path, const std::string& code) {
        WriteFile(dir / path, code);
        return path;
    }

    std::string Real(const std::string& path) { return FileSystem::RealPath(path); }

    int Count(const std::string& part) const {
        int n = 0;
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) ++n;
        return n;
    }

    // Runs code with the component bound to the global `c`.
    bool RunWith(Component* component, const std::string& name, const std::string& code) {
        Interpreter::PushObject(component);
        Interpreter::SetGlobal(name);
        return Run(code);
    }
};

const char* const doorScript =
    "Script.health=100 --int Health\n"
    "Script.speed = 2.5 -- float Speed\n"
    "Script.label=\"a=b\" --string Label\n"
    "Script.bare = 1 -- \n"
    "-- Script.note=1 --int not code\n"
    "Script.items = {}\n"
    "function Script:Cleanup() cleanedup = (cleanedup or 0) + 1; cleanself = self end\n";

}  // namespace

TEST_F(ComponentTest, InstancesShareOneLoadAndTheirTables) {
    std::string path = Script("Scripts/Door.lua", doorScript);
    Component* a = Component::Load(path);
    Component* b = Component::Load("scripts/DOOR.lua");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->base, b->base);
    EXPECT_EQ(Count("Loading component \"" + Real(path) + "...\""), 1);
    EXPECT_EQ(Count("Executing file"), 1);
    EXPECT_EQ(a->base->path, String::Lower(Real(path)));
    EXPECT_EQ(a->base->GetClassName(), "ComponentBase");
    EXPECT_EQ(a->base->Copy(), nullptr);

    RunWith(a, "a", "ia = componenttable[a]");
    RunWith(b, "b", "ib = componenttable[b]");
    EXPECT_TRUE(Run("ia.health = 5; table.insert(ia.items, 1)"));
    const CorvantisTest::EvalCase cases[] = {
        {"ib.health", "100"},          {"#ib.items", "1"},
        {"ia.component == a", "true"}, {"ia.Cleanup == door.Cleanup", "true"},
        {"type(door)", "table"},       {"Script", "nil"},
    };
    ExpectValues(cases);

    // Property comments: int and float recorded, "=" in the value, an empty value and a
    // line that is not an assignment of Script record nothing.
    EXPECT_EQ(a->base->propertytypes, (std::map<std::string, std::string>{{"health", "int"}, {"speed", "float"}}));

    a->Release();
    EXPECT_EQ(Count("Deleting script"), 0);
    EXPECT_EQ(Eval("cleanedup"), "nil");
    b->Release();
    // Named as the folder spells the file, whatever spelling loaded it.
    EXPECT_EQ(Count("Deleting script \"" + Real(path) + "\""), 1);
    ExpectValues(std::vector<CorvantisTest::EvalCase>{
        {"cleanedup", "1"}, {"cleanself == Script", "true"}, {"door", "nil"}, {"cleanself.health", "100"}});
    // The instance tables left componenttable with their components.
    EXPECT_EQ(Eval("next(componenttable)"), "nil");

    // A new load runs the file again.
    Component* c = Component::Load(path);
    ASSERT_TRUE(c);
    EXPECT_EQ(Count("Executing file"), 2);
    c->Release();
}

// Without a graphics driver the classes keep a cache of their own: a file still runs once for
// all its instances, also when a graphics driver comes meanwhile.
TEST_F(ComponentTest, WithoutAGraphicsDriverAClassStillLoadsOnce) {
    GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
    auto factory = DriverFactory<GraphicsDriver>::Get();
    DriverFactory<GraphicsDriver>::Set(nullptr);
    GraphicsDriver::SetCurrent(nullptr);
    std::string path = Script("Scripts/Door.lua", doorScript);
    Component* a = Component::Load(path);
    Component* b = Component::Load("scripts/DOOR.lua");
    GraphicsDriver::SetCurrent(graphics);
    DriverFactory<GraphicsDriver>::Set(factory);
    Component* c = Component::Load(path);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->base, b->base);
    EXPECT_EQ(a->base, c->base);
    EXPECT_NE(a->base->driver, graphics);
    EXPECT_EQ(Count("Executing file"), 1);
    EXPECT_EQ(graphics->FindAsset(path), nullptr);
    for (Component* each : {a, b, c}) each->Release();
    EXPECT_EQ(Count("Deleting script"), 1);
    // Once it is gone, the next load goes to the graphics driver's cache.
    Component* d = Component::Load(path);
    ASSERT_TRUE(d);
    EXPECT_EQ(Count("Executing file"), 2);
    EXPECT_EQ(d->base->driver, graphics);
    d->Release();
}

TEST_F(ComponentTest, FailedLoads) {
    EXPECT_EQ(Component::Load("Scripts/Missing.lua"), nullptr);
    EXPECT_TRUE(HasLine("Failed to load component \"" + Real("Scripts/Missing.lua") + "\""));
    EXPECT_EQ(Count("Deleting script"), 0);

    Script("Scripts/Broken.lua", "Script.x = \n");
    EXPECT_EQ(Component::Load("Scripts/Broken.lua"), nullptr);
    EXPECT_TRUE(HasLineContaining("Lua Error: "));
    EXPECT_TRUE(HasLine("Failed to load component \"" + Real("Scripts/Broken.lua") + "\""));
    // Nothing stays in the cache: the next load tries again.
    lines.clear();
    EXPECT_EQ(Component::Load("Scripts/Broken.lua"), nullptr);
    EXPECT_EQ(Count("Executing file"), 1);
}

TEST_F(ComponentTest, SetValueStoresEachKind) {
    Component* c = Component::Load(Script("Scripts/Values.lua", "Script.a = 1\n"));
    ASSERT_TRUE(c);
    Vec3* owned = new Vec3(1, 2, 3);
    c->SetValue("i", 16777217);
    c->SetValue("f", 2.5f);
    c->SetValue("s", "text");
    c->SetValue("b", true);
    c->SetValue("v", owned, true);
    c->SetValue("o", Object());
    c->SetValue("n", static_cast<Object*>(nullptr), false);
    RunWith(c, "c", "t = componenttable[c]");
    const CorvantisTest::EvalCase cases[] = {
        {"t.i", "16777216"},
        {"t.f", "2.5"},
        {"t.s", "text"},
        {"t.b", "true"},
        {"t.v.y", "2"},
        {"t.n", "nil"},
        {"t.o:GetClassName()", "Object"},
        {"t.a", "1"},
    };
    ExpectValues(cases);
    c->Release();
}

TEST_F(ComponentTest, SameNamedScriptsInTwoFoldersKeepTheirOwnClasses) {
    Component* a = Component::Load(Script("A/Thing.lua", "Script.from = 'a'\n"));
    Component* b = Component::Load(Script("B/Thing.lua", "Script.from = 'b'\n"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Eval("thing.from"), "b");
    // The second file's base goes; the first still makes instances of its own class.
    b->Release();
    EXPECT_EQ(Eval("thing"), "nil");
    Component* a2 = Component::Load("A/Thing.lua");
    ASSERT_TRUE(a2);
    RunWith(a2, "a2", "");
    EXPECT_EQ(Eval("componenttable[a2].from"), "a");
    a->Release();
    a2->Release();

    // The other way round: the first base going leaves the second file's global alone.
    a = Component::Load("A/Thing.lua");
    b = Component::Load("B/Thing.lua");
    a->Release();
    EXPECT_EQ(Eval("thing.from"), "b");
    b->Release();
    EXPECT_EQ(Eval("thing"), "nil");
}

TEST_F(ComponentTest, OutputsCallTheirTargetsInOrderWithArguments) {
    std::string path = Script("Scripts/Node.lua",
                              "function Script:Hit(a, b, c) calls = (calls or '') .. self.name .. '(' .. "
                              "tostring(a) .. ',' .. tostring(b) .. ',' .. tostring(c) .. ')' end\n"
                              "function Script:Two() return 'first', 'second' end\n"
                              "function Script:None() end\n"
                              "function Script:Fail() error('argument failed') end\n");
    Component* source = Component::Load(path);
    Component* x = Component::Load(path);
    Component* y = Component::Load(path);
    RunWith(source, "s", "componenttable[s].name = 's'");
    RunWith(x, "x", "componenttable[x].name = 'x'");
    RunWith(y, "y", "componenttable[y].name = 'y'");

    Connection* first = source->AddConnection("Open", x, "Hit");
    Connection* second = source->AddConnection("Open", y, "Hit");
    source->AddConnection("Close", x, "Hit");
    source->AddConnection("Open", x, "Missing");
    first->SetArgument(source, "Two", 2);
    second->SetArgument(source, "None", 0);
    second->SetArgument(source, "Nope", 1);
    second->SetArgument(nullptr, "", 2);
    EXPECT_EQ(first->arguments.size(), 3u);

    lines.clear();
    source->CallOutputs("Open");
    EXPECT_EQ(Eval("calls"), "x(nil,nil,first)y(nil,nil,nil)");
    EXPECT_TRUE(HasLine("Warning: Componentis missing function \"Nope\"."));
    int top = Interpreter::GetStackSize();
    source->CallOutputs("open");  // names are case-sensitive
    source->CallOutputs("Nothing");
    EXPECT_EQ(Eval("calls"), "x(nil,nil,first)y(nil,nil,nil)");
    EXPECT_EQ(Interpreter::GetStackSize(), top);

    // A failing argument passes its error message and the call still happens.
    first->SetArgument(source, "Fail", 0);
    Run("calls = ''");
    source->CallOutputs("Open");
    EXPECT_NE(Eval("calls").find("argument failed"), std::string::npos) << Eval("calls");
    EXPECT_TRUE(HasLineContaining("Lua Error: "));

    // Destroying the target leaves the source's other connections in order; an argument
    // that named a destroyed component gives nil.
    Connection* third = source->AddConnection("Open", y, "Hit");
    third->SetArgument(x, "Two", 0);
    x->Release();
    EXPECT_EQ(source->outputs.size(), 2u);
    EXPECT_EQ(source->outputs.front(), second);
    EXPECT_EQ(third->arguments[0].component, nullptr);
    Run("calls = ''");
    source->CallOutputs("Open");
    EXPECT_EQ(Eval("calls"), "y(nil,nil,nil)y(nil,nil,nil)");

    // Destroying the source leaves the target without inputs.
    EXPECT_EQ(y->inputs.size(), 2u);
    source->Release();
    EXPECT_TRUE(y->inputs.empty());
    y->Release();
}

TEST_F(ComponentTest, ScriptsMayDestroyComponentsWhileOutputsRun) {
    std::string path = Script("Scripts/Killer.lua",
                              "function Script:Die() hits = (hits or 0) + 1; self.component:Release() end\n"
                              "function Script:KillSource()\n"
                              "  hits = (hits or 0) + 1\n"
                              "  if not killed then killed = true; src:Release() end\n"
                              "end\n");
    Component* source = Component::Load(path);
    Component* a = Component::Load(path);
    Component* b = Component::Load(path);
    // The scripts release source and a: theirs are the references the scripts hold.
    Script::AddScriptReference(source);
    Script::AddScriptReference(a);
    // a dies in its own call: its second connection is skipped; b's still runs.
    source->AddConnection("Go", a, "Die");
    source->AddConnection("Go", a, "Die");
    source->AddConnection("Go", b, "KillSource");
    source->AddConnection("Go", b, "KillSource");
    RunWith(source, "src", "");
    source->CallOutputs("Go");
    // a once, then b twice: the source stays alive until its walk ends.
    EXPECT_EQ(Eval("hits"), "3");
    EXPECT_TRUE(b->inputs.empty());
    b->Release();
}

TEST_F(ComponentTest, ScriptCallOutputsReturnsTheName) {
    std::string path = Script("Scripts/Caller.lua", "function Script:Ping() pinged = true end\n");
    Component* source = Component::Load(path);
    Component* target = Component::Load(path);
    source->AddConnection("Ping", target, "Ping");
    RunWith(source, "c", "");
    EXPECT_EQ(Eval("c:CallOutputs('Ping')"), "Ping");
    EXPECT_EQ(Eval("pinged"), "true");
    const CorvantisTest::ErrorCase errors[] = {{"c:CallOutputs()", "CallOutputs"},
                                               {"Component.CallOutputs(nil, 'x')", "invalid 'self'"}};
    ExpectErrors(errors);
    source->Release();
    target->Release();
}
