// Entity data and lifecycle: joining and leaving the World, the body, destruction of a
// hierarchy, the stream record and the serialized model file.
#include <cstring>
#include <stdexcept>

#include "core/System.h"
#include "files/Bank.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "scene/Pivot.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/ScriptTest.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

class EntityLifecycle : public SceneFixture {};

// Compares pointer values and dereferences neither side, so a caller may still ask about an entity
// that has already been destroyed, as the World test below does. An empty list gives false.
bool Listed(const EntityList& list, Entity* e) {
    for (Entity* m : list)
        if (m == e) return true;
    return false;
}

}  // namespace

// The physics driver is in place but no World is made, so the missing body comes from the missing
// World and not from a missing driver.
TEST_F(EntityLifecycle, WithoutWorldNoBodyNoListAndADeathThatTouchesNoWorld) {
    UsePhysics();
    Pivot* p = Pivot::Create();
    EXPECT_EQ(p->world, nullptr);
    EXPECT_EQ(p->body, nullptr);
    EXPECT_FALSE(p->updateworldlisted || p->updatephysicslisted || p->postrenderlisted);
    EXPECT_FALSE(p->octreequeued);
    // The child is not kept in a variable: the parent holds it, and the Release below must be able
    // to bring it down too.
    Pivot::Create(p);
    p->SetPosition(1, 2, 3);
    EXPECT_EQ(p->Release(), 0);  // takes the child with it
    // With no body ever made there is nothing to hand back, so the counter stays at 0 even though
    // two entities died.
    EXPECT_EQ(RecordingBody::released, 0);
}

// Joining is automatic: once a World exists, creating a Pivot gives it a body and enters it in the
// World's lists. Destruction has to undo each of these entries, or the World would be left with a
// dangling pointer.
TEST_F(EntityLifecycle, JoinsTheWorldWithABodyAndLeavesEverythingWhenDestroyed) {
    UsePhysics();
    World* w = MakeWorld();
    Pivot* a = Pivot::Create();
    Pivot* b = Pivot::Create();
    ASSERT_NE(a->body, nullptr);
    EXPECT_EQ(a->body->entity, a);
    EXPECT_EQ(a->body->collisiontype, 1);
    EXPECT_EQ(w->bodies.size(), 2u);
    EXPECT_EQ(w->CountEntities(), 2);
    EXPECT_EQ(w->GetEntity(0), b);  // newest first
    EXPECT_EQ(w->GetEntity(1), a);
    // An index equal to the count gives null instead of failing.
    EXPECT_EQ(w->GetEntity(2), nullptr);
    for (EntityList* list : {&w->updateworldlist, &w->updatephysicslist, &w->postrenderlist, &w->octreelist})
        EXPECT_TRUE(Listed(*list, a));

    // Without this call the check on changedlist below would prove nothing, because a might never
    // have been in that list.
    a->SetNavigationMode(true);  // queued on the changed list
    a->Release();
    // One release for a; the body of b is still the World's single remaining one.
    EXPECT_EQ(RecordingBody::released, 1);
    EXPECT_EQ(w->bodies.size(), 1u);
    EXPECT_EQ(w->CountEntities(), 1);
    // From here on a is a dangling pointer, used as an address to search for and never followed.
    for (EntityList* list : {&w->updateworldlist, &w->updatephysicslist, &w->postrenderlist, &w->octreelist,
                             &w->changedlist, &w->entities})
        EXPECT_FALSE(Listed(*list, a));
    b->Release();
}

// Losing the parent costs a child one reference. kept has two, from its parent and from AddRef, so
// it drops to 1 and lives; dropped has one and dies.
TEST_F(EntityLifecycle, AChildHeldElsewhereOutlivesItsParentAsARootInPlace) {
    MakeWorld();
    Pivot* parent = Pivot::Create();
    parent->SetPosition(10, 0, 0);
    // The turned and shifted parent makes the local position (0, 0, 5) differ from the world
    // position. Otherwise a child that wrongly kept its local values would pass unnoticed.
    parent->SetRotation(0, 90, 0);
    Pivot* kept = Pivot::Create(parent);
    kept->SetPosition(0, 0, 5);
    Pivot* dropped = Pivot::Create(parent);
    kept->AddRef();
    // Taken before the release, while the parent still contributes to the world matrix.
    Mat4 before = kept->GetMatrix(true);
    parent->Release();  // dropped dies with it
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_EQ(kept->GetRefCount(), 1);
    // For a root, local and world position are the same, so both must equal the old world
    // position: the local one was rewritten when the parent went.
    ExpectVec(kept->GetPosition(false), before.t.x, before.t.y, before.t.z);
    ExpectVec(kept->GetPosition(true), before.t.x, before.t.y, before.t.z);
    EXPECT_EQ(World::GetCurrent()->CountEntities(), 1);
    (void)dropped;
    kept->Release();
}

