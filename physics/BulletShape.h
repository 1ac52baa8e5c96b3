#pragma once
// The Bullet form of a collision shape: one or more collisions (a PHY file may hold
// several parts), built on Bullet's shapes, with the picks, the bounds and the debug
// surfaces of the Shape base.
#include <functional>
#include <vector>

#include "core/Mat4.h"
#include "core/Shape.h"

namespace Corvantis {

class Bank;
class Entity;
class PhysicsDriver;
struct BulletCollision;

class BulletShape : public Shape {
public:
    std::vector<BulletCollision*> collisions;  // owned
    Bank* pointbank = nullptr;                 // target of AddSurfacePoints; provided by a caller
    int trianglecount = 0;                     // triangles added to polygon-mesh collisions

    explicit BulletShape(PhysicsDriver* owner = nullptr);
    ~BulletShape() override;

    // Asset.
    bool Reload(int flags) override;
    void Reset() override;
    Asset* Copy() override;

    // Shape.
    void BuildSurfaces() override;
    bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest) override;
    bool PickTransformed(Shape* other, const Vec3& p0, const Vec3& p1, PickInfo& pick, bool closest) override;
    Surface* Extract(const AABB& box) override;
    Shape* Share() override;
    bool Empty() override;

    virtual void AddSurfacePoints(Surface* surface, const Mat4& source, const Mat4& destination);
    virtual void AddSurface(Surface* surface, const Mat4& source, const Mat4& destination);
    virtual void AddHierarchyPoints(Entity* entity, Entity* root);
    virtual void AddHierarchy(Entity* entity, Entity* root);
    virtual void UpdateAABB();
    // A new collision for a body of this shape at the given scale, owned by the caller.
    virtual BulletCollision* BuildCollision(const Vec3& scale);

    // Builders behind the driver's factories.
    void MakePrimitive(int kind, const Vec3& position, const Vec3& rotation, const Vec3& size);
    // Adds a convex hull of the points (three floats each); a flat or empty set gives an
    // empty collision. The margin lies outside the points.
    void AddConvexHull(const float* points, int count);
    // Adds a polygon mesh (three floats per vertex, three indices per triangle; the indices
    // must lie inside the vertices).
    void AddPolyMesh(const float* vertices, int vertexcount, const int* indices, int triangles);
    // Builds, once, the angles at the shared edges of each polygon-mesh collision (the shared
    // source's, for a shape made by Share), by which the contacts of a body on the mesh are
    // smoothed (SmoothMeshEdgeContact). Called on the main thread as a body takes the shape,
    // never inside a step.
    void BuildMeshEdges();
    // Replaces the collisions with a convex decomposition of the mesh.
    void MakeConvexDecomposition(const float* vertices, int vertexcount, const int* indices, int triangles);

    // The offset of a primitive: rotation (a quarter roll first for cylinders and cones,
    // which Bullet lays along X), then position.
    static Mat4 PrimitiveOffset(int kind, const Vec3& position, const Vec3& rotation);

    // Every polygon of every collision in shape space, wound so that (v1 - v0) x (v2 - v0)
    // points out of the solid.
    void ForEachPolygon(const std::function<void(const std::vector<Vec3>&)>& f) const;

private:
    // The shape whose collisions this one uses without owning them (Share); one reference held.
    Shape* source = nullptr;

    void DeleteCollisions();
};

}  // namespace Corvantis
