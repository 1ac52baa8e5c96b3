#include "physics/SolidsOnMeshes.h"

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/BroadphaseCollision/btQuantizedBvh.h>
#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "physics/BulletInternal.h"

namespace Corvantis {

namespace {

// The faces of a box, a hull, a barrel or a cone, built the first time it meets a triangle and
// kept in the shape's user pointer until the shape goes (ForgetFaces); a shape whose faces
// cannot be found keeps an empty record, so it is not asked again. A hull's and a cone's faces
// lie their margin out from their points, where their other contacts are found. Built on a copy:
// a shape that carries faces of its own meets other boxes and hulls by them too, and those
// contacts stay Bullet's.
struct Faces {
    btConvexPolyhedron polyhedron;
    // How far out from its corners the solid's surface lies (a hull's and a cone's margin).
    btScalar margin = 0;
    // For each face, whether the solid rolls off it: a neighbouring face lies less than
    // RollDegrees away (a hull barrel's sides), so it turns onto it at a push.
    std::vector<bool> rolls;
};

constexpr btScalar RollDegrees = 30;

// A barrel's or a cone's round side as a prism or a pyramid of this many sides: its flat ends
// are what it lies on by a face (its sides roll).
constexpr int RoundSides = 16;

// The most points a shape's faces are moved out by its margin for (see FacesOf).
constexpr int MostShiftedPoints = 64;

// A hull of the points, its faces lying `margin` out from them.
std::unique_ptr<btPolyhedralConvexShape> HullOf(const std::vector<btVector3>& points, btScalar margin) {
    auto hull = std::make_unique<btConvexHullShape>(reinterpret_cast<const btScalar*>(points.data()),
                                                    static_cast<int>(points.size()), sizeof(btVector3));
    hull->setMargin(margin);
    return hull;
}

const Faces* FacesOf(const btCollisionShape* shape) {
    if (auto* known = static_cast<const Faces*>(shape->getUserPointer())) return known;
    std::unique_ptr<btPolyhedralConvexShape> copy;
    btScalar margin = 0;
    const int type = shape->getShapeType();
    if (type == BOX_SHAPE_PROXYTYPE) {
        copy = std::make_unique<btBoxShape>(static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin());
    } else if (type == CONVEX_HULL_SHAPE_PROXYTYPE) {
        auto* hull = static_cast<const btConvexHullShape*>(shape);
        std::vector<btVector3> points;
        for (int i = 0; i < hull->getNumPoints(); ++i) points.push_back(hull->getScaledPoint(i));
        copy = HullOf(points, 0);
        margin = hull->getMargin();
    } else {
        // A cylinder's margin lies inside its size, a cone's outside.
        int axis = 0;
        btScalar radius = 0, half = 0;
        bool cone = type == CONE_SHAPE_PROXYTYPE;
        if (cone) {
            auto* c = static_cast<const btConeShape*>(shape);
            axis = c->getConeUpIndex();
            radius = c->getRadius();
            half = c->getHeight() / 2;
        } else {
            auto* c = static_cast<const btCylinderShape*>(shape);
            axis = c->getUpAxis();
            btVector3 h = c->getHalfExtentsWithMargin();
            half = h[axis];
            radius = h[(axis + 1) % 3];
        }
        std::vector<btVector3> points;
        for (int k = 0; k < RoundSides; ++k) {
            btScalar a = SIMD_2_PI * k / RoundSides;
            btVector3 p;
            p[axis] = -half;
            p[(axis + 1) % 3] = radius * btCos(a);
            p[(axis + 2) % 3] = radius * btSin(a);
            points.push_back(p);
            if (!cone) {
                p[axis] = half;
                points.push_back(p);
            }
        }
        if (cone) {
            btVector3 apex(0, 0, 0);
            apex[axis] = half;
            points.push_back(apex);
        }
        copy = HullOf(points, 0);
        margin = cone ? shape->getMargin() : 0;
    }
    // The faces moved out by the margin, where the shape's other contacts lie; Bullet finds those
    // by trying every three of its points, which for a hull of a thousand points (a ball) takes
    // minutes: a shape of more points keeps the faces through its points, its corners' depths
    // counted from the margin out.
    auto* faces = new Faces;
    const bool shift = margin > 0 && copy->getNumVertices() <= MostShiftedPoints;
    copy->setMargin(margin);
    faces->margin = shift ? 0 : margin;
    if (copy->initializePolyhedralFeatures(shift ? 1 : 0) && copy->getConvexPolyhedron())
        faces->polyhedron = *copy->getConvexPolyhedron();
    // A face rolls when a face sharing one of its edges lies within RollDegrees of it.
    const btAlignedObjectArray<btFace>& all = faces->polyhedron.m_faces;
    const btScalar rollcosine = btCos(btRadians(RollDegrees));
    faces->rolls.assign(all.size(), false);
    std::map<std::pair<int, int>, std::vector<int>> edges;
    for (int f = 0; f < all.size(); ++f) {
        const btAlignedObjectArray<int>& corners = all[f].m_indices;
        for (int i = 0; i < corners.size(); ++i) {
            int a = corners[i], b = corners[(i + 1) % corners.size()];
            edges[{btMin(a, b), btMax(a, b)}].push_back(f);
        }
    }
    auto normal = [&all](int f) { return btVector3(all[f].m_plane[0], all[f].m_plane[1], all[f].m_plane[2]); };
    for (const auto& [edge, sharing] : edges)
        for (int a : sharing)
            for (int b : sharing)
                if (a != b && normal(a).dot(normal(b)) > rollcosine) faces->rolls[a] = true;
    const_cast<btCollisionShape*>(shape)->setUserPointer(faces);
    return faces;
}

// The angle between two triangles, in radians, under which the mesh counts as flat across their edge.
constexpr btScalar FlatEdge = 0.01f;

// The angles a mesh's triangle makes with its neighbours across its three edges, when the
// mesh has them (a body's mesh does, BuildMeshEdges), else null.
const btTriangleInfo* EdgesOf(const btCollisionObjectWrapper* triangle) {
    const btCollisionObjectWrapper* mesh = triangle->m_parent;
    if (!mesh) return nullptr;
    const btCollisionShape* shape = mesh->getCollisionShape();
    if (shape->getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
        shape = static_cast<const btScaledBvhTriangleMeshShape*>(shape)->getChildShape();
    if (shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) return nullptr;
    const btTriangleInfoMap* edges = static_cast<const btBvhTriangleMeshShape*>(shape)->getTriangleInfoMap();
    if (!edges) return nullptr;
    int key = (triangle->m_partId << (31 - MAX_NUM_PARTS_IN_BITS)) | triangle->m_index;
    return edges->find(key);
}

// Where a point on a triangle's plane lies: inside its three edges, beyond only edges where the
// mesh goes on flat (a floor of many triangles), or elsewhere. `wound` is the normal its
// corners' order gives.
enum class Lies { Inside, OnTheFlat, Elsewhere };

Lies Where(const btVector3 (&t)[3], const btVector3& wound, const btVector3& p, const btTriangleInfo* edges) {
    Lies where = Lies::Inside;
    for (int i = 0; i < 3; ++i) {
        const btVector3& a = t[i];
        const btVector3& b = t[(i + 1) % 3];
        if ((b - a).cross(p - a).dot(wound) >= 0) continue;
        if (!edges) return Lies::Elsewhere;
        btScalar angle = i == 0 ? edges->m_edgeV0V1Angle : i == 1 ? edges->m_edgeV1V2Angle : edges->m_edgeV2V0Angle;
        if (btFabs(angle) > FlatEdge) return Lies::Elsewhere;
        where = Lies::OnTheFlat;
    }
    return where;
}

// A point of a face on a triangle's plane and how far the face lies out from it (below 0: in).
struct Point {
    btVector3 at;
    btScalar depth;
};
using Held = btAlignedObjectArray<Point>;

// The points of one contact, kept from one to the next (the steps run on one thread, one pair at
// a time). The algorithm itself stays as small as Bullet's own: it lives in the dispatcher's pool.
Held& Work() {
    static Held held;
    return held;
}

// Four of the points, the same ones from step to step, spanning as much of them as four can, in
// the order the solver takes them: the deepest, the one furthest from it, and the furthest from
// their line on either side. A manifold keeps four points, and handed a round face's sixteen it
// would swap them at every step and the body would never quite rest; and pushed out at one side
// of a thin face first, then the other, a plank landing on its edge would be tipped over.
int Corners(const Held& held, const btVector3& normal, int (&chosen)[4]) {
    const int n = held.size();
    if (n <= 2) {
        for (int i = 0; i < n; ++i) chosen[i] = i;
        return n;
    }
    int first = 0;
    for (int i = 1; i < n; ++i)
        if (held[i].depth < held[first].depth) first = i;
    int second = first;
    for (int i = 0; i < n; ++i)
        if ((held[i].at - held[first].at).length2() > (held[second].at - held[first].at).length2()) second = i;
    int left = -1, right = -1;
    btScalar most = 0, least = 0;
    for (int i = 0; i < n; ++i) {
        btScalar side = (held[second].at - held[first].at).cross(held[i].at - held[first].at).dot(normal);
        if (side > most) most = side, left = i;
        if (side < least) least = side, right = i;
    }
    int count = 0;
    for (int i : {first, second, left, right})
        if (i >= 0) chosen[count++] = i;
    return count;
}

// How deep a face may have gone into the floor in one step and still be pushed straight back
// out by it; a body that fell further in (a plank dropped on its edge without swept collision)
// is left to Bullet, which brings it back up by the way it went in.
constexpr btScalar Deep = 0.1f;

// How far from level a solid's face may lie on a triangle and still be held by its face: a box
// settling rocks by a few degrees, a hull barrel of 16 sides rolls over faces 11.25 degrees apart.
const btScalar FlatCosine = btCos(btRadians(btScalar(10)));

// A solid on one triangle of a polygon mesh. Bullet finds one point a step there (its closest
// point), and a body held up at one corner at a time tips, sinks into the floor and slides on it.
// A solid lying flat on the floor, with its middle above the triangle (over it, in front of it
// whichever way it is wound), rests on the corners of its lowest face, as a box on a box does:
// up to four points at once, pushed out along the triangle's normal, which hold it level at the
// surface, at rest and asleep. A floor of many triangles is one plane under it: the triangle
// under its middle holds the face, its flat neighbours add nothing. Anywhere else (tipping,
// rolling on a round side, across a fold or a step's edge, or gone deep in) the contact is
// Bullet's own.
class SolidOnTriangle : public btActivatingCollisionAlgorithm {
public:
    SolidOnTriangle(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* solid,
                    const btCollisionObjectWrapper* triangle, btCollisionAlgorithm* bullets)
        : btActivatingCollisionAlgorithm(ci, solid, triangle), manifold(ci.m_manifold), bullets(bullets) {}
    ~SolidOnTriangle() override {
        bullets->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(bullets);
    }

    void processCollision(const btCollisionObjectWrapper* solid, const btCollisionObjectWrapper* triangle,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        if (!manifold || !Flat(solid, triangle, *out)) bullets->processCollision(solid, triangle, info, out);
    }
    btScalar calculateTimeOfImpact(btCollisionObject* a, btCollisionObject* b, const btDispatcherInfo& info,
                                   btManifoldResult* out) override {
        return bullets->calculateTimeOfImpact(a, b, info, out);
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override { bullets->getAllContactManifolds(manifolds); }

private:
    // Holds the solid by the corners of its lowest face when it lies flat over the triangle's
    // floor; false, for Bullet's own contact, when it does not.
    bool Flat(const btCollisionObjectWrapper* solid, const btCollisionObjectWrapper* triangle, btManifoldResult& out) {
        const Faces* faces = FacesOf(solid->getCollisionShape());
        if (!faces) return false;
        auto* shape = static_cast<const btTriangleShape*>(triangle->getCollisionShape());
        const btTransform& at = triangle->getWorldTransform();
        btVector3 t[3] = {at * shape->m_vertices1[0], at * shape->m_vertices1[1], at * shape->m_vertices1[2]};
        const btVector3 wound = (t[1] - t[0]).cross(t[2] - t[0]);
        if (wound.length2() < SIMD_EPSILON) return false;
        btVector3 normal = wound.normalized();
        // The solid's own middle, not its body's: a part of a body of several (a decomposition,
        // a shape of several hulls) lies over triangles its body's middle may be far from, and
        // only the triangles under the part are looked at for it.
        btVector3 low, high;
        solid->getCollisionShape()->getAabb(solid->getWorldTransform(), low, high);
        const btVector3 centre = (low + high) * btScalar(0.5);
        btScalar above = (centre - t[0]).dot(normal);
        if (above < 0) {
            normal = -normal;
            above = -above;
        }
        if (above <= 0) return false;
        Lies where = Where(t, wound, centre - normal * above, EdgesOf(triangle));
        if (where == Lies::Elsewhere) return false;
        const btTransform& placed = solid->getWorldTransform();
        btScalar level = 0;
        int lowest = -1;
        const btAlignedObjectArray<btFace>& all = faces->polyhedron.m_faces;
        for (int f = 0; f < all.size(); ++f) {
            const btScalar* plane = all[f].m_plane;
            btScalar down = -(placed.getBasis() * btVector3(plane[0], plane[1], plane[2])).dot(normal);
            if (down > level) {
                level = down;
                lowest = f;
            }
        }
        if (lowest < 0 || level < FlatCosine || faces->rolls[lowest]) return false;
        Held& held = Work();
        held.resize(0);
        const btScalar reach = manifold->getContactBreakingThreshold();
        const btAlignedObjectArray<int>& corners = all[lowest].m_indices;
        btScalar deepest = 0;
        for (int i = 0; i < corners.size(); ++i) {
            btVector3 v = placed * faces->polyhedron.m_vertices[corners[i]];
            btScalar depth = (v - t[0]).dot(normal) - faces->margin;
            deepest = btMin(deepest, depth);
            if (depth < reach) held.push_back({v - normal * (depth + faces->margin), depth});
        }
        if (deepest < -Deep) return false;
        // The triangle under the centre holds the face for all of the flat floor around it.
        if (where == Lies::OnTheFlat) return true;
        out.setPersistentManifold(manifold);
        int chosen[4];
        for (int i = 0, n = Corners(held, normal, chosen); i < n; ++i)
            out.addContactPoint(normal, held[chosen[i]].at, held[chosen[i]].depth);
        return true;
    }

    btPersistentManifold* manifold;
    btCollisionAlgorithm* bullets;  // Bullet's own algorithm for the pair
};

// One for every dispatcher: Bullet's own algorithm comes from the configuration of the
// dispatcher asking (each World has its own, gone with it).
struct SolidOnTriangleCreate : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* solid,
                                                   const btCollisionObjectWrapper* triangle) override {
        btCollisionConfiguration* configuration =
            static_cast<btCollisionDispatcher*>(ci.m_dispatcher1)->getCollisionConfiguration();
        btCollisionAlgorithm* bullets =
            configuration
                ->getCollisionAlgorithmCreateFunc(solid->getCollisionShape()->getShapeType(), TRIANGLE_SHAPE_PROXYTYPE)
                ->CreateCollisionAlgorithm(ci, solid, triangle);
        void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(SolidOnTriangle));
        return new (memory) SolidOnTriangle(ci, solid, triangle, bullets);
    }
};

}  // namespace

