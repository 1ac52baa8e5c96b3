// Shapes meeting surfaces: debug surfaces, shapes built from surfaces (hull, mesh,
// decomposition), surface picks through the Bullet mesh, extraction.
#include <gtest/gtest.h>

#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "graphics/Surface.h"
#include "physics/BulletInternal.h"
#include "physics/BulletPhysicsDriver.h"
#include "physics/BulletShape.h"
#include "scene/PickInfo.h"
#include "scene/Model.h"
#include "scene/Pivot.h"
#include "tests/physics/PhysicsWorld.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

namespace {

// The display-free graphics back end, making models too.
class ModelGraphics : public CorvantisTest::TestGraphicsDriver {
public:
    Model* CreateModel() override { return new Model; }
};

class ShapeSurfaces : public ::testing::Test {
protected:
    ModelGraphics graphics;
    std::vector<Object*> made;
    void SetUp() override {
        BulletPhysicsDriver::Register();
        ASSERT_NE(PhysicsDriver::GetCurrent(), nullptr);
    }
    ~ShapeSurfaces() override {
        for (Object* o : made) o->Release();
    }
    template <class T>
    T* Keep(T* o) {
        made.push_back(o);
        return o;
    }
    Surface* Mesh(const std::vector<Vec3>& points, const std::vector<int>& triangles) {
        Surface* s = Keep(Surface::Create());
        for (const Vec3& p : points) s->AddVertex(p);
        for (size_t i = 0; i + 2 < triangles.size(); i += 3)
            s->AddTriangle(triangles[i], triangles[i + 1], triangles[i + 2]);
        return s;
    }
    // An L-shaped prism: the L (0,0) (2,0) (2,1) (1,1) (1,2) (0,2) extruded from z 0 to 1.
    Surface* LPrism() {
        float outline[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
        std::vector<Vec3> points;
        for (float z : {0.0f, 1.0f})
            for (auto& p : outline) points.emplace_back(p[0], p[1], z);
        std::vector<int> t;
        for (int i = 1; i < 5; ++i) t.insert(t.end(), {0, i + 1, i, 6, 6 + i, 6 + i + 1});
        for (int i = 0; i < 6; ++i) {
            int j = (i + 1) % 6;
            t.insert(t.end(), {i, j, j + 6, i, j + 6, i + 6});
        }
        return Mesh(points, t);
    }
};

// A world on the display-free graphics back end, for models whose meshes bodies take.
class MeshBodies : public PhysicsTest::PhysicsWorld {
protected:
    ModelGraphics graphics;
};

// True when every polygon-mesh collision of the shape has the angles at its shared edges.
bool HasEdgeAngles(Shape* shape) {
    bool any = false;
    for (BulletCollision* c : static_cast<BulletShape*>(shape)->collisions) {
        if (c->shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) continue;
        any = true;
        if (!static_cast<btBvhTriangleMeshShape*>(c->shape)->getTriangleInfoMap()) return false;
    }
    return any;
}

// The angles at a mesh's shared edges, which smooth a body's slide across it, are built as a
// body takes the mesh, however it comes to it; a mesh that is only picked (a model's surface)
// never builds them.
TEST_F(MeshBodies, EdgeAnglesAreBuiltForBodiesOnly) {
    Model* model = Model::Box(2);
    ASSERT_NE(model, nullptr);
    Surface* surface = model->surfaces[0];
    ASSERT_NE(surface->shape, nullptr);
    PickInfo pick;
    EXPECT_TRUE(surface->Pick(Vec3(0, 10, 0), Vec3(0, -10, 0), pick));
    EXPECT_FALSE(HasEdgeAngles(surface->shape));

    const struct {
        const char* how;
        bool bodyfirst;  // the pivot has a body (of a box) before it takes the mesh
        bool scaled;
        bool shared;  // the pivot takes a copy sharing the mesh's collisions
    } cases[] = {{"a new body", false, false, false},
                 {"a body that exists", true, false, false},
                 {"a scaled body", false, true, false},
                 {"a shared copy", false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Shape* mesh = Shape::PolyMesh(surface);
        ASSERT_NE(mesh, nullptr);
        Pivot* pivot = Pivot::Create();
        if (c.bodyfirst) {
            Shape* box = Shape::Box();
            pivot->SetShape(box);
            box->Release();
            Frame();
        }
        if (c.scaled) pivot->SetScale(2, 1, 2);
        Shape* given = c.shared ? mesh->Share() : mesh;
        pivot->SetShape(given);
        EXPECT_FALSE(HasEdgeAngles(mesh));
        Frame();
        EXPECT_TRUE(HasEdgeAngles(mesh));
        if (given != mesh) given->Release();
        mesh->Release();
        pivot->Release();
    }
    EXPECT_FALSE(HasEdgeAngles(surface->shape));
    model->Release();
}

TEST_F(ShapeSurfaces, BoxDebugSurfaces) {
    Shape* box = Keep(Shape::Box());
    ASSERT_NE(box->surface, nullptr);
    ASSERT_NE(box->wiresurface, nullptr);
    // Six quads: 4 vertices, 2 triangles and 4 segments each.
    EXPECT_EQ(box->surface->CountVertices(), 24);
    EXPECT_EQ(box->surface->CountTriangles(), 12);
    EXPECT_EQ(box->wiresurface->drawmode, Surface::Lines);
    EXPECT_EQ(box->wiresurface->CountIndices(), 48);
    // Triangles face out of the box.
    for (int t = 0; t < box->surface->CountTriangles(); ++t) {
        Vec3 p0 = box->surface->GetVertexPosition(box->surface->GetTriangleVertex(t, 0));
        Vec3 n = box->surface->GetVertexNormal(box->surface->GetTriangleVertex(t, 0));
        EXPECT_GT(n.Dot(p0), 0.0f);
    }
}

TEST_F(ShapeSurfaces, BuildersFromSurfaces) {
    EXPECT_EQ(Shape::ConvexHull(nullptr), nullptr);
    EXPECT_EQ(Shape::PolyMesh(nullptr), nullptr);
    EXPECT_EQ(Shape::ConvexDecomposition(nullptr), nullptr);

    Surface* cube = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {});
    Shape* hull = Keep(Shape::ConvexHull(cube));
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->kind, Shape::ConvexHullKind);
    EXPECT_NEAR(hull->bounds.max.x, 1.0f, 1e-4f);

