// The dispatcher's registration of the algorithms that hold solids on meshes and on one another,
// in one place (HoldSolidsOnMeshes, called by each BulletSimulation for its own dispatcher):
// - a box, a hull, a cylinder or a cone against a triangle: SolidOnTriangle (SolidOnTriangle.cpp),
//   made only when the solid can lie on the triangle as it is turned (MayLieAlong; a cylinder or
//   a cone always, for its round side); else Bullet's own, from the dispatcher's configuration;
// - each pair of those but box on box: SolidOnSolid (SolidOnSolid.cpp);
// - a compound against any shape, either way round: CompoundWithSlack (CompoundWithSlack.cpp);
// - a box far larger than what it meets (a floor 2 km across), for contacts and for the contact
//   tests alike: NearPart, which hands the algorithm it wraps only the part of the box near the
//   other shape. Bullet's convex contact (GJK and EPA) works to fixed tolerances of about 0.1 mm
//   on points as far out as the box's corners: in a box of 2,200 m the contact test found a
//   crate 0.42 m inside it not touching it, and a body deep in it now and then too shallow.
//   Boxes up to 1,024 m are met whole, as before.
// The face records they share are in SolidFaces.cpp, the gently folding floor's pass in
// UnevenPass.cpp; what the pieces share is declared in physics/SolidsShared.h.
// SolidsOnMeshesAlgorithmSize is the largest of the three: the simulation's collision
// configuration sizes the dispatcher's pool of algorithms for it: Bullet's pool does not check
// the size it is asked for, and a larger algorithm would overrun its slot.
#include "physics/SolidsOnMeshes.h"

#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "physics/SolidsShared.h"

namespace Corvantis {

using namespace Solids;

namespace {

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
        // A triangle's algorithm lasts the step it is made for: a solid that cannot lie on it
        // as it is turned now (a round rock, a crate on its edge) meets it by Bullet's alone; a
        // barrel or a cone may lie on it by its round side too.
        auto* shape = static_cast<const btTriangleShape*>(triangle->getCollisionShape());
        const btVector3 wound =
            triangle->getWorldTransform().getBasis() *
            (shape->m_vertices1[1] - shape->m_vertices1[0]).cross(shape->m_vertices1[2] - shape->m_vertices1[0]);
        const int type = solid->getCollisionShape()->getShapeType();
        const bool round = type == CYLINDER_SHAPE_PROXYTYPE || type == CONE_SHAPE_PROXYTYPE;
        if (!ci.m_manifold || wound.length2() < SIMD_EPSILON) return bullets;
        if (!round) {
            const Faces& faces = *FacesOf(solid->getCollisionShape());
            if (faces.ball == 0 && !MayLieAlong(faces, solid->getWorldTransform().getBasis(), wound.normalized()))
                return bullets;
        }
        return NewSolidOnTriangle(ci, solid, triangle, bullets);
    }
};

struct SolidOnSolidCreate : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* a,
                                                   const btCollisionObjectWrapper* b) override {
        return NewSolidOnSolid(ci, a, b);
    }
};

template <bool Swapped>
struct CompoundWithSlackCreate : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* a,
                                                   const btCollisionObjectWrapper* b) override {
        return NewCompoundWithSlack(ci, a, b, Swapped);
    }
};

// A box whose half side is longer than LargeHalf is met only within NearHalf (or four times the
// other shape's reach, if more) of where the other shape is, on a grid of half that, so that the
// other shape never lies at the cut box's very middle (where Bullet's penetration test fails for
// a barrel deep in a box a few hundred times its size). Boxes up to 1,024 m are met whole, as
// before.
constexpr btScalar LargeHalf = 512;
constexpr btScalar NearHalf = 64;

bool Large(const btCollisionShape* shape) {
    if (shape->getShapeType() != BOX_SHAPE_PROXYTYPE) return false;
    const btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
    return half.x() > LargeHalf || half.y() > LargeHalf || half.z() > LargeHalf;
}

// A large box and what it meets, met by the algorithm the pair would have had (`inner`), given in
// place of the box a box of the same faces cut to the part near the other shape. The cut box is
// the pair's own and keeps its size; only where it lies follows the other shape.
class NearPart : public btCollisionAlgorithm {
public:
    NearPart(const btCollisionAlgorithmConstructionInfo& ci, btCollisionAlgorithm* inner, bool boxfirst,
             const btBoxShape* box, const btCollisionShape* other)
        : btCollisionAlgorithm(ci), inner(inner), boxfirst(boxfirst) {
        btVector3 centre;
        btScalar reach;
        other->getBoundingSphere(centre, reach);
        reach = std::max(NearHalf, 4 * reach);
        whole = box->getHalfExtentsWithMargin();
        const btVector3 cut(std::min(whole.x(), reach), std::min(whole.y(), reach), std::min(whole.z(), reach));
        part = new btBoxShape(cut);
        part->setMargin(box->getMargin());
    }
    ~NearPart() override {
        ForgetFaces(part);
        delete part;
        inner->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(inner);
    }
    void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        const btCollisionObjectWrapper* box = boxfirst ? a : b;
        const btCollisionObjectWrapper* other = boxfirst ? b : a;
        // The other shape's middle in the box's space; the cut box's middle the grid's point
        // nearest it, as far as the whole box's sides let it.
        btVector3 low, high;
        other->getCollisionShape()->getAabb(other->getWorldTransform(), low, high);
        const btTransform& t = box->getWorldTransform();
        const btVector3 at = t.invXform((low + high) * btScalar(0.5));
        const btVector3 cut = part->getHalfExtentsWithMargin();
        btVector3 middle;
        for (int i = 0; i < 3; ++i) {
            const btScalar grid = cut[i] / 2, room = whole[i] - cut[i];
            middle[i] = btClamped(std::round(at[i] / grid) * grid, -room, room);
        }
        btTransform moved = t;
        moved.setOrigin(t * middle);
        const btCollisionObjectWrapper near(box->m_parent, part, box->getCollisionObject(), moved, box->m_partId,
                                            box->m_index);
        if (boxfirst)
            inner->processCollision(&near, b, info, out);
        else
            inner->processCollision(a, &near, info, out);
    }
    btScalar calculateTimeOfImpact(btCollisionObject* a, btCollisionObject* b, const btDispatcherInfo& info,
                                   btManifoldResult* out) override {
        return inner->calculateTimeOfImpact(a, b, info, out);
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override { inner->getAllContactManifolds(manifolds); }

private:
    btCollisionAlgorithm* inner;
    bool boxfirst;
    btVector3 whole;
    btBoxShape* part;
};

