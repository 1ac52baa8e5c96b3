// Models: the primitive builders, surfaces, copies and instances, picking and loading.
#include <stdexcept>

#include "core/System.h"
#include "files/Bank.h"
#include "files/Stream.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "scene/Model.h"
#include "scene/PickInfo.h"
#include "scene/Pivot.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestPhysicsDriver.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

// Checks Model against a graphics driver supplied by the fixture: building primitives, sharing or
// copying surfaces, merging child geometry, keeping bounding boxes, picking polygons, and passing
// through files and streams. Surface counts and vertex counts serve as the evidence that geometry
// was built, shared or moved correctly. The graphics member has to exist before a model is made,
// since the factories return null without a driver. Objects are reference counted, so each test
// releases what it created, and a parent's release takes its children along.
class ModelTest : public SceneFixture {
protected:
    SceneGraphics graphics;
};

// Both helpers look at surface 0 only, which is enough for the single-surface primitives; on a
// model without surfaces GetSurface throws.
int Triangles(Model* m) { return m->GetSurface(0)->CountTriangles(); }
int Vertices(Model* m) { return m->GetSurface(0)->CountVertices(); }

}  // namespace

TEST_F(ModelTest, PrimitiveCountsAndBounds) {
    struct Case {
        const char* name;
        Model* model;
        int vertices, triangles;
        Vec3 max;
    } cases[] = {
        {"Box()", Model::Box(), 24, 12, Vec3(0.5f, 0.5f, 0.5f)},
        {"Box(2)", Model::Box(2.0f), 24, 12, Vec3(1, 1, 1)},
        {"Box(1, 2, 3)", Model::Box(1, 2, 3), 24, 12, Vec3(0.5f, 1, 1.5f)},
        {"Sphere(2)", Model::Sphere(2), 16, 8, Vec3(0.5f, 0.5f, 0.5f)},
        {"Sphere()", Model::Sphere(), 1984, 960, Vec3(0.5f, 0.5f, 0.5f)},
        {"Cone()", Model::Cone(), 51, 32, Vec3(0.5f, 0.5f, 0.5f)},
        {"Cylinder()", Model::Cylinder(), 64, 62, Vec3(0.5f, 0.5f, 0.5f)},
    };
    // The table has already built every model, so each pass releases its own. Testing min as the
    // negated max also proves that the shapes are centred: Box(1, 2, 3) spans -0.5 to 0.5, -1 to 1
    // and -1.5 to 1.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.model, nullptr);
        EXPECT_EQ(c.model->CountSurfaces(), 1);
        EXPECT_EQ(Vertices(c.model), c.vertices);
        EXPECT_EQ(Triangles(c.model), c.triangles);
        ExpectVec(c.model->localaabb.max, c.max.x, c.max.y, c.max.z, 1e-3f);
        ExpectVec(c.model->localaabb.min, -c.max.x, -c.max.y, -c.max.z, 1e-3f);
        c.model->Release();
    }
    // Too few segments give null instead of a degenerate mesh; Sphere(2) in the table is still
    // accepted.
    EXPECT_EQ(Model::Sphere(1), nullptr);
    EXPECT_EQ(Model::Cone(2), nullptr);
    EXPECT_EQ(Model::Cylinder(2), nullptr);
}

TEST_F(ModelTest, BoxFacesAreWoundOutward) {
    Model* box = Model::Box();
    Surface* s = box->GetSurface(0);
    for (int t = 0; t < s->CountTriangles(); ++t) {
        Vec3 a = s->GetVertexPosition(s->GetTriangleVertex(t, 0));
        Vec3 b = s->GetVertexPosition(s->GetTriangleVertex(t, 1));
        Vec3 c = s->GetVertexPosition(s->GetTriangleVertex(t, 2));
        // The box is centred on the origin, so a triangle's centre points out of its face. On the
        // face at z = 0.5 the edge cross product has length 1, and the dot product is 0.5 if wound
        // outward, -0.5 if reversed.
        Vec3 n = (b - a).Cross(c - a);
        Vec3 centre = (a + b + c) * (1.0f / 3);
        EXPECT_GT(n.Dot(centre), 0) << "triangle " << t;
        EXPECT_GT(s->GetVertexNormal(s->GetTriangleVertex(t, 0)).Dot(n), 0) << "triangle " << t;
    }
    box->Release();
}

