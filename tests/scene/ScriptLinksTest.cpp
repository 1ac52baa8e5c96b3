// Entity script links, engine side: attaching scripts, the call protocol, script fields, hooks bringing
// pruned entities back, "Delete" and the debug text.
#include <regex>

#include "app/Component.h"
#include "app/Interpreter.h"
#include "core/GraphicsDriver.h"
#include "scene/Pivot.h"
#include "scene/World.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestGraphicsDriver.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;
using namespace SceneTest;
using CorvantisTest::WriteFile;

namespace {

// A fresh script state in a scratch game folder, no current World, and a graphics driver
// for the script components.
class ScriptLinksTest : public CorvantisTest::ScriptTest {
protected:
    // Owns what MakeWorld creates. TearDown deletes these, so a test releases its own entities but
    // leaves the World alone.
    std::vector<World*> worlds;

    void SetUp() override {
        ScriptTest::SetUp();
        // Made only when no driver is current, so one that is already there is reused instead of
        // being doubled.
        if (!GraphicsDriver::GetCurrent()) new CorvantisTest::TestGraphicsDriver;
        World::SetCurrent(nullptr);
        PhysicsDriver::SetCurrent(nullptr);
    }

    void TearDown() override {
        // The Worlds go while the base fixture is still up, because ScriptTest::TearDown comes
        // last.
        for (World* w : worlds) delete w;
        World::SetCurrent(nullptr);
        ScriptTest::TearDown();
    }

    // Tests call this before creating entities: they name no World, yet turn up in this one's
    // lists.
    World* MakeWorld() {
        worlds.push_back(World::Create());
        return worlds.back();
    }

    // Writes below the scratch folder but returns the path relative to it, which is the form
    // SetScript is given.
    std::string Script(const std::string& path, const std::string& code) {
        WriteFile(dir / path, code);
        return path;
    }

    // Counts lines, not occurrences, over all output collected so far in the test. Expected totals
    // therefore add up: a second error later in the same test is checked as 2, not 1.
    int Count(const std::string& part) const {
        int n = 0;
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) ++n;
        return n;
    }

    bool Listed(const EntityList& list, Entity* e) { return std::find(list.begin(), list.end(), e) != list.end(); }
};

// A global, because the hook is passed as a bare function pointer and has nowhere else to keep its
// count.
int hooked = 0;
void UpdateHook(Entity*) { ++hooked; }

}  // namespace

TEST_F(ScriptLinksTest, WithoutAScriptNothingIsCalled) {
    Pivot* p = Pivot::Create();
    // Taken before the calls so that the later comparison shows they left the interpreter stack
    // balanced, even the setter, which has no script table to write to.
    int top = Interpreter::GetStackSize();
    EXPECT_FALSE(p->CallFunction("Start"));
    EXPECT_FALSE(p->CallCollisionFunction("Collision", p, Vec3(0, 0, 0), Vec3(0, 1, 0), 1));
    EXPECT_FALSE(p->HasScriptFunction("Start"));
    EXPECT_EQ(p->GetScriptString("a"), "");
    EXPECT_EQ(p->GetScriptNumber("a"), 0);
    EXPECT_EQ(p->GetScriptObject("a"), nullptr);
    p->SetScriptString("a", "b");
    EXPECT_EQ(Interpreter::GetStackSize(), top);
    EXPECT_FALSE(p->SetScript("Scripts/Missing.lua"));
    EXPECT_EQ(p->GetComponent("x"), nullptr);
    EXPECT_TRUE(HasLineContaining("Failed to load component"));
    p->Release();
}

