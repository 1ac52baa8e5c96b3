// Two of the solids on each other (SolidOnSolid: every pair of box, hull, cylinder and cone but box
// on box, which Bullet holds by four points itself; registered in SolidsOnMeshes.cpp). Bullet
// finds one point a step between them, and a thin or small solid lying on another rocks on it and
// sinks: a coin thrown onto a box floor ends inside it, a pile of coins pushes its lowest through.
// In order, all into one manifold:
// - Flat: of the faces of each that a face of the other lies on (within 45 degrees, TiltCosine,
//   with the other's middle over it, and that face the lowest of its solid there), the one the
//   two are least deep across holds them by the polygon of the top face clipped to the bottom
//   face's edges, up to four of its corners (Hold, Spread); not when more than 10 cm in (Deep).
// - SolidOnSolid::Side: a cylinder lying on its round side on a face of the other (its axis
//   within about 10 degrees of level with it, its middle over it) rests on its lowest line,
//   clipped to the face, as on a triangle. Bullet's one point a step, dropped whenever the rim
//   under it moves further than the pair's few millimetres of breaking distance, left a disc
//   turning about the upright on its rim rocking from edge to edge, 8 mm deep, spinning on.
// - Inside: a solid whose middle has gone inside the other (a coin driven into a box floor) is
//   pushed back out of the face nearest its middle, by its face turned most squarely to it. It
//   is looked for first when the pair's last points went deeper than 5 mm (Shallow), or deeper
//   than the thinner solid's middle lies in from its nearest face (a coin 2 mm thick; not for a
//   pair less than 0.5 mm in: DeepEnough); and after Bullet's contact, when the pair had no
//   points left and Bullet's new point is that deep (a thin disc spun over by its rim's landing).
// - Otherwise the contact is Bullet's own, written to the same manifold (cleared when the pair
//   turns from one kind of contact to the other: Turn).
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>

#include <new>

#include "physics/SolidsShared.h"

namespace Corvantis::Solids {

namespace {

// How deep a pair must have gone in for a solid's middle to be looked for inside the other.
constexpr btScalar Shallow = 0.005f;

// Half the thickness of the thinnest solid looked for inside another before Shallow (a coin
// 1 mm thick).
constexpr btScalar ThinnestHalf = 0.0005f;

// Two solids, each a box, a hull, a barrel or a cone (a box on a box excepted: Bullet holds it
// by its own four points). Bullet finds one point a step between them, from their closest
// points, and a thin or small solid lying on another rocks on it and sinks: a coin thrown onto
// a box floor ends inside it, a pile of coins pushes its lowest ones through. When a face of
// one lies within TiltCosine of a face of the other and the other's middle lies over it, the
// pair is held by the polygon the two faces share (the lower face clipped to the upper, or
// the other way round), up to four of its corners, as a box on a box is; a solid whose middle
// has gone inside the other is pushed back out by its nearest face; a barrel or a disc lying on
// its round side on a face of the other rests on its lowest line (Side); otherwise, the contact
// is Bullet's own. All write to one manifold.
class SolidOnSolid : public btActivatingCollisionAlgorithm {
public:
    SolidOnSolid(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                 const btCollisionObjectWrapper* b)
        : btActivatingCollisionAlgorithm(ci, a, b), manifold(ci.m_manifold) {
        if (!manifold) {
            manifold = m_dispatcher->getNewManifold(a->getCollisionObject(), b->getCollisionObject());
            own = true;
        }
        btCollisionAlgorithmConstructionInfo mine = ci;
        mine.m_manifold = manifold;
        btCollisionConfiguration* configuration =
            static_cast<btCollisionDispatcher*>(ci.m_dispatcher1)->getCollisionConfiguration();
        bullets = configuration
                      ->getCollisionAlgorithmCreateFunc(a->getCollisionShape()->getShapeType(),
                                                        b->getCollisionShape()->getShapeType())
                      ->CreateCollisionAlgorithm(mine, a, b);
    }
    ~SolidOnSolid() override {
        bullets->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(bullets);
        if (own) m_dispatcher->releaseManifold(manifold);
    }

