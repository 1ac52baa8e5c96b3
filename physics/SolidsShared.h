#pragma once
// What the pieces of solids on meshes share (physics/SolidFaces.cpp, SolidOnTriangle.cpp,
// SolidOnSolid.cpp, UnevenPass.cpp, CompoundWithSlack.cpp, SolidsOnMeshes.cpp): a solid's face
// record, the points a contact by a face is made of, the limits every holding by a face keeps,
// and the algorithms the dispatcher is given. Included by those sources only.
#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>

#include <vector>

#include "physics/BulletInternal.h"

namespace Corvantis::Solids {

// The faces of a box, a hull, a barrel or a cone, built the first time it meets a triangle and
// kept in the shape's user pointer until the shape goes (ForgetFaces; shapes of the same
// corners share one, freed with the last); a shape whose faces cannot be found keeps an empty
// record, so it is not asked again. A hull's and a cone's faces
// lie their margin out from their points, where their other contacts are found, or go through
// them, its surface `margin` further out (see FacesOf). Kept apart from the shape: a shape that
// carries Bullet's faces of its own meets other boxes and hulls by them too, and those contacts
// stay Bullet's.
struct Faces {
    btConvexPolyhedron polyhedron;
    // How far out from its corners the solid's surface lies (a hull's and a cone's margin).
    btScalar margin = 0;
    // For each face, whether the solid rolls off it: a neighbouring face lies less than
    // RollDegrees away (a hull barrel's sides), so it turns onto it at a push.
    std::vector<bool> rolls;
    // The faces it can lie on (those it does not roll off), with the middle of their corners;
    // a round rock has none, a barrel its two ends.
    struct Flat {
        int face;
        btVector3 normal;  // outward, in the solid's own space
        btScalar offset;   // how far out along it the face's plane lies, the margin included
        btVector3 middle;
        btScalar reach2;  // the square of its corners' greatest distance from its middle
        btScalar lift;    // how far out of its middle its plane lies (its margin)
    };
    std::vector<Flat> flat;
    // The middle of its corners' bounds, in its own space.
    btVector3 centre{0, 0, 0};
    // For a hull whose points lie within a quarter of its margin of that middle (some 5 mm across
    // and less, its margin 1 cm), how far its points reach from it: its surface is nearly a ball
    // about them, held on a triangle as a ball is (0 for any other solid).
    btScalar ball = 0;
    // What they were built from (the shape's corners and its margin), and how many shapes
    // share them (see Shared).
    std::vector<btVector3> points;
    btScalar pointmargin = 0;
    int users = 0;
};

// The faces of a shape that has none yet (physics/SolidFaces.cpp).
[[gnu::noinline]] const Faces* MakeFaces(const btCollisionShape* shape);

inline const Faces* FacesOf(const btCollisionShape* shape) {
    if (auto* known = static_cast<const Faces*>(shape->getUserPointer())) return known;
    return MakeFaces(shape);
}

// A point of a face on a triangle's plane and how far the face lies out from it (below 0: in).
struct Point {
    btVector3 at;
    btScalar depth;
};
using Held = btAlignedObjectArray<Point>;

// The points of one contact, kept from one to the next (the steps run on one thread, one pair at
// a time). The algorithm itself stays as small as Bullet's own: it lives in the dispatcher's pool.
inline Held& Work() {
    static Held held;
    return held;
}

// Four of the points, the same corners of a solid's face from step to step as it turns with it,
// spanning as much of them as four can: those furthest either way from the face's middle towards
// its first corner (`along`), and across that (a coin's rim at its four quarters, a box face's
// four corners). A manifold keeps four points, and handed a round face's sixteen, or the
// deepest four as a body rocks, it would swap them at every step and the body would never
// quite rest.
int Spread(const Held& held, const btVector3& along, const btVector3& normal, int (&chosen)[4]);

// How deep a face may have gone into the floor in one step and still be pushed straight back
// out by it; a body that fell further in (a plank dropped on its edge without swept collision)
// is left to Bullet, which brings it back up by the way it went in.
constexpr btScalar Deep = 0.1f;

// How far from a solid's face the face of another may be turned and still hold it by its lowest
// corners there: a coin landing tilted, or one leaning on another, rests on its rim's points
// pushed straight out of the face below it, not on the one point Bullet finds, which on a thin
// solid may lie on its far side. A barrel on its side, or a coin on its edge, rests on its
// lowest line instead (SolidOnSolid::Side).
const btScalar TiltCosine = btCos(btRadians(btScalar(45)));

// How much lower than its face another part of a solid may reach and the face still hold it.
constexpr btScalar FaceSlack = 0.002f;

// Whether any face the solid, placed by `basis`, can lie on is within TiltCosine of facing
// either way along the world direction `normal`: a solid turned otherwise is never held by
// its face there.
inline bool MayLieAlong(const Faces& faces, const btMatrix3x3& basis, const btVector3& normal) {
    const btVector3 local = basis.transpose() * normal;
    for (const Faces::Flat& f : faces.flat)
        if (btFabs(f.normal.dot(local)) >= TiltCosine) return true;
    return false;
}

// The face of a solid it can lie on turned most squarely along `down` (in the solid's own
// space, of length 1), if one is within TiltCosine of it; else null.
inline const Faces::Flat* Facing(const Faces& faces, const btVector3& down) {
    const Faces::Flat* facing = nullptr;
    btScalar level = TiltCosine;
    for (const Faces::Flat& f : faces.flat)
        if (-f.normal.dot(down) >= level) {
            level = -f.normal.dot(down);
            facing = &f;
        }
    return facing;
}

// A convex polygon, clipped in place to the side of the plane through `at` that `inward` points to.
using Polygon = std::vector<btVector3>;
void ClipTo(Polygon& polygon, Polygon& spare, const btVector3& at, const btVector3& inward);

// The algorithms the dispatcher is given (SolidsOnMeshes.cpp), each made in its pool by the
// file that holds it, and their sizes.
btCollisionAlgorithm* NewSolidOnTriangle(btCollisionAlgorithmConstructionInfo& ci,
                                         const btCollisionObjectWrapper* solid,
                                         const btCollisionObjectWrapper* triangle, btCollisionAlgorithm* bullets);
btCollisionAlgorithm* NewSolidOnSolid(btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                                      const btCollisionObjectWrapper* b);
btCollisionAlgorithm* NewCompoundWithSlack(btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                                           const btCollisionObjectWrapper* b, bool swapped);
extern const size_t SolidOnTriangleSize, SolidOnSolidSize, CompoundWithSlackSize;

}  // namespace Corvantis::Solids
