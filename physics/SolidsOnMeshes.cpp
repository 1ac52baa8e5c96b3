// The dispatcher's registration of the algorithms that hold solids on meshes and on one another,
// in one place (HoldSolidsOnMeshes, called by each BulletSimulation for its own dispatcher):
// - a box, a hull, a cylinder or a cone against a triangle: SolidOnTriangle (SolidOnTriangle.cpp),
//   made only when the solid can lie on the triangle as it is turned (MayLieAlong; a cylinder or
//   a cone always, for its round side); else Bullet's own, from the dispatcher's configuration;
// - each pair of those but box on box: SolidOnSolid (SolidOnSolid.cpp);
// - a compound against any shape, either way round: CompoundWithSlack (CompoundWithSlack.cpp).
// The face records they share are in SolidFaces.cpp, the gently folding floor's pass in
// UnevenPass.cpp; what the pieces share is declared in physics/SolidsShared.h.
// SolidsOnMeshesAlgorithmSize is the largest of the three: the simulation's collision
// configuration sizes the dispatcher's pool of algorithms for it: Bullet's pool does not check
// the size it is asked for, and a larger algorithm would overrun its slot.
#include "physics/SolidsOnMeshes.h"

#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>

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
        if (!ci.m_manifold || wound.length2() < SIMD_EPSILON ||
            (!round && !MayLieAlong(*FacesOf(solid->getCollisionShape()), solid->getWorldTransform().getBasis(),
                                    wound.normalized())))
            return bullets;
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

}  // namespace

int SolidsOnMeshesAlgorithmSize() {
    return static_cast<int>(std::max({SolidOnTriangleSize, SolidOnSolidSize, CompoundWithSlackSize}));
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
}

}  // namespace Corvantis
