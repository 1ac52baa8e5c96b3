/*
 * Gives tests collision geometry whose answers can be worked out by hand. The driver turns a
 * triangle surface into a shape by copying its corner positions into a plain list of faces, and
 * both queries walk that list from front to back. Because the positions are copies, later edits to
 * the surface do not reach the shape. Extraction builds its result through the current graphics
 * driver, so one must exist before it is called, while picking needs none.
 */
#pragma once
// A physics back end for tests: its polygon-mesh shape keeps the surface's triangles and
// picks (segment against triangles) and extracts (triangles whose bounds overlap the box)
// exactly, with no physics library. Every other factory answers null.
//
//     CorvantisTest::TestPhysicsDriver physics;     // made current for its lifetime
#include <cmath>
#include <vector>

#include "core/AABB.h"
#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "graphics/Surface.h"
#include "scene/PickInfo.h"

namespace CorvantisTest {

class TestPolyMeshShape : public Corvantis::Shape {
public:
    // Three corners in the surface's own coordinates and winding order; the order decides which
    // way the normal points.
    struct Face {
        Corvantis::Vec3 v[3];
    };
    std::vector<Face> faces;

    bool Reload(int) override { return false; }
    void Reset() override { faces.clear(); }
    Corvantis::Asset* Copy() override { return nullptr; }

    // The segment p0-p1 against every face (the radius is ignored); the nearest hit with
    // `closest`, else the first face hit.
    bool Pick(const Corvantis::Vec3& p0, const Corvantis::Vec3& p1, Corvantis::PickInfo& info, const Corvantis::Vec3&,
              bool closest) override {
        using Corvantis::Vec3;
        // Left at full length on purpose: t then runs from 0 at p0 to 1 at p1, which is what the
        // range test below relies on.
        Vec3 d = p1 - p0;
        // Larger than any t that passes the range test, so the first hit is accepted whatever its
        // distance.
        float best = 2;
        int hit = -1;
        for (int f = 0; f < static_cast<int>(faces.size()); ++f) {
            const Face& face = faces[f];
            Vec3 e1 = face.v[1] - face.v[0], e2 = face.v[2] - face.v[0];
            // Möller-Trumbore test. For the face (0,0,0), (1,0,0), (0,1,0) and the segment
            // (0.25,0.25,1) to (0.25,0.25,-1), det is 2 and u, v and t come out as 0.25, 0.25 and
            // 0.5: a hit halfway along.
            Vec3 p = d.Cross(e2);
            float det = e1.Dot(p);
            // Near zero means the segment runs parallel to the face or the face has no area;
            // dividing by it would be meaningless. Taking the absolute value lets hits from either
            // side count.
            if (std::fabs(det) < 1e-12f) continue;
            Vec3 s = p0 - face.v[0];
            float u = s.Dot(p) / det;
            if (u < 0 || u > 1) continue;
            Vec3 q = s.Cross(e1);
            float v = d.Dot(q) / det;
            // u and v are the weights of the second and third corner; a sum above 1 lies beyond
            // the edge joining them.
            if (v < 0 || u + v > 1) continue;
            float t = e2.Dot(q) / det;
            // `t >= best` also drops ties, so of two faces hit at the same distance the one with
            // the lower index wins.
            if (t < 0 || t > 1 || t >= best) continue;
            best = t;
            hit = f;
            if (!closest) break;
        }
        // On a miss `info` is left untouched.
        if (hit < 0) return false;
        const Face& face = faces[hit];
        info.position = p0 + d * best;
        // Follows the winding and is not turned towards p0, so a hit from behind gets a normal
        // pointing away from the start.
        info.normal = (face.v[1] - face.v[0]).Cross(face.v[2] - face.v[0]).Normalize();
        // An index into `faces`, which equals the surface's triangle number because faces are
        // added in that order.
        info.triangle = hit;
        return true;
    }

    Corvantis::Surface* Extract(const Corvantis::AABB& box) override {
        using Corvantis::Vec3;
        // Checked before the loop, so it applies even when no face would overlap.
        Corvantis::Debug::Assert(Corvantis::GraphicsDriver::GetCurrent() != nullptr);
        Corvantis::Surface* surface = nullptr;
        for (const Face& face : faces) {
            Corvantis::AABB bounds(face.v[0], face.v[0]);
            bounds.Merge(Corvantis::AABB(face.v[1], face.v[1]));
            bounds.Merge(Corvantis::AABB(face.v[2], face.v[2]));
            if (!bounds.IntersectsAABB(box)) continue;
            // Created at the first overlapping face; with no overlap the result is null, not an
            // empty surface.
            if (!surface) surface = Corvantis::GraphicsDriver::GetCurrent()->CreateSurface();
            Vec3 n = (face.v[1] - face.v[0]).Cross(face.v[2] - face.v[0]).Normalize();
            // Each face gets three vertices of its own, so neighbours can carry different flat
            // normals: two faces give six vertices, even along a shared edge.
            int a = surface->AddVertex(face.v[0], n);
            int b = surface->AddVertex(face.v[1], n);
            int c = surface->AddVertex(face.v[2], n);
            surface->AddTriangle(a, b, c);
        }
        return surface;
    }
};

class TestPhysicsDriver : public Corvantis::PhysicsDriver {
public:
    // Shapes made by CreatePolyMeshShape.
    int polymeshes = 0;

    // The base destructor leaves no current driver behind.
    TestPhysicsDriver() { SetCurrent(this); }

    Corvantis::Simulation* CreateSimulation() override { return nullptr; }
    Corvantis::Shape* CreateShape() override { return nullptr; }
    Corvantis::Body* CreateBody() override { return nullptr; }
    Corvantis::Joint* CreateJoint() override { return nullptr; }
    Corvantis::Shape* CreateBoxShape(float, float, float, float, float, float, float, float, float) override {
        return nullptr;
    }
    Corvantis::Shape* CreateCylinderShape(float, float, float, float, float, float, float, float, float) override {
        return nullptr;
    }
    Corvantis::Shape* CreateConeShape(float, float, float, float, float, float, float, float, float) override {
        return nullptr;
    }
    Corvantis::Shape* CreateSphereShape(float, float, float, float, float, float, float, float, float) override {
        return nullptr;
    }
    Corvantis::Shape* CreateConvexHullShape(Corvantis::Surface*, Corvantis::Shape*) override { return nullptr; }
    Corvantis::Shape* CreatePolyMeshShape(Corvantis::Surface* surface, Corvantis::Shape* shape) override {
        // A shape passed in is handed straight back: the surface is not read and the count stays
        // as it is.
        if (shape) return shape;
        ++polymeshes;
        auto* mesh = new TestPolyMeshShape;
        // Any other draw mode still yields a counted shape, but one without faces, so Pick answers
        // false and Extract null.
        if (surface->drawmode == Corvantis::Surface::Triangles)
            for (int t = 0; t < surface->CountTriangles(); ++t) {
                TestPolyMeshShape::Face face;
                for (int c = 0; c < 3; ++c) face.v[c] = surface->GetVertexPosition(surface->GetTriangleVertex(t, c));
                mesh->faces.push_back(face);
            }
        return mesh;
    }
    Corvantis::Shape* CreateConvexDecompositionShape(Corvantis::Surface*) override { return nullptr; }
    Corvantis::CharacterController* CreateCharacterController(Corvantis::Entity*, float, float, float, float,
                                                              float) override {
        return nullptr;
    }
};

}  // namespace CorvantisTest
