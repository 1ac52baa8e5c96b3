// A box, a hull, a cylinder or a cone on one triangle of a polygon mesh (the dynamics dispatcher's
// algorithm for those shapes against a triangle, SolidOnTriangle; registered in SolidsOnMeshes.cpp,
// which gives a solid that cannot lie on the triangle as it is turned, a round rock or a crate on
// its edge, Bullet's own algorithm without the test). Bullet finds one point a step there, and a
// body held up at one corner at a time tips, sinks into the floor and slides on it.
//
// Lying on the floor, flat or tilted by up to 45 degrees (TiltCosine), a solid is held by its
// face turned most squarely down (Flat): the triangle under its middle (that of its box, so a
// part of a body of several is held by the triangles under it), with the mesh's flat neighbours
// around it (Where: beyond only edges where the mesh goes on flat, which add nothing), pushes the
// corners of that face straight out along its normal, up to four of them (Spread), as a box on a
// box is held. The contact is Bullet's own:
// - for a face turned more than 10 degrees from the triangle (LyingCosine: a crate tipping off a
//   ramp onto the floor at its foot) when a corner of it lies beyond an edge where the
//   triangle's mesh folds (PastFold), unless the middle has just crossed the plane (pushed back
//   out by its face even there: Bullet's contact at the fold can push it on in);
// - when another part of the solid lies lower than that face (by more than FaceSlack, 2 mm: a
//   tipped cone's tip), at a fold or a step's edge, or when the face has gone more than 10 cm in
//   (Deep: Bullet brings it back up the way it went in).
// The lowest of a pile, whose middle the pile pressed just past the triangle's plane (within
// 2 cm, Crossing), is still pushed out the side the mesh last held it on: that plane is noted
// (Remember; its normal in the collision object's third user index, its offset in the second)
// at the triangle under a solid's middle whenever the middle lies within 2 cm of it, and kept
// while the middle is just past it. A middle just past it has gone into the mesh across it, and
// a triangle folded from it that the middle lies behind (against its corners' order, inside a
// closed mesh: a table's side under its top) does not hold the solid from behind (a disc
// tipping over a table's edge was drawn inside).
//
// Over a floor that folds gently under the face (the middle beyond an edge where the mesh's edge
// notes say the floor turns by less than 45 degrees: Gently), the floor holds the face as a whole
// (OnUneven, the pass of UnevenPass.cpp).
//
// A cylinder or a cone lying on its round side (its ends tipped more than 45 degrees from the
// triangle) over the flat floor, its middle and its lowest line's two ends over the triangle or
// its flat neighbours, rests on that line (Side): the lowest points of its two rims (a cone's tip
// and the lowest point of its base's rim), those within reach, pushed straight out along the
// triangle's normal, the pair's other points on that plane dropped. Bullet's contact of a round
// side with a large triangle now and then comes out facing along the axis, sideways or down
// through it, and the barrel, held at one end, tips, rocks on one point a step and sinks through.
//
// A hull whose points all lie within a quarter of its margin of their middle (Faces::ball: one
// some 5 mm across and less, whose margin of 1 cm leaves no face it could lie on) is held as a
// ball (Ball): one point, its lowest along the triangle's normal, pushed out along that normal,
// resisting rolling and spinning by its margin and its points' reach (ResistRolling keeps that).
// Bullet's own contact let it sink its margin into the floor and fall through. A larger hull
// lies on its faces as above: held as a ball it slept standing on a corner, an edge or a rim.
//
// The mesh's edge notes (EdgesOf) are Bullet's triangle info map, made by
// BulletShape::BuildMeshEdges; on a mesh without them a middle beyond an edge of its triangle
// meets Bullet's contact, and no face is asked whether it reaches past a fold.
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/BroadphaseCollision/btQuantizedBvh.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <cstring>
#include <new>
#include <utility>

#include "physics/UnevenPass.h"

