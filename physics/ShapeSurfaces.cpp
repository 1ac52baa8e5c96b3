// The parts of a Bullet shape that meet surfaces and entities.
#include "physics/ShapeSurfaces.h"

#include <map>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/Transform.h"
#include "core/Triangle.h"
#include "files/Bank.h"
#include "graphics/Surface.h"
#include "physics/BulletInternal.h"
#include "physics/BulletShape.h"
#include "scene/Entity.h"
#include "scene/EntityWalk.h"
#include "scene/Model.h"

namespace Corvantis {

// Turns collision shapes into surfaces, and surfaces into collision geometry. A shape's polygons
// become a filled and a line surface for debugging, and the mesh triangles near a box can be
// copied out into a surface. The other way, a walk over an entity tree feeds model surfaces, moved
// into the root's space, to the shape's point bank or to its first collision. Extraction and mesh
// rebuilding both read the vertex and index arrays kept in the BulletCollision, so these must
// match the mesh Bullet holds.
void BuildShapeSurfaces(BulletShape* shape) {
    Surface* debug = Surface::Create();
    if (!debug) return;
    Surface* wire = Surface::Create();
    // The shape gets both surfaces or neither, so the first is released when the second cannot be
    // made.
    if (!wire) {
        debug->Release();
        return;
    }
    wire->drawmode = Surface::Lines;
    shape->ForEachPolygon([&](const std::vector<Vec3>& polygon) {
        int n = static_cast<int>(polygon.size());
        Vec3 normal(0.0f, 0.0f, 0.0f);
        // One flat normal from the first three corners serves the whole polygon; with fewer than
        // three it stays zero.
        if (n > 2) normal = Triangle(polygon[0], polygon[1], polygon[2]).GetNormal();
        // Taken before this polygon's vertices go in, since the indices below count from here;
        // corners are not shared between polygons.
        int first = debug->CountVertices();
        int wirefirst = wire->CountVertices();
        for (const Vec3& v : polygon) {
            debug->AddVertex(v.x, v.y, v.z, normal.x, normal.y, normal.z, 0, 0, 0, 0, 1, 1, 1, 1);
            wire->AddVertex(v.x, v.y, v.z, normal.x, normal.y, normal.z, 0, 0, 0, 0, 1, 1, 1, 1);
        }
        // A fan around the first corner, which fills a convex polygon: four corners give (0, 1, 2)
        // and (0, 2, 3).
        for (int i = 2; i < n; ++i) debug->AddTriangle(first, first + i - 1, first + i);
        for (int i = 1; i < n; ++i) {
            wire->AddIndice(wirefirst + i);
            wire->AddIndice(wirefirst + i - 1);
        }
        // The line from the last corner back to the first closes the outline.
        if (n > 1) {
            wire->AddIndice(wirefirst + n - 1);
            wire->AddIndice(wirefirst);
        }
    });
    shape->surface = debug;
    shape->wiresurface = wire;
}

// Old contents of both vectors are replaced, but stay untouched when there is no surface. A
// surface of another draw mode still returns true, with its points and no indices.
bool ReadSurfaceMesh(Surface* surface, std::vector<float>& points, std::vector<int>& indices) {
    if (!surface) return false;
    int vertices = surface->CountVertices();
    points.clear();
    points.reserve(3 * static_cast<size_t>(vertices));
    for (int v = 0; v < vertices; ++v) {
        Vec3 p = surface->GetVertexPosition(v);
        points.insert(points.end(), {p.x, p.y, p.z});
    }
    indices.clear();
    if (surface->drawmode == Surface::Triangles) {
        for (int t = 0; t < surface->CountTriangles(); ++t)
            for (int c = 0; c < 3; ++c) indices.push_back(surface->GetTriangleVertex(t, c));
    }
    return true;
}

namespace {

// The mesh triangles that overlap a box, as indices into the collision's own arrays.
struct BoxTriangles : btTriangleCallback {
    std::vector<int> triangles;
    void processTriangle(btVector3*, int part, int index) override {
        // The index is used on the collision's single pair of arrays, which has no place for a
        // second mesh part.
        if (part == 0) triangles.push_back(index);
    }
};

}  // namespace

Surface* ExtractShapeTriangles(BulletShape* shape, const AABB& box) {
    Debug::Assert(GraphicsDriver::GetCurrent() != nullptr, "Assert failed.");
    BulletCollision* c = shape->collisions.front();
    // The exact type is checked because the cast below relies on it.
    if (c->shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) return nullptr;
    BoxTriangles found;
    // Bullet tests the triangles' bounding boxes in the shape's own space, so a triangle near the
    // box but not touching it can be found too.
    static_cast<btBvhTriangleMeshShape*>(c->shape)->processAllTriangles(&found, ToBullet(box.min), ToBullet(box.max));
    if (found.triangles.empty()) return nullptr;
    Surface* surface = Surface::Create();
    if (!surface) return nullptr;
    // From mesh vertex to surface vertex, so shared corners are added once: triangles (7, 8, 9)
    // and (9, 8, 12) give four vertices, not six.
    std::map<int, int> remap;
    for (int t : found.triangles) {
        int corners[3];
        for (int k = 0; k < 3; ++k) {
            int v = c->indices[3 * t + k];
            auto it = remap.find(v);
            if (it == remap.end()) {
                const btScalar* p = &c->vertices[3 * v];
                it = remap.emplace(v, surface->AddVertex(p[0], p[1], p[2], 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1)).first;
            }
            corners[k] = it->second;
        }
        surface->AddTriangle(corners[0], corners[1], corners[2]);
    }
    return surface;
}

// Points pile up in the bank over successive calls, without any record of which surface they came
// from.
void AppendSurfacePoints(BulletShape* shape, Surface* surface, const Mat4& source, const Mat4& destination) {
    if (!shape->pointbank || !surface) return;
    for (int v = 0; v < surface->CountVertices(); ++v) {
        Vec3 p = Transform::Point(surface->GetVertexPosition(v), source, destination);
        shape->pointbank->AppendFloat(p.x);
        shape->pointbank->AppendFloat(p.y);
        shape->pointbank->AppendFloat(p.z);
    }
}

// Bullet's meshes are built whole: the first mesh collision is made again with the new
// triangles added.
void AppendSurfaceTriangles(BulletShape* shape, Surface* surface, const Mat4& source, const Mat4& destination) {
    if (!surface || surface->drawmode != Surface::Triangles) return;
    if (shape->collisions.empty()) {
        // The first surface starts the mesh.
        shape->AddPolyMesh(nullptr, 0, nullptr, 0);
        // The total at the end is built on this count, so it starts from zero.
        shape->trianglecount = 0;
    }
    BulletCollision* c = shape->collisions.front();
    // An empty shape is not concave to Bullet, so it is let through by its type; a convex first
    // collision leaves the shape unchanged.
    if (!c->shape->isConcave() && c->shape->getShapeType() != EMPTY_SHAPE_PROXYTYPE) return;
    // Copies, as the collision that holds the originals is deleted before the new mesh is made.
    std::vector<float> vertices(c->vertices.begin(), c->vertices.end());
    std::vector<int> indices(c->indices.begin(), c->indices.end());
    // New indices are shifted past the old vertices: with 12 floats there are 4, and a triangle
    // (0, 1, 2) becomes (4, 5, 6).
    int base = static_cast<int>(vertices.size() / 3);
    for (int v = 0; v < surface->CountVertices(); ++v) {
        Vec3 p = Transform::Point(surface->GetVertexPosition(v), source, destination);
        vertices.insert(vertices.end(), {p.x, p.y, p.z});
    }
    int triangles = surface->CountTriangles();
    for (int t = 0; t < triangles; ++t)
        for (int k = 0; k < 3; ++k) indices.push_back(base + surface->GetTriangleVertex(t, k));
    // Count and kind are saved here and set again after the rebuild, whatever AddPolyMesh does to
    // them.
    int count = shape->trianglecount;
    shape->collisions.erase(shape->collisions.begin());
    int kind = shape->kind;
    // The other collisions step aside and return behind the new mesh, which keeps it at the front
    // where the next call looks for it.
    std::vector<BulletCollision*> rest(shape->collisions.begin(), shape->collisions.end());
    shape->collisions.clear();
    delete c;
    shape->AddPolyMesh(vertices.data(), static_cast<int>(vertices.size() / 3), indices.data(),
                       static_cast<int>(indices.size() / 3));
    shape->collisions.insert(shape->collisions.end(), rest.begin(), rest.end());
    shape->kind = kind;
    shape->trianglecount = count + triangles;
}

// Every surface of every model under the entity, in the root's space.
void AppendEntity(BulletShape* shape, Entity* entity, Entity* root, bool points) {
    // The cast rests on this name; other entities add nothing themselves.
    if (entity->GetClassName() == "Model") {
        auto* model = static_cast<Model*>(entity);
        for (int i = 0; i < model->CountSurfaces(); ++i) {
            Surface* surface = model->GetSurface(i);
            // With triangles, each surface rebuilds the whole mesh, so the cost grows with what
            // was gathered before.
            if (points)
                AppendSurfacePoints(shape, surface, entity->mat, root->mat);
            else
                AppendSurfaceTriangles(shape, surface, entity->mat, root->mat);
        }
    }
}

void AppendHierarchy(BulletShape* shape, Entity* entity, Entity* root, bool points) {
    if (!entity) return;
    // Without a root, the geometry ends up in the entity's own space.
    if (!root) root = entity;
    AppendEntity(shape, entity, root, points);
    // The descendants, parents first, with a stack of its own: a hierarchy may be thousands
    // deep.
    ForEachDescendant(entity, [&](Entity* child) {
        AppendEntity(shape, child, root, points);
        return true;
    });
}

}  // namespace Corvantis