TEST_F(ScriptLinksTest, SetScriptLinksInstanceAndEntity) {
    World* w = MakeWorld();
    // Hit joins one part of each argument into a single string, so one comparison checks them all.
    // Start stores self in a global to let the test compare it with p.script.
    std::string path = Script("Scripts/Door.lua",
                              "Script.health = 10\n"
                              "function Script:Start() starts = (starts or 0) + 1; started = self end\n"
                              "function Script:Hit(other, position, normal, speed)\n"
                              "  hit = tostring(other == self.entity) .. position.x .. normal.y .. speed\n"
                              "end\n");
    Pivot* p = Pivot::Create();
    ASSERT_TRUE(p->SetScript(path));
    // The name does not select anything here: "anything" and, below, 'x' both give the entity's
    // one script component.
    Component* component = p->GetComponent("anything");
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->entity, p);
    // SetGlobal names the value just pushed, which lets the Lua expressions below refer to the
    // entity as p.
    Interpreter::PushObject(p);
    Interpreter::SetGlobal("p");
    const CorvantisTest::EvalCase cases[] = {
        {"starts", "1"},
        {"started == p.script", "true"},
        {"p.script.entity == p", "true"},
        {"p.script.component == p:GetComponent('x')", "true"},
        {"p.script.health", "10"},
    };
    ExpectValues(cases);

    // Fields of the script table.
    p->SetScriptString("name", "door");
    // 2.5 has an exact float form, so it can be compared for equality after the trip through Lua.
    p->SetScriptNumber("speed", 2.5f);
    p->SetScriptObject("other", p);
    EXPECT_EQ(p->GetScriptString("name"), "door");
    EXPECT_EQ(p->GetScriptString("speed"), "");  // a number is not a string
    EXPECT_EQ(p->GetScriptNumber("speed"), 2.5f);
    // Reads do not convert between types: the string "door" gives 0 as a number and null as an
    // object.
    EXPECT_EQ(p->GetScriptNumber("name"), 0);
    EXPECT_EQ(p->GetScriptObject("other"), p);
    EXPECT_EQ(p->GetScriptObject("name"), nullptr);
    p->SetScriptObject("other", nullptr);
    EXPECT_EQ(Eval("p.script.other"), "nil");

    // A per-entity copy of the class table.
    component->base->Attach(p);
    EXPECT_EQ(Eval("entityscripttable[p].health"), "10");
    // The copy has its own table but shares the functions of the class table, found in the global
    // door for Door.lua.
    EXPECT_EQ(Eval("entityscripttable[p].Start == door.Start"), "true");

    EXPECT_TRUE(p->CallCollisionFunction("Hit", p, Vec3(3, 0, 0), Vec3(0, 4, 0), 5));
    // "true" from the entity comparison, then 3 from position.x, 4 from normal.y and 5 from speed.
    // Different digits would expose swapped arguments or components.
    EXPECT_EQ(Eval("hit"), "true345");

    // Start false calls nothing.
    EXPECT_TRUE(p->SetScript(path, false));
    // starts is a global, so it outlives the replaced component; a second Start would have made it
    // 2.
    EXPECT_EQ(Eval("starts"), "1");
    // A failed load leaves no component.
    EXPECT_FALSE(p->SetScript("Scripts/Missing.lua"));
    EXPECT_EQ(p->GetComponent(""), nullptr);
    // Each SetScript released the component before loading: the script was unloaded twice.
    EXPECT_EQ(Count("Deleting script"), 2);
    p->Release();
    (void)w;
}

TEST_F(ScriptLinksTest, UpdateListsFollowFunctionsAndHooks) {
    World* w = MakeWorld();
    std::string failing = Script("Scripts/Failing.lua", "function Script:UpdateWorld() error('broken') end\n");
    std::string counting =
        Script("Scripts/Counting.lua", "function Script:UpdateWorld() updates = (updates or 0) + 1 end\n");
    Pivot* a = Pivot::Create();
    Pivot* b = Pivot::Create();
    ASSERT_TRUE(a->SetScript(failing));
    ASSERT_TRUE(b->SetScript(counting));
    // The first pass calls both scripts. The one that raises an error costs its entity the place
    // in the list, while the other entity stays and has counted 1.
    w->Update();
    EXPECT_EQ(Count("Lua Error: "), 1);
    EXPECT_FALSE(Listed(w->updateworldlist, a));
    EXPECT_TRUE(Listed(w->updateworldlist, b));
    // The script value of an entity no script variable holds stays alive with its "script".
    Run("collectgarbage()");
    w->Update();
    w->Update();
    // One update before the collection and two after it. A collected script table would have
    // stopped the count at 1.
    EXPECT_EQ(Eval("updates"), "3");

    // Hook 9 does not bring a pruned entity back; hook 2 does; so does a new script.
    a->AddHook(PostRenderHook, reinterpret_cast<void*>(&UpdateHook));
    EXPECT_FALSE(Listed(w->updateworldlist, a));
    a->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&UpdateHook));
    EXPECT_TRUE(Listed(w->updateworldlist, a));
    // Reset so that only the next Update is counted, whatever ran earlier in the process.
    hooked = 0;
    w->Update();
    EXPECT_EQ(hooked, 1);
    EXPECT_TRUE(Listed(w->updateworldlist, a));  // hooked: stays despite the error
    // The hook put the entity back in the list, so its broken script is called again too and logs
    // a second error. The two updates while it was pruned logged none.
    EXPECT_EQ(Count("Lua Error: "), 2);

    Pivot* c = Pivot::Create();
    w->Update();
    // With neither a script nor a hook, the entity is dropped by the first update after its
    // creation.
    EXPECT_FALSE(Listed(w->updateworldlist, c));
    // Passing false only skips Start; the entity still returns to the list because the script has
    // UpdateWorld.
    ASSERT_TRUE(c->SetScript(counting, false));
    EXPECT_TRUE(Listed(w->updateworldlist, c));
    a->Release();
    b->Release();
    c->Release();
}

