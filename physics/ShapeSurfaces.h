#pragma once
// The parts of a shape that meet surfaces and entities: the debug surfaces, extraction
// of mesh triangles into a surface, and the point and triangle gatherers.
namespace Corvantis {

class AABB;
class BulletShape;
class Entity;
class Mat4;
class Surface;

// Builds the shape's debug and wire surfaces from its polygons; nothing without a graphics
// driver.
void BuildShapeSurfaces(BulletShape* shape);
Surface* ExtractShapeTriangles(BulletShape* shape, const AABB& box);
void AppendSurfacePoints(BulletShape* shape, Surface* surface, const Mat4& source, const Mat4& destination);
void AppendSurfaceTriangles(BulletShape* shape, Surface* surface, const Mat4& source, const Mat4& destination);
void AppendHierarchy(BulletShape* shape, Entity* entity, Entity* root, bool points);

}  // namespace Corvantis

#include <vector>

namespace Corvantis {

// The vertex positions (three floats each) and, for a triangle surface, the triangles
// (three indices each) of a surface; false without a surface.
bool ReadSurfaceMesh(Surface* surface, std::vector<float>& points, std::vector<int>& indices);

}  // namespace Corvantis
