/*
 * Pins how an Object lives and dies: reference counts, destroy hooks, copies, address texts, its
 * ties to the script host and its stream format. The hooks and the fake host functions append to
 * vectors in this file, and the tests read those to see what ran and in which order. The fixture
 * takes the script host away for each test and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreTestUtil.h"
#include "tests/support/PrintLines.h"
#include "core/Debug.h"
#include "core/Object.h"
#include "core/ScriptSeam.h"
#include "files/Bank.h"
#include "files/Stream.h"

using namespace Corvantis;

namespace {

// At namespace scope because the hooks are plain function pointers and cannot carry state. The
// entries point to objects being destroyed, so tests may compare them but not dereference them.
std::vector<Object*> destroyed;
void DestroyHookA(Object* o) { destroyed.push_back(o); }
void DestroyHookB(Object* o) { destroyed.push_back(o); }

// Reaches the protected state that no public operation sets.
struct Probe : Object {
    // Brings the count to 0 without deleting the object, which Release cannot do.
    void SetCount(int n) { refcount = n; }
    void MarkDeleted() { deleted = true; }
};

void* HookPtr(void (*f)(Object*)) { return reinterpret_cast<void*>(f); }

class ObjectTest : public ::testing::Test {
protected:
    // No script host while the test runs; the installed one is back for the tests after it.
    void SetUp() override {
        destroyed.clear();
        // The values go in by position, so their order must match the fields of the struct below.
        saved = {ScriptSeam::PushObject, ScriptSeam::UnbindObject, ScriptSeam::SetObjectTableEntry};
        ScriptSeam::PushObject = nullptr;
        ScriptSeam::UnbindObject = nullptr;
        ScriptSeam::SetObjectTableEntry = nullptr;
    }
    void TearDown() override {
        ScriptSeam::PushObject = saved.push;
        ScriptSeam::UnbindObject = saved.unbind;
        ScriptSeam::SetObjectTableEntry = saved.table;
    }
    struct {
        void (*push)(Object*, bool);
        void (*unbind)(Object*);
        void (*table)(Object*, bool);
    } saved;
};

TEST_F(ObjectTest, ReferenceCountsAndDeletionOnLastRelease) {
    Object* o = new Object;
    o->AddHook(DestroyHook, HookPtr(&DestroyHookA));
    EXPECT_EQ(o->GetRefCount(), 1);
    EXPECT_EQ(o->AddRef(), 2);
    EXPECT_EQ(o->AddRef(), 3);
    EXPECT_EQ(o->Release(), 2);
    EXPECT_EQ(o->Release(), 1);
    // Dropping from 3 to 1 must not destroy anything; the hook reports only once the count reaches
    // 0.
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(o->Release(), 0);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0], o);
}

TEST_F(ObjectTest, CountErrorAtZero) {
    for (bool addref : {true, false}) {
        Probe p;
        p.SetCount(0);
        CorvantisTest::PrintLines capture;
        try {
            if (addref)
                p.AddRef();
            else
                p.Release();
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error: Object reference count error.");
        }
        // The error is both printed and thrown, and the failed call leaves the count at 0.
        EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Error: Object reference count error."});
        EXPECT_EQ(p.GetRefCount(), 0);
        // Gives the Probe the count of a new object again before its destructor runs.
        p.SetCount(1);
    }
}

TEST_F(ObjectTest, DestroyHooksRunInOrderAndRemoveTakesFirstMatch) {
    {
        Object o;
        o.AddHook(DestroyHook, HookPtr(&DestroyHookA));
        o.AddHook(DestroyHook, HookPtr(&DestroyHookB));
        o.AddHook(DestroyHook, HookPtr(&DestroyHookA));
        o.AddHook(7, HookPtr(&DestroyHookA));  // another id: not called on destruction
        // The list is A, B, A. This takes the first A and the next line B, so one A is left to
        // report; the hook under id 7 stays silent.
        o.RemoveHook(DestroyHook, HookPtr(&DestroyHookA));
        o.RemoveHook(DestroyHook, HookPtr(&DestroyHookB));
    }
    EXPECT_EQ(destroyed.size(), 1u);
}

TEST_F(ObjectTest, HookTableLifecycle) {
    Object o;
    // The table is made by the first AddHook and freed when the last hook goes, so objects without
    // hooks carry only a null pointer.
    EXPECT_EQ(o.hooks, nullptr);
    o.RemoveHook(DestroyHook, HookPtr(&DestroyHookA));  // no table: nothing happens
    o.AddHook(3, HookPtr(&DestroyHookA));
    ASSERT_NE(o.hooks, nullptr);
    o.RemoveHook(3, HookPtr(&DestroyHookB));  // not there: table stays
    ASSERT_NE(o.hooks, nullptr);
    o.RemoveHook(3, HookPtr(&DestroyHookA));
    EXPECT_EQ(o.hooks, nullptr);
    o.AddHook(DestroyHook, HookPtr(&DestroyHookB));
    ASSERT_NE(o.hooks, nullptr);
    EXPECT_EQ(o.hooks->size(), 1u);
}

TEST_F(ObjectTest, CopiesNeverShareHooks) {
    Object* source = new Object;
    source->AddHook(DestroyHook, HookPtr(&DestroyHookA));
    source->SetUserData(source);
    // Raises the count to 2, so that the copy below shows whether it takes over the count or
    // starts at 1.
    source->AddRef();
    {
        Object copy(*source);
        EXPECT_EQ(copy.hooks, nullptr);
        EXPECT_EQ(copy.GetUserData(), source);
        EXPECT_EQ(copy.GetRefCount(), 2);
        Object assigned;
        assigned.AddHook(DestroyHook, HookPtr(&DestroyHookB));
        // Assignment leaves the target's own hooks in place and brings none from the source.
        assigned = *source;
        ASSERT_NE(assigned.hooks, nullptr);
        EXPECT_NE(assigned.hooks, source->hooks);
    }
    ASSERT_EQ(destroyed.size(), 1u);  // the assigned object's own hook
    // Two releases match the count of 2; only the second destroys the source and runs its hook.
    source->Release();
    source->Release();
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[1], source);
}

TEST_F(ObjectTest, AddressTexts) {
    struct Case {
        const void* p;
        const char* text;
    };
    // Addresses are padded to eight digits and grow beyond that when needed, so the last one keeps
    // all twelve.
    const Case cases[] = {
        {nullptr, "0x00000000"},
        {reinterpret_cast<const void*>(0x1f), "0x0000001f"},
        {reinterpret_cast<const void*>(0xdeadbeefUL), "0xdeadbeef"},
        {reinterpret_cast<const void*>(0x123456789abcUL), "0x123456789abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(Object::GetAddress(c.p), c.text);

    Object o;
    EXPECT_EQ(o.ToString(), Object::GetAddress(&o));
    EXPECT_EQ(o.GetClassName(), "Object");
    EXPECT_EQ(o.Debug(), "{}");
    EXPECT_EQ(o.GetClass(), 0);
    EXPECT_TRUE(o.IsValid());
    CorvantisTest::PrintLines capture;
    o.Print();
    // The printed line joins the class name and the text of ToString.
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Object: " + Object::GetAddress(&o)});
}

std::vector<std::string> seamcalls;
void FakePush(Object* o, bool own) {
    // The destructor unbinds only objects that have a script value, so the fake must set the flag
    // for the unbind call to come.
    o->SetHasScriptValue(true);
    seamcalls.push_back(std::string("push ") + (own ? "own" : "ref"));
}
void FakeUnbind(Object*) { seamcalls.push_back("unbind"); }
void FakeTable(Object*, bool on) { seamcalls.push_back(on ? "table on" : "table off"); }

TEST_F(ObjectTest, ScriptSeamCalls) {
    seamcalls.clear();
    ScriptSeam::PushObject = &FakePush;
    ScriptSeam::UnbindObject = &FakeUnbind;
    ScriptSeam::SetObjectTableEntry = &FakeTable;
    {
        Object plain;  // never met a script: no unbind
    }
    EXPECT_TRUE(seamcalls.empty());
    {
        Object o;
        o.Push(true);
        EXPECT_TRUE(o.HasScriptValue());
        o.SetObjectTableEntry(true);
        o.SetObjectTableEntry(true);  // unchanged: nothing happens
        EXPECT_TRUE(o.IsInObjectTable());
    }
    // The destructor leaves the table, then detaches the script value.
    EXPECT_EQ(seamcalls, (std::vector<std::string>{"push own", "table on", "table off", "unbind"}));
}

TEST_F(ObjectTest, ObjectTableWithoutScriptHost) {
    Object o;
    o.SetObjectTableEntry(false);  // already off: nothing happens
    CorvantisTest::PrintLines capture;
    // Turning the entry on needs the host function that SetUp removed, so this prints and throws.
    EXPECT_THROW(o.SetObjectTableEntry(true), std::runtime_error);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Error: Object table not found."});
    ScriptSeam::SetObjectTableEntry = &FakeTable;  // lets the destructor leave the table
}

// The exit codes tell the outcomes apart: 3 means an exception got out, 4 that Release returned,
// and 1 is the wanted exit. Destructors are noexcept by default, so a throw from one would end in
// std::terminate.
TEST(ObjectDeathTest, ErrorInsideDestructorExitsInsteadOfThrowing) {
    EXPECT_EXIT(
        {
            CoreTest::StdoutToStderr();
            Probe* p = new Probe;
            p->MarkDeleted();
            try {
                // The count falls from 1 to 0, and the destructor then finds the object already
                // marked as deleted.
                p->Release();
            } catch (...) {
                std::exit(3);
            }
            std::exit(4);
        },
        ::testing::ExitedWithCode(1), "Error: Object already deleted\\.");
}

}  // namespace

namespace {

TEST(ObjectStreamTest, ReadSkipsAForeignChunk) {
    Bank* bank = Bank::Create(0);
    BankStream* stream = BankStream::Create(bank, true);
    stream->WriteInt(7);
    // The length of the chunk in bytes: three ints of 4 bytes follow.
    stream->WriteInt(12);
    for (int i = 0; i < 3; ++i) stream->WriteInt(100 + i);
    stream->WriteInt(55);
    stream->Seek(0);
    Object o;
    o.ReadFromStream(stream);
    // The two header ints and the 12 bytes make 20, so the next read gets the 55 behind the chunk.
    EXPECT_EQ(stream->GetPos(), 20);
    EXPECT_EQ(stream->ReadInt(), 55);
    o.WriteToStream(stream);  // writes nothing
    // Six ints of 4 bytes were written at the start, and the size has not grown since.
    EXPECT_EQ(stream->GetSize(), 24);
    delete stream;
}

}  // namespace