// A box against any convex shape, either way round, for contacts (Closest false) or for the
// contact tests (true): the algorithm the pair has otherwise, wrapped in NearPart when the box is
// large and the other shape is not.
template <bool Closest>
struct NearPartCreate : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* a,
                                                   const btCollisionObjectWrapper* b) override {
        const btCollisionShape* sa = a->getCollisionShape();
        const btCollisionShape* sb = b->getCollisionShape();
        const int ta = sa->getShapeType(), tb = sb->getShapeType();
        btCollisionAlgorithmCreateFunc* func;
        if (Closest || (ta == BOX_SHAPE_PROXYTYPE && tb == BOX_SHAPE_PROXYTYPE) || !Solid(ta) || !Solid(tb)) {
            btCollisionConfiguration* configuration =
                static_cast<btCollisionDispatcher*>(ci.m_dispatcher1)->getCollisionConfiguration();
            func = Closest ? configuration->getClosestPointsAlgorithmCreateFunc(ta, tb)
                           : configuration->getCollisionAlgorithmCreateFunc(ta, tb);
        } else {
            func = &onsolid;
        }
        btCollisionAlgorithm* inner = func->CreateCollisionAlgorithm(ci, a, b);
        const bool boxfirst = Large(sa) && !Large(sb);
        if (!boxfirst && !(Large(sb) && !Large(sa))) return inner;
        void* slot = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(NearPart));
        return new (slot)
            NearPart(ci, inner, boxfirst, static_cast<const btBoxShape*>(boxfirst ? sa : sb), boxfirst ? sb : sa);
    }
    static bool Solid(int type) {
        return type == BOX_SHAPE_PROXYTYPE || type == CONVEX_HULL_SHAPE_PROXYTYPE || type == CYLINDER_SHAPE_PROXYTYPE ||
               type == CONE_SHAPE_PROXYTYPE;
    }
    SolidOnSolidCreate onsolid;
};

}  // namespace

int SolidsOnMeshesAlgorithmSize() {
    return static_cast<int>(std::max({SolidOnTriangleSize, SolidOnSolidSize, CompoundWithSlackSize, sizeof(NearPart)}));
}

void HoldSolidsOnMeshes(btCollisionDispatcher* dispatcher) {
    static CompoundWithSlackCreate<false> compound;
    static CompoundWithSlackCreate<true> swappedcompound;
    for (int other = 0; other < MAX_BROADPHASE_COLLISION_TYPES; ++other) {
        dispatcher->registerCollisionCreateFunc(COMPOUND_SHAPE_PROXYTYPE, other, &compound);
        if (other != COMPOUND_SHAPE_PROXYTYPE)
            dispatcher->registerCollisionCreateFunc(other, COMPOUND_SHAPE_PROXYTYPE, &swappedcompound);
    }
    static SolidOnTriangleCreate ontriangle;
    static SolidOnSolidCreate onsolid;
    const int solids[] = {BOX_SHAPE_PROXYTYPE, CONVEX_HULL_SHAPE_PROXYTYPE, CYLINDER_SHAPE_PROXYTYPE,
                          CONE_SHAPE_PROXYTYPE};
    for (int a : solids) {
        dispatcher->registerCollisionCreateFunc(a, TRIANGLE_SHAPE_PROXYTYPE, &ontriangle);
        for (int b : solids)
            if (a != BOX_SHAPE_PROXYTYPE || b != BOX_SHAPE_PROXYTYPE)
                dispatcher->registerCollisionCreateFunc(a, b, &onsolid);
    }
    static NearPartCreate<false> near;
    static NearPartCreate<true> nearclosest;
    for (int other = 0; other < CONCAVE_SHAPES_START_HERE; ++other) {
        if (other == TRIANGLE_SHAPE_PROXYTYPE || !btBroadphaseProxy::isConvex(other)) continue;
        for (auto [a, b] : {std::pair{int(BOX_SHAPE_PROXYTYPE), other}, std::pair{other, int(BOX_SHAPE_PROXYTYPE)}}) {
            dispatcher->registerCollisionCreateFunc(a, b, &near);
            dispatcher->registerClosestPointsCreateFunc(a, b, &nearclosest);
        }
    }
}

}  // namespace Corvantis