namespace Corvantis::Solids {

namespace {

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

// Whether a point on a triangle's plane beyond its edges lies beyond only edges where the mesh
// folds by less than 45 degrees (a rolling terrain's), not beyond a step's or a wall's edge.
bool Gently(const btVector3 (&t)[3], const btVector3& wound, const btVector3& p, const btTriangleInfo* edges) {
    if (!edges) return false;
    for (int i = 0; i < 3; ++i) {
        if ((t[(i + 1) % 3] - t[i]).cross(p - t[i]).dot(wound) >= 0) continue;
        btScalar angle = i == 0 ? edges->m_edgeV0V1Angle : i == 1 ? edges->m_edgeV1V2Angle : edges->m_edgeV2V0Angle;
        if (btFabs(angle) >= SIMD_PI / 4) return false;
    }
    return true;
}

// Whether a corner of a solid's face, seen along a triangle's normal (`wound`, as its corners'
// order gives it), lies beyond one of the triangle's edges where the mesh folds.
bool PastFold(const btVector3 (&t)[3], const btVector3& wound, const btTriangleInfo* edges,
              const btConvexPolyhedron& solid, const btAlignedObjectArray<int>& corners, const btTransform& placed) {
    for (int i = 0; i < 3; ++i) {
        btScalar angle = i == 0 ? edges->m_edgeV0V1Angle : i == 1 ? edges->m_edgeV1V2Angle : edges->m_edgeV2V0Angle;
        if (btFabs(angle) <= FlatEdge) continue;
        const btVector3& a = t[i];
        const btVector3& b = t[(i + 1) % 3];
        for (int k = 0; k < corners.size(); ++k)
            if ((b - a).cross(placed * solid.m_vertices[corners[k]] - a).dot(wound) < 0) return true;
    }
    return false;
}

// How far past a triangle's plane a solid's middle may have gone and still be pushed back out
// the side it came from.
constexpr btScalar Crossing = 0.02f;
// How far apart two planes may lie at a solid's middle and be taken for one.
constexpr btScalar PlaneSlack = 0.01f;

// How far from a triangle's plane a solid's face may be turned and still lie on it. A face
// turned further (a crate tipping off a ramp onto the floor at its foot) is held by the
// triangle only when it lies wholly short of the triangle's edges where the mesh folds: at a
// fold it lies on the plane beyond, and held by this one's corners as well a crate sliding off
// a ramp sank twice as deep into the floor at its foot as it does by Bullet's contact there, and
// one set near the fold came to rest across it.
const btScalar LyingCosine = btCos(btRadians(btScalar(10)));

// A solid on one triangle of a polygon mesh. Bullet finds one point a step there (its closest
// point), and a body held up at one corner at a time tips, sinks into the floor and slides on it.
// A solid lying flat on the floor, with its middle above the triangle (over it, in front of it
// whichever way it is wound), rests on the corners of its lowest face, as a box on a box does:
// up to four points at once, pushed out along the triangle's normal, which hold it level at the
// surface, at rest and asleep; a barrel or a cone lying on its round side there rests on its
// lowest line (Side). A floor of many triangles is one plane under it: the triangle under its
// middle holds the face or the line, its flat neighbours add nothing. Anywhere else (tipping,
// across a fold or a step's edge, or gone deep in) the contact is Bullet's own.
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
        const bool ball = faces->ball > 0;
        if (!ball && faces->flat.empty()) return false;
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
        const bool behind = above < 0;
        if (behind) {
            normal = -normal;
            above = -above;
        }
        // The lowest of a pile, pressed into the floor by those above it, can have its middle
        // pass the plane: it is still pushed back out the side the mesh last held it on.
        // Only past the plane it was held by: a ceiling or a shelf's underside it meets from
        // below is another plane, though its normal be the floor's turned round; and a wall
        // square to the floor is not the floor, though the floor's kept normal, rounded, lean
        // a hair its way (a disc tipping over a table's edge, its middle a hair below the top
        // and past the side, was taken for past the side and pushed into the table).
        btVector3 was;
        btScalar offset = 0;
        const bool near = above < Crossing;
        const bool crossed = near && Remembered(solid->getCollisionObject(), was, offset) &&
                             was.dot(normal) < -TiltCosine && btFabs(was.dot(centre) - offset + above) < PlaneSlack;
        if (crossed) {
            normal = -normal;
            above = -above;
        } else if (above <= 0) {
            return false;
        }
        const btTriangleInfo* edges = EdgesOf(triangle);
        Lies where = Where(t, wound, centre - normal * above, edges);
        // A middle just past the plane of the face a mesh held it by last (the top of a closed
        // mesh: a table or a board made as a box's surface) has gone into the mesh across that
        // face. A triangle it lies behind there (against the normal its corners' order gives),
        // folded from that face, does not hold it from behind: a disc tipping over a table's
        // edge, its middle a hair below the top and inside the side, was held by the side from
        // inside and drawn into the table. Nor is another plane taken for the one it was held
        // by while it is past that one: a disc landing hard on a thin board, held by the board's
        // bottom from inside, would be pushed on down. The plane is noted at the triangle under
        // the middle, near it, on the side the middle is pushed out to.
        if ((behind && !crossed) || (near && where == Lies::Inside)) {
            const bool kept = Remembered(solid->getCollisionObject(), was, offset);
            const btScalar past = kept ? was.dot(centre) - offset : 0;
            const bool gone = past < 0 && past > -Crossing;
            if (behind && !crossed && gone && btFabs(was.dot(normal)) < TiltCosine) return false;
            if (near && where == Lies::Inside && !gone)
                Remember(solid->getCollisionObject(), normal, centre - normal * above);
        }
        // Over a floor that folds gently under the face (the middle lies beyond an edge where
        // the floor folds by less than 45 degrees), the floor holds it as a whole, and once it
        // does, for the rest of the pass over its triangles; at a steeper fold (a step's or a
        // wall's edge) as before.
        const btTransform& placed = solid->getWorldTransform();
        const bool covered = uneven.manifold == manifold && uneven.Covers(manifold, placed, triangle);
        if (where == Lies::Elsewhere && !covered && !Gently(t, wound, centre - normal * above, edges)) return false;
        if (ball) return where != Lies::Elsewhere && Ball(solid, *faces, t[0], normal, where, out);
        // Its face turned most squarely down, if it is within TiltCosine of the triangle and
        // nothing else of it lies lower.
        const btVector3 down = placed.getBasis().transpose() * normal;
        const Faces::Flat* lowest = Facing(*faces, down);
        if (!lowest) return where != Lies::Elsewhere && Side(solid, t, wound, normal, edges, where, out);
        const btConvexPolyhedron& solidfaces = faces->polyhedron;
        const btAlignedObjectArray<int>& corners = solidfaces.m_faces[lowest->face].m_indices;
        btScalar least = BT_LARGE_FLOAT, leastface = BT_LARGE_FLOAT;
        for (int i = 0; i < solidfaces.m_vertices.size(); ++i) least = btMin(least, down.dot(solidfaces.m_vertices[i]));
        for (int i = 0; i < corners.size(); ++i)
            leastface = btMin(leastface, down.dot(solidfaces.m_vertices[corners[i]]));
        if (leastface - least > FaceSlack) return false;
        if (covered || where == Lies::Elsewhere) return OnUneven(solid, triangle, *faces, *lowest, t, out);
        // (One whose middle has just passed the plane is pushed back out by its face, even
        // where the face reaches past a fold: Bullet's contact there can push it on in.)
        if (!crossed && edges && -lowest->normal.dot(down) < LyingCosine &&
            PastFold(t, wound, edges, solidfaces, corners, placed))
            return false;
        Held& held = Work();
        held.resize(0);
        const btScalar reach = manifold->getContactBreakingThreshold();
        btScalar deepest = 0;
        for (int i = 0; i < corners.size(); ++i) {
            btVector3 v = placed * solidfaces.m_vertices[corners[i]];
            btScalar depth = (v - t[0]).dot(normal) - faces->margin;
            deepest = btMin(deepest, depth);
            if (depth < reach) held.push_back({v - normal * (depth + faces->margin), depth});
        }
        // (A triangle flat with a neighbour on a gently folding floor may lie far from the face.)
        if (deepest < -Deep)
            return where == Lies::OnTheFlat && edges && OnUneven(solid, triangle, *faces, *lowest, t, out);
        // The triangle under the centre holds the face for all of the flat floor around it.
        if (where == Lies::OnTheFlat) return true;
        out.setPersistentManifold(manifold);
        int chosen[4];
        const btVector3 along = placed.getBasis() * (solidfaces.m_vertices[corners[0]] - lowest->middle);
        for (int i = 0, n = Spread(held, along, normal, chosen); i < n; ++i)
            out.addContactPoint(normal, held[chosen[i]].at, held[chosen[i]].depth);
        return true;
    }