    void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        out->setPersistentManifold(manifold);
        if (!Flat(a, b, *out) && !Side(a, b, *out)) {
            // Whether the pair went deep at the last step. A solid spinning fast (a thin disc
            // tipped over by its rim's landing, its middle carried past a box's top) has turned
            // its last points too far for Bullet to keep any, and then only Bullet's new point
            // shows how deep it went: a middle inside is looked for after that.
            const bool none = manifold->getNumContacts() == 0;
            if (!(!none && DeepEnough(a, b) && Inside(a, b, *out))) {
                Turn(false);
                bullets->processCollision(a, b, info, out);
                if (none && DeepEnough(a, b)) Inside(a, b, *out);
            }
        }
        if (own) out->refreshContactPoints();
    }
    btScalar calculateTimeOfImpact(btCollisionObject* a, btCollisionObject* b, const btDispatcherInfo& info,
                                   btManifoldResult* out) override {
        return bullets->calculateTimeOfImpact(a, b, info, out);
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override {
        if (own) manifolds.push_back(manifold);
    }

private:
    // A face of one solid that the other lies on by a face of its own, and how far the two are
    // apart along the first face's normal (below 0: how deep the other is in).
    struct Resting {
        const btCollisionObjectWrapper* top;
        const Faces* topfaces;
        const Faces::Flat* on;
        const btCollisionObjectWrapper* bottom;
        const Faces* bottomfaces;
        const Faces::Flat* face;
        bool swapped;  // `top` is the pair's second solid
        btScalar gap;
        btVector3 middle;  // the top solid's, in the bottom solid's own space
    };

    // The middle of the top solid in the bottom's own space.
    static btVector3 Middle(const btCollisionObjectWrapper* top, const Faces* topfaces,
                            const btCollisionObjectWrapper* bottom) {
        return bottom->getWorldTransform().invXform(top->getWorldTransform() * topfaces->centre);
    }

    // Adds the points of a face lying on a face of the other solid, when one does; false, for
    // Bullet's own contact, when neither does. Of the faces each could lie on, the one the two
    // are least deep across holds them, as two boxes are held.
    bool Flat(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, btManifoldResult& out) {
        const Faces* fa = FacesOf(a->getCollisionShape());
        const Faces* fb = FacesOf(b->getCollisionShape());
        if (fa->flat.empty() || fb->flat.empty()) return false;
        Resting best{};
        bool found = false;
        for (Resting r : {Resting{a, fa, nullptr, b, fb, nullptr, false, 0, Middle(a, fa, b)},
                          Resting{b, fb, nullptr, a, fa, nullptr, true, 0, Middle(b, fb, a)}}) {
            // The bottom's faces whose region the top's middle lies in, and the top's face
            // turned most squarely to each.
            btMatrix3x3 turn;
            bool turned = false;
            for (const Faces::Flat& face : r.bottomfaces->flat) {
                const btVector3 along = r.middle - face.middle;
                const btScalar height = face.normal.dot(along);
                if (height <= face.lift || (along - face.normal * height).length2() > face.reach2) continue;
                r.face = &face;
                if (!turned) {
                    turn =
                        r.top->getWorldTransform().getBasis().transposeTimes(r.bottom->getWorldTransform().getBasis());
                    turned = true;
                }
                r.on = Facing(*r.topfaces, turn * face.normal);
                if (r.on && Gap(r) && (!found || r.gap > best.gap)) {
                    best = r;
                    found = true;
                }
            }
        }
        if (!found || best.gap < -Deep) return false;
        Hold(best, out);
        return true;
    }

    // Whether the solid on top lies over the face with its middle, its face `on` lowest of it
    // there; sets how far apart the two are.
    static bool Gap(Resting& r) {
        const btTransform& tb = r.bottom->getWorldTransform();
        const btVector3& middle = r.middle;
        const btVector3& n = r.face->normal;
        if (!Over(r.bottomfaces->polyhedron, *r.face, middle)) return false;
        btScalar lowest = 0;
        if (!Lowest(r, &lowest)) return false;
        r.gap = lowest + n.dot(tb.inverseTimes(r.top->getWorldTransform()).getOrigin()) - r.topfaces->margin -
                r.face->offset;
        return true;
    }

    // Whether the top solid's face `on` is the lowest of it along the bottom face's normal
    // (within FaceSlack): a tipped cone's tip lies lower than its base, and its base does not
    // hold it. Sets how low its lowest corner lies along the normal, in its own space.
    static bool Lowest(const Resting& r, btScalar* least = nullptr) {
        const btVector3& n = r.face->normal;
        const btTransform into = r.bottom->getWorldTransform().inverseTimes(r.top->getWorldTransform());
        const btVector3 down = into.getBasis().transpose() * n;
        const btConvexPolyhedron& upper = r.topfaces->polyhedron;
        btScalar lowest = BT_LARGE_FLOAT, lowestface = BT_LARGE_FLOAT;
        for (int i = 0; i < upper.m_vertices.size(); ++i) lowest = btMin(lowest, down.dot(upper.m_vertices[i]));
        const btAlignedObjectArray<int>& corners = upper.m_faces[r.on->face].m_indices;
        for (int i = 0; i < corners.size(); ++i) lowestface = btMin(lowestface, down.dot(upper.m_vertices[corners[i]]));
        if (least) *least = lowest;
        return lowestface - lowest <= FaceSlack;
    }

    // How deep the pair's deepest point went in at the last step (0 when none did).
    btScalar Deepest() const {
        btScalar deepest = 0;
        for (int i = 0; i < manifold->getNumContacts(); ++i)
            deepest = btMin(deepest, manifold->getContactPoint(i).getDistance());
        return deepest;
    }

    // Whether the pair went deep enough at the last step for a middle to be looked for inside
    // the other: Shallow, or as deep as the thinner solid's middle lies in from its nearest face
    // (a coin 2 mm thick sunk 1 mm into a box has its middle inside, and Bullet's one point a
    // step rocks it on its rim and sinks it further).
    bool DeepEnough(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) const {
        const btScalar deepest = Deepest();
        if (deepest < -Shallow) return true;
        // (A pair resting on each other, a fraction of a millimetre in, looks no further.)
        if (deepest >= -ThinnestHalf) return false;
        for (const Faces* f : {FacesOf(a->getCollisionShape()), FacesOf(b->getCollisionShape())})
            for (const Faces::Flat& face : f->flat)
                if (deepest < -(face.offset - face.normal.dot(f->centre))) return true;
        return false;
    }

    // A solid whose middle has gone inside the other (a coin driven into a box floor) is pushed
    // back out of the face nearest its middle, by its face turned most squarely to it or its
    // lowest corner. Bullet's own contact there may push a thin solid along its own face and
    // hold it inside for good.
    bool Inside(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, btManifoldResult& out) {
        const Faces* fa = FacesOf(a->getCollisionShape());
        const Faces* fb = FacesOf(b->getCollisionShape());
        for (Resting r : {Resting{a, fa, nullptr, b, fb, nullptr, false, 0, Middle(a, fa, b)},
                          Resting{b, fb, nullptr, a, fa, nullptr, true, 0, Middle(b, fb, a)}}) {
            if (r.topfaces->flat.empty() || r.bottomfaces->flat.empty()) continue;
            const btVector3& middle = r.middle;
            // The face the middle is nearest, if it is inside them all.
            const btConvexPolyhedron& lower = r.bottomfaces->polyhedron;
            btScalar nearest = -BT_LARGE_FLOAT;
            int face = -1;
            for (int f = 0; f < lower.m_faces.size(); ++f) {
                const btScalar* plane = lower.m_faces[f].m_plane;
                btScalar beyond =
                    btVector3(plane[0], plane[1], plane[2]).dot(middle) + plane[3] - r.bottomfaces->margin;
                if (beyond >= 0) {
                    face = -1;
                    break;
                }
                if (beyond > nearest) nearest = beyond, face = f;
            }
            if (face < 0) continue;
            for (const Faces::Flat& f : r.bottomfaces->flat)
                if (f.face == face) r.face = &f;
            if (!r.face) continue;
            r.on = Facing(*r.topfaces, (r.top->getWorldTransform().getBasis().transpose() *
                                        r.bottom->getWorldTransform().getBasis()) *
                                           r.face->normal);
            if (r.on && Lowest(r)) {
                Hold(r, out);
                return true;
            }
        }
        return false;
    }

    // A barrel or a disc lying on its round side on a face of the other solid, its axis level
    // with the face (within about 10 degrees) and its middle over it: held by the ends of its
    // lowest line (the lowest points of its two rims) or, where the line runs past the face's
    // edge, of its part over the face, those within reach, pushed straight out of the face, as
    // a mesh's triangle holds it. Bullet's own contact there is one point a step, kept while the body's
    // material under it moves less than the pair's breaking distance (a few millimetres for a
    // coin): a disc standing on its rim and turning about the upright loses it at every step,
    // rocks from one edge of its rim to the other on one point at a time, sinks 8 mm into the
    // floor and spins on for good. False, for Bullet's own contact, when neither solid lies so.
    bool Side(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, btManifoldResult& out) {
        for (const bool swapped : {false, true}) {
            const btCollisionObjectWrapper* round = swapped ? b : a;
            const btCollisionObjectWrapper* other = swapped ? a : b;
            const btCollisionShape* shape = round->getCollisionShape();
            if (shape->getShapeType() != CYLINDER_SHAPE_PROXYTYPE) continue;
            const Faces* faces = FacesOf(other->getCollisionShape());
            if (faces->flat.empty()) continue;
            auto* cylinder = static_cast<const btCylinderShape*>(shape);
            const int axis = cylinder->getUpAxis();
            const btVector3 h = cylinder->getHalfExtentsWithMargin();
            const btScalar half = h[axis], radius = h[(axis + 1) % 3];
            const btTransform& tb = other->getWorldTransform();
            const btTransform into = tb.inverseTimes(round->getWorldTransform());
            const btVector3 along = into.getBasis().getColumn(axis);
            const btVector3& middle = into.getOrigin();
            const btConvexPolyhedron& lower = faces->polyhedron;
            for (const Faces::Flat& face : faces->flat) {
                const btVector3& n = face.normal;
                if (btFabs(n.dot(along)) > btScalar(0.17) || !Over(lower, face, middle)) continue;
                const btAlignedObjectArray<int>& rim = lower.m_faces[face.face].m_indices;
                // Down the round side, square to the axis: its lowest line.
                const btVector3 across = (n - along * n.dot(along)).normalized();
                btVector3 ends[2] = {middle + along * half - across * radius, middle - along * half - across * radius};
                // The part of it over the face: a barrel whose end hangs past the face's edge is
                // held up to the edge, so that it tips over it when loaded there.
                bool apart = false;
                for (int i = 0; i < rim.size() && !apart; ++i) {
                    const btVector3 inward = Inward(lower, rim, i, face);
                    const btVector3& at = lower.m_vertices[rim[i]];
                    const btScalar d0 = inward.dot(ends[0] - at), d1 = inward.dot(ends[1] - at);
                    apart = d0 < 0 && d1 < 0;
                    if (apart) break;
                    if (d0 < 0) ends[0] += (ends[1] - ends[0]) * (d0 / (d0 - d1));
                    if (d1 < 0) ends[1] += (ends[0] - ends[1]) * (d1 / (d1 - d0));
                }
                if (apart) continue;
                const btScalar reach = manifold->getContactBreakingThreshold();
                Point points[2];
                int count = 0;
                for (const btVector3& end : ends) {
                    const btScalar depth = n.dot(end) - face.offset;
                    if (depth < -Deep) return false;
                    if (depth < reach) points[count++] = {end, depth};
                }
                Turn(true);
                const btVector3 up = tb.getBasis() * n;
                for (int i = 0; i < count; ++i) {
                    // Bullet's point lies on the pair's second solid, its normal pointing from it to the first.
                    if (swapped)
                        out.addContactPoint(-up, tb * points[i].at, points[i].depth);
                    else
                        out.addContactPoint(up, tb * (points[i].at - n * points[i].depth), points[i].depth);
                }
                return true;
            }
        }
        return false;
    }

    // Whether a point (in the solid's space) lies over the face: outside its plane, within its
    // edges seen along its normal.
    static bool Over(const btConvexPolyhedron& solid, const Faces::Flat& face, const btVector3& p) {
        if (face.normal.dot(p) <= face.offset) return false;
        const btAlignedObjectArray<int>& rim = solid.m_faces[face.face].m_indices;
        for (int i = 0; i < rim.size(); ++i)
            if (Inward(solid, rim, i, face).dot(p - solid.m_vertices[rim[i]]) < 0) return false;
        return true;
    }

    // The direction into a face from its i-th edge, along the face, in its solid's space.
    static btVector3 Inward(const btConvexPolyhedron& solid, const btAlignedObjectArray<int>& rim, int i,
                            const Faces::Flat& face) {
        const btVector3& p = solid.m_vertices[rim[i]];
        btVector3 side = face.normal.cross(solid.m_vertices[rim[(i + 1) % rim.size()]] - p);
        return side.dot(face.middle - p) < 0 ? -side : side;
    }

    // Holds the two by the top face's corners clipped to the bottom face's edges, those that
    // are within reach of it, up to four.
    void Hold(const Resting& r, btManifoldResult& out) {
        const btTransform& tb = r.bottom->getWorldTransform();
        const btVector3& n = r.face->normal;
        const btConvexPolyhedron& lower = r.bottomfaces->polyhedron;
        const btAlignedObjectArray<int>& rim = lower.m_faces[r.face->face].m_indices;
        static Polygon polygon, spare;
        polygon.clear();
        const btTransform into = tb.inverseTimes(r.top->getWorldTransform());
        const btConvexPolyhedron& upper = r.topfaces->polyhedron;
        const btAlignedObjectArray<int>& corners = upper.m_faces[r.on->face].m_indices;
        for (int i = 0; i < corners.size(); ++i) polygon.push_back(into * upper.m_vertices[corners[i]]);
        for (int i = 0; i < rim.size() && !polygon.empty(); ++i)
            ClipTo(polygon, spare, lower.m_vertices[rim[i]], Inward(lower, rim, i, *r.face));
        Held& held = Work();
        held.resize(0);
        const btScalar reach = manifold->getContactBreakingThreshold();
        for (const btVector3& corner : polygon) {
            // On the top solid's surface, its margin out from its face.
            btVector3 surface = corner - n * r.topfaces->margin;
            btScalar depth = n.dot(surface) - r.face->offset;
            if (depth < reach) held.push_back({surface, depth});
        }
        Turn(true);
        const btVector3 up = tb.getBasis() * n;
        int chosen[4];
        const int count = Spread(held, into.getBasis() * (upper.m_vertices[corners[0]] - r.on->middle), n, chosen);
        for (int i = 0; i < count; ++i) {
            const Point& p = held[chosen[i]];
            // Bullet's point lies on the pair's second solid, its normal pointing from it to the first.
            if (r.swapped)
                out.addContactPoint(-up, tb * p.at, p.depth);
            else
                out.addContactPoint(up, tb * (p.at - n * p.depth), p.depth);
        }
    }

    // Changing from one kind of contact to the other: the points of the one are no guide to
    // the other.
    void Turn(bool toflat) {
        if (toflat == wasflat) return;
        if (own) manifold->clearManifold();
        wasflat = toflat;
    }

    btPersistentManifold* manifold;
    bool own = false;
    bool wasflat = false;
    btCollisionAlgorithm* bullets = nullptr;  // Bullet's own algorithm for the pair
};

}  // namespace

btCollisionAlgorithm* NewSolidOnSolid(btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                                      const btCollisionObjectWrapper* b) {
    void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(SolidOnSolid));
    return new (memory) SolidOnSolid(ci, a, b);
}

const size_t SolidOnSolidSize = sizeof(SolidOnSolid);

}  // namespace Corvantis::Solids