// The stream starts with the child count, followed by the children's records, each opening with
// its class id. The second half of the test overwrites the first two integers to forge a record
// with an unknown class.
TEST_F(EntityLifecycle, ChildrenReadBackReversedAndUnknownClassesFailTheRead) {
    MakeWorld();
    Pivot* root = Pivot::Create();
    Pivot* a = Pivot::Create(root);
    a->SetPosition(1, 0, 0);
    a->SetKeyValue("name", "a");
    Pivot* b = Pivot::Create(root);
    // Different positions and scales tell the two children apart after reading.
    b->SetPosition(2, 0, 0);
    b->SetScale(2);

    Bank* bank = Bank::Create();
    BankStream* stream = BankStream::Create(bank, true);
    root->WriteChildren(stream);
    stream->Seek(0);
    Pivot* copy = Pivot::Create();
    copy->ReadChildren(stream);
    ASSERT_EQ(copy->CountChildren(), 2);
    // Written newest first (b, a); each read child becomes child 0, so a comes first now.
    ExpectVec(copy->GetChild(0)->GetPosition(), 1, 0, 0);
    ExpectVec(copy->GetChild(1)->GetPosition(), 2, 0, 0);
    ExpectVec(copy->GetChild(1)->GetScale(), 2, 2, 2);
    EXPECT_EQ(copy->GetChild(0)->GetClass(), PivotClass);

    // A class the reader does not know: an error line and no entity.
    auto capture = std::make_unique<CorvantisTest::PrintLines>();
    stream->Seek(0);
    // Count 1 at byte 0 and class id 9 at byte 4. ReadEntity expects to start at the class id,
    // hence the seek to 4, while ReadChildren starts at the count, hence the later seek to 0.
    stream->WriteInt(1);
    stream->WriteInt(9);
    stream->Seek(4);
    EXPECT_EQ(ReadEntity(stream), nullptr);
    stream->Seek(0);
    copy->ReadChildren(stream);
    std::vector<std::string> lines = capture->Lines();
    capture.reset();
    // The failed read adds nothing and leaves the two earlier children in place.
    EXPECT_EQ(copy->CountChildren(), 2);
    // One line comes from the direct ReadEntity and one from ReadChildren.
    EXPECT_EQ(lines, (std::vector<std::string>{"Error: Invalid class id 9", "Error: Invalid class id 9"}));
    stream->Release();
    copy->Release();
    root->Release();
}

// No World is needed to save or to read back. The file is 100 bytes: 8 of header, the class id at
// byte 8 and an 88-byte record from byte 12.
TEST_F(EntityLifecycle, SaveWritesTheModelHeaderAndTheRecord) {
    CorvantisTest::ScratchDir dir("save");
    Pivot* p = Pivot::Create();
    p->SetPosition(1, 2, 3);
    ASSERT_TRUE(p->Save(dir / "p.mdl"));
    std::string bytes = CorvantisTest::ReadFile(dir / "p.mdl");
    ASSERT_EQ(bytes.size(), 4u + 4 + 4 + 88);
    // The explicit length is required: built from the literal alone, the string would end at the
    // first zero byte, after three characters.
    EXPECT_EQ(bytes.substr(0, 8), std::string("MDL\0\0\0\0\0", 8));
    EXPECT_EQ(bytes.substr(8, 4), std::string("\1\0\0\0", 4));
    float tx;
    // The record starts at byte 12 and the x position lies 48 bytes into it, so the float is read
    // from byte 60. The copy avoids reading a float through a char pointer.
    std::memcpy(&tx, bytes.data() + 12 + 48, 4);
    EXPECT_EQ(tx, 1.0f);

    Stream* in = FileSystem::ReadFile(dir / "p.mdl");
    ASSERT_NE(in, nullptr);
    // ReadEntity does not read the header, so the stream must be moved past its 8 bytes to the
    // class id first.
    in->Seek(8);
    Entity* back = ReadEntity(in);
    in->Release();
    ASSERT_NE(back, nullptr);
    ExpectVec(back->GetPosition(), 1, 2, 3);
    back->Release();

    // Save reports a missing folder by returning false; it neither creates the folder nor leaves a
    // file.
    EXPECT_FALSE(p->Save(dir / "missing/folder/p.mdl"));
    EXPECT_FALSE(CorvantisTest::FileExists(dir / "missing/folder/p.mdl"));
    p->Release();
}

