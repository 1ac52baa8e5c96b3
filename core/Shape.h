#pragma once
// A collision shape: the geometry a physics body collides with, its two debug surfaces and
// its bounds. Shapes are assets of the physics driver: Load reads a shape file ("phy")
// through the driver's cache, the static builders make primitives and shapes from
// surfaces through the driver's factories. Surfaces reach theirs through
// PhysicsDriver::CreatePolyMeshShape and use it for picking and for extracting geometry.
// The physics back end completes the class (its collisions live there); nothing here
// names the physics library, and the base itself hits nothing and holds no triangles.
#include <string>

#include "core/AABB.h"
#include "core/Vec3.h"
#include "files/Asset.h"

namespace Corvantis {

class PickInfo;
class Surface;

class Shape : public Asset {
public:
    // Kinds.
    static constexpr int NoKind = 0;
    static constexpr int BoxKind = 1;
    static constexpr int CylinderKind = 2;
    static constexpr int ConeKind = 3;
    static constexpr int SphereKind = 4;
    static constexpr int ConvexHullKind = 5;
    static constexpr int PolyMeshKind = 6;
    static constexpr int ConvexDecompositionKind = 7;

    int kind = NoKind;
    Surface* surface = nullptr;       // filled polygons of every collision; one reference held
    Surface* wiresurface = nullptr;   // line list of the polygon outlines; one reference held
    Vec3 position{0.0f, 0.0f, 0.0f};  // primitive offset
    Vec3 rotation{0.0f, 0.0f, 0.0f};  // primitive rotation: pitch, yaw, roll in degrees
    Vec3 size{1.0f, 1.0f, 1.0f};      // primitive dimensions (full extents)
    AABB bounds;                      // local bounds of every collision

    std::string GetClassName() override;

    virtual Surface* GetSurface();
    // Rebuilds both debug surfaces (when a graphics driver exists) and the bounds.
    virtual void BuildSurfaces();
    // A ray from p0 to p1 (radius (0, 0, 0)), or a sphere scaled by radius swept from p0 to
    // p1, against the shape, in the shape's space; `closest` asks for the nearest contact.
    // A hit fills the pick's position, normal and triangle and answers true; a sweep without
    // closest answers true and leaves the pick alone.
    virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest);
    // The other shape swept from p0 to p1 against this one.
    virtual bool PickTransformed(Shape* other, const Vec3& p0, const Vec3& p1, PickInfo& pick, bool closest);
    // A new surface, owned by the caller, with the shape's triangles that overlap the box;
    // null for shapes without triangles or when none overlaps.
    virtual Surface* Extract(const AABB& box);
    // A new shape (one reference to the caller) of this one's kind, values and bounds that
    // shares its collisions and surfaces instead of building its own: what happens to either
    // object (release, path, user data) stays its own. Null where the back end cannot share.
    virtual Shape* Share();
    // True when the shape meets nothing: a hull, mesh or decomposition of a surface that gave
    // no solid, triangle or piece.
    virtual bool Empty();

    // Builders; each answers null when there is no physics driver (or no surface). A hull, mesh
    // or decomposition of a surface that gives nothing to meet prints an error line and
    // answers null.
    static Shape* Load(const std::string& path, int flags = 0);
    static Shape* Box(float px = 0, float py = 0, float pz = 0, float rx = 0, float ry = 0, float rz = 0, float sx = 1,
                      float sy = 1, float sz = 1);
    static Shape* Cylinder(float px = 0, float py = 0, float pz = 0, float rx = 0, float ry = 0, float rz = 0,
                           float sx = 1, float sy = 1, float sz = 1);
    static Shape* Cone(float px = 0, float py = 0, float pz = 0, float rx = 0, float ry = 0, float rz = 0, float sx = 1,
                       float sy = 1, float sz = 1);
    static Shape* Sphere(float px = 0, float py = 0, float pz = 0, float rx = 0, float ry = 0, float rz = 0,
                         float sx = 1, float sy = 1, float sz = 1);
    static Shape* ConvexHull(Surface* surface);
    static Shape* PolyMesh(Surface* surface);
    static Shape* ConvexDecomposition(Surface* surface);

protected:
    // Releases both debug surfaces.
    void ReleaseSurfaces();
};

}  // namespace Corvantis