void HoldSolidsOnMeshes(btCollisionDispatcher* dispatcher) {
    static SolidOnTriangleCreate create;
    for (int solid : {BOX_SHAPE_PROXYTYPE, CONVEX_HULL_SHAPE_PROXYTYPE, CYLINDER_SHAPE_PROXYTYPE, CONE_SHAPE_PROXYTYPE})
        dispatcher->registerCollisionCreateFunc(solid, TRIANGLE_SHAPE_PROXYTYPE, &create);
}

// A hull of more faces than this is round enough that its own axes find its thinnest side (a
// ball's hundreds of faces would be looked at every time its body changes).
constexpr int MostFaceSides = 32;

void FaceNormals(const btCollisionShape* shape, std::vector<btVector3>& out) {
    const Faces* faces = FacesOf(shape);
    if (!faces || faces->polyhedron.m_faces.size() > MostFaceSides) return;
    for (int f = 0; f < faces->polyhedron.m_faces.size(); ++f) {
        const btScalar* plane = faces->polyhedron.m_faces[f].m_plane;
        out.emplace_back(plane[0], plane[1], plane[2]);
    }
}

void ForgetFaces(btCollisionShape* shape) {
    int type = shape->getShapeType();
    if (type != BOX_SHAPE_PROXYTYPE && type != CONVEX_HULL_SHAPE_PROXYTYPE && type != CYLINDER_SHAPE_PROXYTYPE &&
        type != CONE_SHAPE_PROXYTYPE)
        return;
    delete static_cast<Faces*>(shape->getUserPointer());
    shape->setUserPointer(nullptr);
}

}  // namespace Corvantis