    // A hull whose margin makes it a ball about its points (Faces::ball: points within a
    // quarter of it, a hull of a few mm), over the triangle or a flat neighbour, its middle on
    // the side the mesh holds it on: held by its lowest point along the triangle's normal, as a
    // ball is. Bullet's own contact finds the points' closest to the triangle, and once they
    // reach its plane, which has no inside, it pushes them on through: such a hull sank its
    // margin into a floor and fell through it. Its points make it roll no further than a lumpy
    // ball does: the point resists rolling and spinning by as much as they reach from their
    // middle (the solver bounds that torque by the point's push, as ResistRolling's).
    bool Ball(const btCollisionObjectWrapper* solid, const Faces& faces, const btVector3& on, const btVector3& normal,
              Lies where, btManifoldResult& out) {
        const btTransform& placed = solid->getWorldTransform();
        auto* shape = static_cast<const btConvexShape*>(solid->getCollisionShape());
        const btVector3 lowest = placed * shape->localGetSupportingVertex(placed.getBasis().transpose() * -normal);
        const btScalar depth = (lowest - on).dot(normal);
        if (depth < -Deep) return false;
        if (where == Lies::OnTheFlat) return true;
        if (depth >= manifold->getContactBreakingThreshold()) return true;
        out.setPersistentManifold(manifold);
        out.addContactPoint(normal, lowest - normal * depth, depth);
        for (int i = 0; i < manifold->getNumContacts(); ++i) {
            btManifoldPoint& point = manifold->getContactPoint(i);
            point.m_combinedRollingFriction = point.m_combinedSpinningFriction =
                (faces.pointmargin + faces.ball) * btMax(btScalar(1), point.m_appliedImpulse);
        }
        return true;
    }