TEST_F(ModelTest, NewModelDefaultsAndTheWorldsList) {
    World* w = MakeWorld();
    Model* m = Model::Create();
    EXPECT_EQ(m->GetClass(), ModelClass);
    EXPECT_EQ(m->GetClassName(), "Model");
    // The unary plus hands EXPECT_EQ, which binds its arguments by reference, a temporary integer
    // instead of the member itself.
    EXPECT_EQ(m->GetPickMode(), +Entity::PolygonPick);
    EXPECT_EQ(m->GetCollisionType(), 1);
    EXPECT_EQ(m->GetShadowMode(), 1);
    EXPECT_EQ(m->renderablecount, 1);
    EXPECT_TRUE(m->lightingmode);
    ASSERT_EQ(w->models.size(), 1u);
    m->Release();
    EXPECT_TRUE(w->models.empty());
}

TEST_F(ModelTest, InstancesShareSurfacesCopiesDoNot) {
    Model* box = Model::Box();
    // This child makes the flag visible: Instance(true) brings children along, Copy(false) leaves
    // them out.
    Pivot::Create(box);
    Surface* s = box->GetSurface(0);
    Model* instance = static_cast<Model*>(box->Instance(true));
    Model* copy = static_cast<Model*>(box->Copy(false));
    EXPECT_EQ(instance->GetSurface(0), s);
    // One reference belongs to the box and one to the instance; the local pointer s adds none, and
    // the copy has a surface of its own.
    EXPECT_EQ(s->GetRefCount(), 2);
    EXPECT_EQ(instance->CountChildren(), 1);
    EXPECT_NE(copy->GetSurface(0), s);
    EXPECT_EQ(copy->GetSurface(0)->CountVertices(), 24);
    EXPECT_EQ(copy->CountChildren(), 0);
    instance->Release();
    EXPECT_EQ(s->GetRefCount(), 1);
    copy->Release();
    box->Release();
}

TEST_F(ModelTest, SurfacesByIndexAndMaterial) {
    Model* m = Model::Create();
    Surface* s = m->AddSurface();
    EXPECT_EQ(m->GetSurface(0), s);
    EXPECT_EQ(m->FindSurface(nullptr), s);
    // With one surface only index 0 is valid, so these try below the range, just past it and well
    // past it.
    for (int index : {-1, 1, 5}) {
        PrintLines capture;
        EXPECT_THROW(m->GetSurface(index), std::runtime_error);
        EXPECT_TRUE(capture.Has("Error: Surface index out of range."));
    }
    m->Release();
}

TEST_F(ModelTest, ReleasingChildrenMergesTheModelsBelowByMaterial) {
    Model* root = Model::Box();
    root->SetPosition(10, 0, 0);
    Model* same = Model::Box(2.0f, root);  // one surface more of the root's material
    same->SetPosition(1, 0, 0);
    Pivot* group = Pivot::Create(root);
    Model* glassy = Model::Box(group);  // reached through the pivot, another material
    glassy->SetPosition(0, 0, -3);
    Material* glass = new PlainMaterial;
    glassy->SetMaterial(glass);
    // Two levels below the root, so the merge has to descend through children of children and
    // combine their transforms.
    Model::Sphere(2, same);
    root->ReleaseChildren();
    EXPECT_EQ(root->CountChildren(), 0);
    ASSERT_EQ(root->CountSurfaces(), 2);
    // The root's box, the larger box and the sphere have no material set and land in one surface:
    // 64 vertices and 32 triangles.
    EXPECT_EQ(root->GetSurface(0)->CountVertices(), 24 + 24 + 16);
    EXPECT_EQ(root->GetSurface(0)->CountTriangles(), 12 + 12 + 8);
    EXPECT_EQ(root->GetSurface(1)->GetMaterial(), glass);
    EXPECT_EQ(root->GetSurface(1)->CountVertices(), 24);
    // The merged geometry keeps its place, now in the root's space.
    ExpectVec(root->localaabb.max, 2, 1, 1);
    // The larger box, 1 along x, spans 0 to 2 and sets the maximum; the glass box at z = -3
    // reaches -3.5.
    ExpectVec(root->localaabb.min, -0.5f, -1, -3.5f);
    // The local box's centre is (0.75, 0, -1.25), and the root's position adds 10 to x.
    ExpectVec(root->aabb.center, 10.75f, 0, -1.25f);
    root->Release();
    glass->Release();
}

TEST_F(ModelTest, LocalBoxesGrowOverSurfacesAndFallBackWithout) {
    Model* m = Model::Create();
    m->UpdateAABB(Entity::LocalAABB);
    ExpectVec(m->localaabb.max, 0, 0, 0);
    // One vertex per surface, so the expected box appears only if the surfaces' bounds are united.
    m->AddSurface()->AddVertex(-1, 0, 0);
    m->AddSurface()->AddVertex(0, 2, 3);
    m->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
    ExpectVec(m->localaabb.min, -1, 0, 0);
    ExpectVec(m->localaabb.max, 0, 2, 3);
    // No UpdateAABB call follows: moving the surfaces must itself refresh the local box, taking
    // min x from -1 to 0.
    m->TranslateSurfaces(1, 0, 0);
    ExpectVec(m->localaabb.min, 0, 0, 0);
    m->Release();
}

