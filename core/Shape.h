#pragma once
// A collision shape of the physics back end, shared through the physics driver's asset
// cache. Surfaces reach theirs through PhysicsDriver::CreatePolyMeshShape and use it for
// picking and for extracting geometry. The back end derives from it; this base knows no
// physics library.
#include <string>

#include "core/AABB.h"
#include "core/Vec3.h"
#include "files/Asset.h"

namespace Corvantis {

class PickInfo;
class Surface;

class Shape : public Asset {
public:
    // "Shape".
    std::string GetClassName() override;

    // A ray from p0 to p1 (radius (0, 0, 0)), or a sphere scaled by radius swept from p0 to
    // p1, against the shape, in the shape's space; `closest` asks for the nearest contact.
    // A hit fills info's position, normal and triangle and answers true. The base hits
    // nothing.
    virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& info, const Vec3& radius, bool closest);
    // A new surface, owned by the caller, with the shape's triangles that overlap the box;
    // null for shapes without triangles or when none overlaps. The base answers null.
    virtual Surface* Extract(const AABB& box);
};

}  // namespace Corvantis
