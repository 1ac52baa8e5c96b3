#pragma once
// Boxes, hulls, barrels and cones lying on a polygon mesh or on one another, for the dynamics
// worlds' dispatchers.
#include <vector>

class btCollisionDispatcher;
class btCollisionShape;
class btVector3;

namespace Corvantis {

// A box, a hull, a barrel or a cone lying on a triangle of a mesh, or on a face of another of
// them, rests on its face there, as a box does on a box.
void HoldSolidsOnMeshes(btCollisionDispatcher* dispatcher);

// The size of the largest collision algorithm HoldSolidsOnMeshes registers: the dispatcher's
// pool of algorithms must take it (its slots are as large as Bullet's own largest otherwise).
int SolidsOnMeshesAlgorithmSize();

// Adds the normals of the faces of a box, a hull (of a hull of more than 32 faces, those it can
// lie on), a cylinder or a cone (in its own space).
void FaceNormals(const btCollisionShape* shape, std::vector<btVector3>& out);

// Frees the faces a shape was given on meeting a triangle (or FaceNormals); for a shape being deleted.
void ForgetFaces(btCollisionShape* shape);

}  // namespace Corvantis