    // A barrel or a cone lying on its round side over the flat floor (its middle over the
    // triangle or a flat neighbour), held by the lowest points of its two rims (a cone's by its
    // tip and the lowest point of its base's rim), those within reach, pushed straight out
    // along the triangle's normal. Bullet's own contact there comes from the closest points of
    // the round side and the triangle, which on a large triangle now and then come out facing
    // along the barrel's axis, sideways, or down through the floor: a barrel held at one end
    // only tips, rocks on one point a step and sinks through, spinning. False, for Bullet's own
    // contact, when a point lies beyond an edge where the floor does not go on flat.
    bool Side(const btCollisionObjectWrapper* solid, const btVector3 (&t)[3], const btVector3& wound,
              const btVector3& normal, const btTriangleInfo* edges, Lies where, btManifoldResult& out) {
        const btCollisionShape* shape = solid->getCollisionShape();
        const bool cone = shape->getShapeType() == CONE_SHAPE_PROXYTYPE;
        if (!cone && shape->getShapeType() != CYLINDER_SHAPE_PROXYTYPE) return false;
        int axis = 0;
        btScalar radius = 0, half = 0, margin = 0;
        if (cone) {
            auto* c = static_cast<const btConeShape*>(shape);
            axis = c->getConeUpIndex();
            radius = c->getRadius();
            half = c->getHeight() / 2;
            margin = c->getMargin();
        } else {
            auto* c = static_cast<const btCylinderShape*>(shape);
            axis = c->getUpAxis();
            const btVector3 h = c->getHalfExtentsWithMargin();
            half = h[axis];
            radius = h[(axis + 1) % 3];
        }
        const btTransform& placed = solid->getWorldTransform();
        const btVector3 along = placed.getBasis().getColumn(axis);
        // Down the round side, square to the axis: its lowest line.
        btVector3 across = normal - along * normal.dot(along);
        if (across.length2() < btScalar(0.5)) return false;
        across.normalize();
        const btVector3& middle = placed.getOrigin();
        const btVector3 ends[2] = {cone ? middle + along * half : middle + along * half - across * radius,
                                   middle - along * half - across * radius};
        const btScalar reach = manifold->getContactBreakingThreshold();
        Point points[2];
        int count = 0;
        for (const btVector3& end : ends) {
            const btScalar depth = (end - t[0]).dot(normal) - margin;
            const btVector3 on = end - normal * (depth + margin);
            if (Where(t, wound, on, edges) == Lies::Elsewhere) return false;
            if (depth < reach) points[count++] = {on, depth};
        }
        // The triangle under the middle holds it for all of the flat floor around it.
        if (where == Lies::OnTheFlat) return true;
        if (count == 2 && points[1].depth < points[0].depth) std::swap(points[0], points[1]);
        // The floor's other points of the pair (Bullet's, found at earlier steps) go.
        const bool solidfirst = manifold->getBody0() == solid->getCollisionObject();
        const btScalar near2 = reach * reach;
        for (int m = manifold->getNumContacts() - 1; m >= 0; --m) {
            const btManifoldPoint& point = manifold->getContactPoint(m);
            const btVector3& on = solidfirst ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
            if (btFabs((on - t[0]).dot(normal)) > reach) continue;
            bool mine = false;
            for (int i = 0; i < count && !mine; ++i) mine = (points[i].at - on).length2() < near2;
            if (!mine) manifold->removeContactPoint(m);
        }
        out.setPersistentManifold(manifold);
        for (int i = 0; i < count; ++i) out.addContactPoint(normal, points[i].at, points[i].depth);
        return true;
    }