// Unlike releasing the parent, this ignores extra references: the count goes from 3 to 1 although
// child was held. A pointer kept by AddRef is dangling afterwards.
TEST_F(EntityLifecycle, ReleaseChildrenDeletesTheWholeSubtree) {
    World* w = MakeWorld();
    Pivot* root = Pivot::Create();
    Pivot* child = Pivot::Create(root);
    Pivot::Create(child);
    child->AddRef();  // deleted all the same
    EXPECT_EQ(w->CountEntities(), 3);
    root->ReleaseChildren();
    EXPECT_EQ(root->CountChildren(), 0);
    EXPECT_EQ(w->CountEntities(), 1);
    root->Delete();
    EXPECT_EQ(w->CountEntities(), 0);
}

// Copy and Instance must agree on everything checked here, so both run through the same body. The
// source is left unchanged, which lets the second pass expect the same results.
TEST_F(EntityLifecycle, PivotCopiesAndInstancesCarryTheSettingsAndTheChildren) {
    MakeWorld();
    Pivot* source = Pivot::Create();
    source->SetPosition(1, 2, 3);
    source->SetKeyValue("name", "source");
    source->SetColor(1, 0, 0, 0.5f);
    source->SetMass(2);
    // New children go to the front, so the source lists b, then a. A copy takes them in that
    // order, and each pushes the previous one back, giving a, then b.
    Pivot* a = Pivot::Create(source);
    a->SetKeyValue("name", "a");
    Pivot* b = Pivot::Create(source);
    b->SetKeyValue("name", "b");
    for (bool copy : {true, false}) {
        Entity* e = copy ? source->Copy(true) : source->Instance(true);
        EXPECT_EQ(e->GetClass(), PivotClass);
        ExpectVec(e->GetPosition(), 1, 2, 3);
        EXPECT_EQ(e->GetKeyValue("name"), "source");
        EXPECT_EQ(e->GetColor().w, 0.5f);
        EXPECT_EQ(e->GetMass(), 2);
        ASSERT_EQ(e->CountChildren(), 2);
        // Copied in child order, each copy becoming child 0: reversed.
        EXPECT_EQ(e->GetChild(0)->GetKeyValue("name"), "a");
        EXPECT_EQ(e->GetChild(1)->GetKeyValue("name"), "b");
        Entity* flat = copy ? source->Copy(false) : source->Instance(false);
        EXPECT_EQ(flat->CountChildren(), 0);
        e->Release();
        flat->Release();
    }
    source->Release();
}

// The children are made as model, camera, pivot, stored newest first and written in that order, so
// reading reverses them back into the order of creation.
TEST_F(EntityLifecycle, ModelsAndCamerasReadBackThroughTheGraphicsDriver) {
    // Set up before the model and the camera are created, and destroyed after the releases at the
    // end of the test.
    SceneGraphics graphics;
    MakeWorld();
    Pivot* root = Pivot::Create();
    Model* box = Model::Box();
    box->SetParent(root);
    Camera* camera = Camera::Create(root);
    camera->SetPosition(0, 5, 0);
    Pivot::Create(root);

    BankStream* stream = BankStream::Create(Bank::Create(), true);
    root->WriteChildren(stream);
    stream->Seek(0);
    Pivot* copy = Pivot::Create();
    copy->ReadChildren(stream);
    ASSERT_EQ(copy->CountChildren(), 3);
    EXPECT_EQ(copy->GetChild(0)->GetClass(), ModelClass);
    EXPECT_EQ(copy->GetChild(1)->GetClass(), CameraClass);
    ExpectVec(copy->GetChild(1)->GetPosition(), 0, 5, 0);
    EXPECT_EQ(copy->GetChild(2)->GetClass(), PivotClass);
    // The read has to end exactly at the end of the stream: a class that reads fewer or more bytes
    // than it wrote would shift the start of the next record.
    EXPECT_EQ(stream->GetPos(), stream->GetSize());
    stream->Release();
    copy->Release();
    root->Release();
}