    Surface* l = LPrism();
    auto* mesh = static_cast<BulletShape*>(Keep(Shape::PolyMesh(l)));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->kind, Shape::PolyMeshKind);
    EXPECT_EQ(mesh->trianglecount, 20);

    auto* pieces = static_cast<BulletShape*>(Keep(Shape::ConvexDecomposition(l)));
    ASSERT_NE(pieces, nullptr);
    EXPECT_EQ(pieces->kind, Shape::ConvexDecompositionKind);
    ASSERT_EQ(pieces->collisions.size(), 1u);
    std::vector<ConvexLeaf> leaves;
    CollectConvexLeaves(pieces->collisions[0]->shape, btTransform::getIdentity(), leaves);
    EXPECT_GE(leaves.size(), 2u);
    EXPECT_NEAR(pieces->bounds.max.x, 2.0f, 0.05f);
    EXPECT_NEAR(pieces->bounds.max.y, 2.0f, 0.05f);
}

TEST_F(ShapeSurfaces, SurfacePickAndExtractThroughTheMesh) {
    Surface* l = LPrism();
    PickInfo pick;
    ASSERT_TRUE(l->Pick(Vec3(0.5f, 0.5f, 5), Vec3(0.5f, 0.5f, -5), pick));
    EXPECT_NEAR(pick.position.z, 1.0f, 1e-4f);
    EXPECT_NEAR(pick.normal.z, 1.0f, 1e-4f);
    // The notch of the L is empty.
    EXPECT_FALSE(l->Pick(Vec3(1.5f, 1.5f, 5), Vec3(1.5f, 1.5f, -5), pick));
    // The triangles near the corner x = 2, y = 0.
    Surface* part = l->Extract(AABB(1.9f, -0.1f, -0.1f, 2.1f, 0.1f, 1.1f));
    ASSERT_NE(part, nullptr);
    Keep(part);
    EXPECT_GT(part->CountTriangles(), 0);
    EXPECT_LT(part->CountTriangles(), 20);
    EXPECT_EQ(l->Extract(AABB(10, 10, 10, 11, 11, 11)), nullptr);
}

// The triangles of every model under an entity, gathered in the root's space.
TEST_F(ShapeSurfaces, HierarchyOfModelsIntoAMesh) {
    Pivot* root = Pivot::Create();
    root->SetPosition(10, 0, 0, true);
    Model* box = Model::Box(2, root);
    ASSERT_NE(box, nullptr);
    box->SetPosition(0, 3, 0, false);
    auto* shape = static_cast<BulletShape*>(PhysicsDriver::GetCurrent()->CreateShape());
    shape->AddHierarchy(root, nullptr);
    shape->kind = Shape::PolyMeshKind;
    shape->BuildSurfaces();
    EXPECT_EQ(shape->trianglecount, 12);
    EXPECT_NEAR(shape->bounds.min.y, 2.0f, 1e-4f);
    EXPECT_NEAR(shape->bounds.max.y, 4.0f, 1e-4f);
    EXPECT_NEAR(shape->bounds.max.x, 1.0f, 1e-4f);
    PickInfo pick;
    EXPECT_TRUE(shape->Pick(Vec3(0, 10, 0), Vec3(0, -10, 0), pick, Vec3(0), false));
    EXPECT_NEAR(pick.position.y, 4.0f, 1e-4f);
    shape->Release();
    box->Release();
    root->Release();
}

}  // namespace