    // The plane a mesh last held a solid by while its middle lay within Crossing of it, kept in
    // the solid's collision object: its normal in the third user index (-1 when none; each
    // component to within 0.002), its offset along that normal, through the point under the
    // solid's middle, in the second (a float's bits); so the lowest of a pile, pressed until
    // its middle passes the plane, is still pushed out the side it came from.
    static void Remember(const btCollisionObject* solid, const btVector3& normal, const btVector3& on) {
        int packed = 0;
        for (int i = 0; i < 3; ++i)
            packed |= int((btClamped(normal[i], btScalar(-1), btScalar(1)) + 1) * 511.5f) << (10 * i);
        auto* object = const_cast<btCollisionObject*>(solid);
        object->setUserIndex3(packed);
        btVector3 kept;
        btScalar offset = 0;
        Remembered(solid, kept, offset);
        offset = kept.dot(on);
        int bits = 0;
        std::memcpy(&bits, &offset, sizeof bits);
        object->setUserIndex2(bits);
    }
    static bool Remembered(const btCollisionObject* solid, btVector3& normal, btScalar& offset) {
        const int packed = solid->getUserIndex3();
        if (packed < 0) return false;
        for (int i = 0; i < 3; ++i) normal[i] = ((packed >> (10 * i)) & 1023) / 511.5f - 1;
        const int bits = solid->getUserIndex2();
        std::memcpy(&offset, &bits, sizeof offset);
        return true;
    }

