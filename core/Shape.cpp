#include "core/Shape.h"

namespace Corvantis {

std::string Shape::GetClassName() { return "Shape"; }

bool Shape::Pick(const Vec3&, const Vec3&, PickInfo&, const Vec3&, bool) { return false; }

Surface* Shape::Extract(const AABB&) { return nullptr; }

}  // namespace Corvantis