TEST_F(ScriptLinksTest, DrawingScriptsMakeAnEntityRenderableOnce) {
    MakeWorld();
    std::string draws = Script("Scripts/Draws.lua", "function Script:Draw() end\n");
    std::string each = Script("Scripts/Each.lua", "function Script:DrawEach() end\n");
    std::string plain = Script("Scripts/Plain.lua", "Script.x = 1\n");
    Pivot* parent = Pivot::Create();
    Pivot* p = Pivot::Create(parent);
    ASSERT_TRUE(p->SetScript(plain));
    EXPECT_EQ(p->renderablecount, 0);
    ASSERT_TRUE(p->SetScript(draws));
    EXPECT_EQ(p->renderablecount, 1);
    // The count also goes up the hierarchy, so a parent knows that something below it draws.
    EXPECT_EQ(parent->renderablecount, 1);
    ASSERT_TRUE(p->SetScript(each));
    // Replacing one drawing script with another must leave the count at 1; adding again on each
    // SetScript would give 2.
    EXPECT_EQ(p->renderablecount, 1);
    // Takes the child with it, so p needs no release of its own.
    parent->Release();
}

TEST_F(ScriptLinksTest, DeleteRunsOnceWithTheEntityWhole) {
    MakeWorld();
    std::string path = Script("Scripts/Mortal.lua",
                              "function Script:Delete()\n"
                              "  deletes = (deletes or 0) + 1\n"
                              "  seen = tostring(self.entity:GetParent() ~= nil) .. tostring(self.entity.world ~= nil)"
                              "    .. self.entity:GetClassName()\n"
                              "end\n");
    Pivot* parent = Pivot::Create();
    Pivot* child = Pivot::Create(parent);
    Pivot* other = Pivot::Create(parent);
    ASSERT_TRUE(child->SetScript(path));
    ASSERT_TRUE(other->SetScript(path));
    child->Release();  // the parent still holds it as a child... it goes with the parent
    // "Delete" has already run when Release returns, with the parent still alive.
    EXPECT_EQ(Eval("deletes"), "1");
    // "true" for the parent, "true" for the World, then the class name: the entity had not yet
    // been unlinked from either when its script ran.
    EXPECT_EQ(Eval("seen"), "truetruePivot");
    parent->ReleaseChildren();
    // Only the second child was left to release, so the total goes from 1 to 2. A repeated call
    // for the first child would show here as 3.
    EXPECT_EQ(Eval("deletes"), "2");
    parent->Release();
    EXPECT_EQ(Eval("deletes"), "2");
}

TEST_F(ScriptLinksTest, DebugTextListsTheChildren) {
    Pivot* p = Pivot::Create();
    Pivot* a = Pivot::Create(p);
    Pivot* b = Pivot::Create(p);
    std::string text = p->Debug();
    // The child created last comes first, so b has index 0 and a has index 1.
    std::string expected =
        ",parent=0x00000000,kids={[0]=" + Object::GetAddress(b) + ",[1]=" + Object::GetAddress(a) + "}}";
    // Guards the subtraction below: sizes are unsigned, so a shorter text would wrap to a huge
    // offset and make substr throw.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("{0xhexaddress=" + Object::GetAddress(p), 0), 0u);
    p->Release();
}