    // The face held by the floor under it as a whole (UnevenPass), at the pass's first
    // triangle; false, for Bullet's own contact with this triangle, when it is not.
    bool OnUneven(const btCollisionObjectWrapper* solid, const btCollisionObjectWrapper* triangle, const Faces& faces,
                  const Faces::Flat& face, const btVector3 (&t)[3], btManifoldResult& out) {
        UnevenPass& pass = uneven;
        const btTransform& placed = solid->getWorldTransform();
        const btTransform& mesh = triangle->getWorldTransform();
        if (pass.Covers(manifold, placed, triangle)) {
            // A triangle that turns another face of the solid to itself (its plane passes over
            // the solid's middle) is part of the floor the pass holds when it faces up as the
            // floor does; a wall's is not.
            if (!pass.held) return false;
            if (pass.face != &face && btFabs((t[1] - t[0]).cross(t[2] - t[0]).normalized().dot(pass.up)) < TiltCosine)
                return false;
            if (pass.prism) return true;
            // A solid reaching out past its face meets what lies beyond the outline by
            // Bullet's own contact.
            static Polygon under;
            UnderOutline(pass, t, under);
            return !under.empty();
        }
        const btCollisionObjectWrapper* parent = triangle->m_parent;
        if (!parent || !parent->getCollisionShape()->isConcave()) return false;
        pass.manifold = manifold;
        pass.part = triangle->m_partId;
        pass.index = triangle->m_index;
        pass.solid = placed;
        pass.mesh = mesh;
        pass.face = &face;
        pass.held = false;
        const btVector3 outward = placed.getBasis() * face.normal;
        pass.up = -outward;
        const btConvexPolyhedron& solidfaces = faces.polyhedron;
        const btAlignedObjectArray<int>& corners = solidfaces.m_faces[face.face].m_indices;
        pass.outline.clear();
        btVector3 low(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), high = -low;
        for (int i = 0; i < corners.size(); ++i) {
            pass.outline.push_back(placed * solidfaces.m_vertices[corners[i]] + outward * faces.margin);
            low.setMin(pass.outline.back());
            high.setMax(pass.outline.back());
        }
        // Whether every corner of the solid lies within the outline, seen along the face's normal.
        pass.prism = true;
        for (int v = 0; v < solidfaces.m_vertices.size() && pass.prism; ++v) {
            const btVector3 p = placed * solidfaces.m_vertices[v];
            for (int i = 0; i < corners.size(); ++i) {
                const btVector3& a = pass.outline[i];
                const btVector3& b = pass.outline[(i + 1) % corners.size()];
                btVector3 inward = pass.up.cross(b - a);
                if (inward.dot(pass.outline[(i + 2) % corners.size()] - a) < 0) inward = -inward;
                if (inward.dot(p - a) < -FaceSlack * inward.length()) pass.prism = false;
            }
        }
        // A triangle out of the face's reach does not start the pass (one whose plane passes
        // over the solid's middle turns its top face down to it): one beside the outline, or
        // under it out of reach, touches nothing of a solid within the outline; one the face
        // has gone deep into is Bullet's.
        const btScalar reach = manifold->getContactBreakingThreshold();
        static Polygon mine;
        UnderOutline(pass, t, mine);
        bool near = false, deep = false;
        for (const btVector3& p : mine) {
            const btScalar depth = pass.up.dot(pass.outline[0] - p);
            near = near || (depth < reach && depth > -Deep);
            deep = deep || depth <= -Deep;
        }
        if (!near) {
            pass.manifold = nullptr;
            return pass.prism && !deep;
        }
        // The floor's triangles within reach of the face, or as deep in as the face may be.
        const btScalar around = btMax(reach, Deep);
        low -= btVector3(around, around, around);
        high += btVector3(around, around, around);
        btVector3 locallow, localhigh;
        btTransformAabb(low, high, 0, mesh.inverse(), locallow, localhigh);
        Held& held = Work();
        held.resize(0);
        UnderFace under(pass, mesh, pass.outline[0], reach);
        static_cast<const btConcaveShape*>(parent->getCollisionShape())
            ->processAllTriangles(&under, locallow, localhigh);
        btScalar deepest = BT_LARGE_FLOAT;
        for (int i = 0; i < held.size(); ++i) deepest = btMin(deepest, held[i].depth);
        if (held.size() > 0 && deepest < -Deep) return false;
        pass.held = true;
        // The manifold keeps only what it is given now.
        int chosen[4];
        const int count = Under(held, pass.up, placed.getOrigin(), chosen);
        const bool solidfirst = manifold->getBody0() == solid->getCollisionObject();
        const btScalar near2 = reach * reach;
        for (int m = manifold->getNumContacts() - 1; m >= 0; --m) {
            const btManifoldPoint& point = manifold->getContactPoint(m);
            // (A point of a steeper triangle, a wall's, stays.)
            const btVector3 normal = solidfirst ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
            if (normal.dot(pass.up) < TiltCosine) continue;
            const btVector3& on = solidfirst ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
            bool mine = false;
            for (int i = 0; i < count && !mine; ++i) mine = (held[chosen[i]].at - on).length2() < near2;
            if (!mine) manifold->removeContactPoint(m);
        }
        out.setPersistentManifold(manifold);
        for (int i = 0; i < count; ++i) out.addContactPoint(pass.up, held[chosen[i]].at, held[chosen[i]].depth);
        return true;
    }

    btPersistentManifold* manifold;
    btCollisionAlgorithm* bullets;  // Bullet's own algorithm for the pair
};

}  // namespace

btCollisionAlgorithm* NewSolidOnTriangle(btCollisionAlgorithmConstructionInfo& ci,
                                         const btCollisionObjectWrapper* solid,
                                         const btCollisionObjectWrapper* triangle, btCollisionAlgorithm* bullets) {
    void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(SolidOnTriangle));
    return new (memory) SolidOnTriangle(ci, solid, triangle, bullets);
}

const size_t SolidOnTriangleSize = sizeof(SolidOnTriangle);

}  // namespace Corvantis::Solids
