#pragma once
// A convex polyhedron: vertex positions, faces that name them by index, edges built from
// the faces, the face planes and a bounding box. Brushes keep their geometry in one; a
// camera keeps its view volume in a box hull whose eight vertices it moves. Coordinates
// are in whatever space the owner chooses.
#include <vector>

#include "core/AABB.h"
#include "core/Mat4.h"
#include "core/Object.h"
#include "core/Vec3.h"

namespace Corvantis {

class Edge;
class Face;
class GraphicsDriver;
class Material;
class PickInfo;
class Surface;

class ConvexHull : public Object {
public:
    // Makes the hull's render surfaces; not owned. Null by default.
    GraphicsDriver* driver = nullptr;
    // Bounds of the vertices as of the last UpdateAABB.
    AABB aabb;
    // Owned, in creation order: a position in the list is a face index.
    std::vector<Face*> faces;
    // Owned, in creation order.
    std::vector<Edge*> edges;
    std::vector<Vec3> vertices;
    // Shared render surfaces (one reference each), made by BuildSharedSurfaces.
    Surface* linesurface = nullptr;
    Surface* trianglesurface = nullptr;
    // One surface per distinct face material (one reference each), made by BuildSurfaces.
    std::vector<Surface*> materialsurfaces;

    // A new empty hull.
    static ConvexHull* Create();
    // A closed box centred on the origin, every face plane facing outward.
    static ConvexHull* CreateBox(float width, float height, float depth);

    // Releases the surfaces, then deletes the faces and edges.
    ~ConvexHull() override;

    // Line pick against the faces: the face through which p0-p1 enters the hull gives the
    // pick's face, position and normal (the face plane's), all in hull space. castersonly
    // skips faces whose material casts no shadows; radius and closest are not used.
    virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0, bool closest = false,
                      bool castersonly = false);
    // Releases the per-material surfaces; no face keeps a place in one.
    virtual void ReleaseSurfaces();
    // One surface per distinct material of the visible faces, each face's render surface
    // appended to its material's; every visible face must have its render surface.
    virtual void BuildSurfaces();
    // The index of the first material surface with that material (by identity), or -1.
    virtual int FindSurface(Material* material);

    virtual ConvexHull* Copy();
    // Adds the offset to the vertices and the box; planes go stale until UpdatePlanes.
    virtual void Translate(float x, float y, float z);
    // Does nothing.
    virtual void Refresh(float a, float b, float c);
    // Scales the vertices about the box centre, then recomputes the box.
    virtual void Scale(float x, float y, float z);
    // Fatal "Face index out of range." outside 0..count - 1.
    virtual Face* GetFace(int index);
    virtual int CountVertices();
    // Appends a vertex and returns its index; every face's local index list grows by -1.
    virtual int AddVertex(float x, float y, float z);
    virtual Face* AddFace();
    // The first edge on the vertex pair (either direction), or null.
    virtual Edge* FindEdge(int a, int b);
    virtual void UpdateAABB();
    virtual void UpdatePlanes();
    // Edges when there are none, then planes and box.
    virtual void Update();
    virtual int CountFaces();
    // Moves a vertex and its copies in the render surfaces.
    virtual void SetVertexPosition(int index, float x, float y, float z, bool update);
    // Inside means on or behind every face plane, within the tolerance.
    virtual bool ContainsPoint(float x, float y, float z, float tolerance);
    virtual bool ContainsPoint(const Vec3& point, float tolerance);
    virtual bool ContainsPoint(const Vec3& point);
    virtual bool IntersectsLine(const Vec3& p0, const Vec3& p1);
    virtual bool IntersectsAABB(const AABB& box);
    virtual bool ContainsAABB(const AABB& box);
    virtual bool IntersectsHull(ConvexHull* other);
    // Overwrite the vertex only.
    virtual void SetVertexPosition(int index, const Vec3& position);
    virtual void SetVertexPosition(int index, float x, float y, float z);
    virtual Vec3 GetVertexPosition(int index);
    // Builds or refreshes every face's render surface with the owner's global matrix, then
    // rebuilds the outline (one line per edge beside a visible face) and the surface of
    // all visible faces' triangles.
    virtual void BuildSharedSurfaces(const Mat4& matrix);
    virtual void UpdateTextureCoordinates(const Mat4& matrix);
    virtual void FixOrientation();
    virtual void BuildEdges();

protected:
    // The face through which the segment enters the hull from outside (crossing its plane
    // from front to back, at a point inside every other face plane within 0.0001), and
    // the crossing point; null when there is none. castersonly skips faces whose material
    // casts no shadows.
    Face* FindEntryFace(const Vec3& p0, const Vec3& p1, Vec3& point, bool castersonly = false);
    // The eight corners of a box, in the order the hull tests them.
    static void BoxCorners(const AABB& box, Vec3 corners[8]);
};

}  // namespace Corvantis