TEST_F(ModelTest, PolygonPicksAnswerInWorldSpace) {
    CorvantisTest::TestPhysicsDriver physics;
    MakeWorld();
    Model* box = Model::Box();
    box->SetPosition(10, 0, 0);
    box->SetScale(2, 2, 2);
    // Scale 2 puts the near face at z = -1, and both modes must report it. The normal stays unit
    // length despite the scale.
    for (bool closest : {false, true}) {
        PickInfo pick;
        ASSERT_TRUE(box->Pick(Vec3(10, 0, -5), Vec3(10, 0, 5), pick, 0, closest));
        EXPECT_EQ(pick.entity, box);
        EXPECT_EQ(pick.surface, box->GetSurface(0));
        ExpectVec(pick.position, 10, 0, -1);
        ExpectVec(pick.normal, 0, 0, -1);
    }
    // Collision type -1 (shadow casters) skips surfaces and models that cast no shadows.
    PickInfo pick;
    Material* glass = new PlainMaterial;
    glass->SetShadowMode(false);
    box->SetMaterial(glass);
    EXPECT_FALSE(box->Pick(Vec3(10, 0, -5), Vec3(10, 0, 5), pick, 0, false, false, -1));
    // A surface without a material counts as a shadow caster, so the same pick hits again.
    box->SetMaterial(nullptr);
    glass->Release();
    EXPECT_TRUE(box->Pick(Vec3(10, 0, -5), Vec3(10, 0, 5), pick, 0, false, false, -1));
    box->shadowmode = 0;
    EXPECT_FALSE(box->Pick(Vec3(10, 0, -5), Vec3(10, 0, 5), pick, 0, false, false, -1));
    // The model's shadow mode matters only to type -1; type 0 still hits.
    EXPECT_TRUE(box->Pick(Vec3(10, 0, -5), Vec3(10, 0, 5), pick, 0, false, false, 0));
    box->Release();
}

TEST_F(ModelTest, WithoutAGraphicsDriverNothingIsBuilt) {
    NoGraphicsDriver none;
    EXPECT_EQ(Model::Box(), nullptr);
    EXPECT_EQ(Model::Sphere(), nullptr);
    EXPECT_EQ(Model::Create(), nullptr);
    // Constructing directly bypasses Create's null result, so AddSurface's own check is reached.
    Model* m = new Model;
    PrintLines capture;
    EXPECT_EQ(m->AddSurface(), nullptr);
    EXPECT_TRUE(capture.Has("Graphics driver does not exist."));
    m->Release();
}

TEST_F(ModelTest, LoadingAMissingFileFailsWithItsLine) {
    CorvantisTest::ScratchDir dir("model");
    CorvantisTest::ScopedChdir in(dir.Path());
    PrintLines capture;
    EXPECT_EQ(Model::Load("Models/missing.mdl"), nullptr);
    // The load used a relative path, but the error line names the full one.
    std::string real = dir.Path() + "/Models/missing.mdl";
    EXPECT_TRUE(capture.Has("Error: Failed to load model \"" + real + "\"."));
    EXPECT_TRUE(graphics.assetcache.empty());
}

TEST_F(ModelTest, StreamRecordCarriesTheSurfacesAndChildren) {
    Model* box = Model::Box(2.0f);
    box->SetPosition(1, 2, 3);
    Model::Sphere(2, box);
    Bank* bank = Bank::Create();
    BankStream* stream = BankStream::Create(bank, true);
    // The caller writes the class id ahead of the record, because ReadEntity needs it to choose
    // which type to construct.
    stream->WriteInt(box->GetClass());
    box->WriteToStream(stream);
    stream->Seek(0);
    Entity* read = ReadEntity(stream);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetClass(), ModelClass);
    Model* m = static_cast<Model*>(read);
    ASSERT_EQ(m->CountSurfaces(), 1);
    EXPECT_EQ(m->GetSurface(0)->CountVertices(), 24);
    ExpectVec(m->GetPosition(), 1, 2, 3);
    ASSERT_EQ(m->CountChildren(), 1);
    EXPECT_EQ(static_cast<Model*>(m->GetChild(0))->GetSurface(0)->CountVertices(), 16);
    m->Release();
    box->Release();
    stream->Release();
}
