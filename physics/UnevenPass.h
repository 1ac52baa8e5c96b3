#pragma once
// The gently folding floor's pass (physics/UnevenPass.cpp), as SolidOnTriangle (physics/
// SolidOnTriangle.cpp) starts it at the first triangle of a solid's pass and reads it at the others.
#include "physics/SolidsShared.h"

namespace Corvantis::Solids {

// A solid lying by a face on a floor whose triangles under it are not in one plane (a rolling
// terrain, a ramp's foot): the face is held by the floor under it as a whole, not by each
// triangle on its own (which, one point each into a manifold of four, changes its points at
// every step and rocks a big crate on the waves for minutes). Every triangle facing up under
// the face is clipped to the face's outline; the corners of what is left are where the floor
// meets the face (its own points inside the outline, the face's corners over it, the crossings
// of their edges), and those it rests on under its middle (Under), with the deepest, up to
// four, push the face straight out along its own normal. The first triangle of the pass over
// the solid's triangles that lies within the face's reach does it for them all (the points are
// the same whichever it is) and clears the manifold of other points facing the same way; the
// others add nothing.
struct UnevenPass {
    // Whether the pass goes on at this triangle: the same pair, the solid and the floor where
    // they were, and not its first triangle again (a solid nearly still may stand exactly where
    // it stood at the last step).
    bool Covers(const btPersistentManifold* m, const btTransform& at, const btCollisionObjectWrapper* triangle) const {
        return manifold == m && solid == at && mesh == triangle->getWorldTransform() &&
               !(triangle->m_partId == part && triangle->m_index == index);
    }
    const btPersistentManifold* manifold = nullptr;
    int part = -1, index = -1;  // its first triangle
    btTransform solid, mesh;
    const Faces::Flat* face = nullptr;
    bool held = false;
    bool prism = false;  // the solid lies within the face's outline, seen along its normal
    Polygon outline;     // the face, in the world
    btVector3 up;        // out of the floor, into the face
};
extern UnevenPass uneven;

// The triangle's part under the face's outline (empty when none is), in the world.
void UnderOutline(const UnevenPass& pass, const btVector3 (&t)[3], Polygon& polygon);

// Of the floor's points under the face (heights along `up`), those the face rests on when it
// lies on them with `middle` over them: the points of the plane above them all that lies
// lowest at the middle (the upper side of their hull there), three of them, with the one
// furthest out of those nearly on it. Which they are does not change as the face tips a
// little (that adds a plane to every height), so a crate rocking on the waves keeps its points
// and comes to rest.
int Under(const Held& held, const btVector3& up, const btVector3& middle, int (&chosen)[4]);

// Finds the floor's points under the face for the pass and holds the face by them; false when
// the face has gone more than Deep into the floor (Bullet's then, as on a flat floor).
struct UnderFace : btTriangleCallback {
    UnderFace(const UnevenPass& pass, const btTransform& mesh, const btVector3& corner, btScalar reach)
        : pass(pass), mesh(mesh), corner(corner), reach(reach) {}
    void processTriangle(btVector3* local, int, int) override {
        const btVector3 t[3] = {mesh * local[0], mesh * local[1], mesh * local[2]};
        btVector3 normal = (t[1] - t[0]).cross(t[2] - t[0]);
        if (normal.length2() < SIMD_EPSILON) return;
        normal.normalize();
        if (btFabs(normal.dot(pass.up)) < TiltCosine) return;
        static Polygon under;
        UnderOutline(pass, t, under);
        Held& held = Work();
        for (const btVector3& p : under) {
            const btScalar depth = pass.up.dot(corner - p);
            if (depth < reach) held.push_back({p, depth});
        }
    }
    const UnevenPass& pass;
    const btTransform& mesh;
    const btVector3& corner;
    btScalar reach;
};

}  // namespace Corvantis::Solids
