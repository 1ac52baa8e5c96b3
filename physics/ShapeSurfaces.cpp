#include "physics/ShapeSurfaces.h"

#include "physics/BulletShape.h"

namespace Corvantis {

void BuildShapeSurfaces(BulletShape*) {}
Surface* ExtractShapeTriangles(BulletShape*, const AABB&) { return nullptr; }
void AppendSurfacePoints(BulletShape*, Surface*, const Mat4&, const Mat4&) {}
void AppendSurfaceTriangles(BulletShape*, Surface*, const Mat4&, const Mat4&) {}
void AppendHierarchy(BulletShape*, Entity*, Entity*, bool) {}

}  // namespace Corvantis

namespace Corvantis {

bool ReadSurfaceMesh(Surface*, std::vector<float>&, std::vector<int>&) { return false; }

}  // namespace Corvantis
