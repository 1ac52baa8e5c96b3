#pragma once
// One polygon of a ConvexHull: corners that name hull vertices in winding order
// (counter-clockwise seen from the front), the plane through them, the planar texture
// mapping, the material and lightmap references, and the face's own render surface
// (a triangle fan around corner 0). Faces are created, owned and deleted by their hull.
#include <vector>

#include "core/Mat4.h"
#include "core/Object.h"
#include "core/Plane.h"
#include "core/Vec2.h"

namespace Corvantis {

class ConvexHull;
class Material;
class Surface;
class Texture;

class Face : public Object {
public:
    // The owning hull; not owned.
    ConvexHull* hull = nullptr;
    // (0, 0, 0, 0) until UpdatePlane.
    Plane plane;
    // Hull vertex index of each corner, in winding order.
    std::vector<int> indices;
    // Lightmap coordinates per corner (texture-coordinate set 1); may be short or empty.
    std::vector<Vec2> texcoords1;
    // The face's render surface, one reference; null until BuildSurface.
    Surface* surface = nullptr;
    // One entry per hull vertex: the corner index of that vertex in this face, or -1.
    std::vector<int> localindices;
    // Texture mapping planes: 0 for u, 1 for v.
    Plane mappingplanes[2];
    Vec2 textureoffset{0.0f, 0.0f};
    Vec2 texturescale{1.0f, 1.0f};
    Vec2 texturerotation{0.0f, 0.0f};
    int materialsurfaceindex = -1;
    int materialsurfacebase = -1;
    // Smoothing-group bit mask; 0 is flat shading.
    int smoothgroup = 0;
    int trianglesurfacebase = -1;
    bool visible = true;
    // One reference; null by default.
    Material* material = nullptr;
    bool marked = false;
    // Lightmap textures handed to the surface's texture slots 0 and 1; one reference each.
    Texture* references[2] = {nullptr, nullptr};

    // Releases the two references, the surface and the material.
    ~Face() override;

    virtual Texture* GetReference(int index);
    // Holds the texture (null allowed) and hands it to the face surface's slot.
    virtual void SetReference(Texture* texture, int index);
    virtual Vec2 GetVertexTexCoords(int corner, int set = 0);
    // Write to the corner's vertex in the face surface, the hull's triangle surface and
    // the face's material surface.
    virtual void SetVertexTexCoords(int corner, float u, float v, int set = 0);
    virtual void SetMarked(bool mark);
    virtual bool GetMarked();
    virtual bool Hidden();
    virtual void Hide();
    virtual void Show();
    virtual void SetVertexNormal(int corner, float x, float y, float z);
    virtual void SetSmoothGroup(int group);
    virtual int GetSmoothGroup();
    virtual Face* Copy();
    // A new material drops the hull's per-material surfaces.
    virtual void SetMaterial(Material* material);
    virtual Material* GetMaterial();
    // Flips the face when a hull vertex that is not one of its corners lies more than
    // 0.001 in front of its plane.
    virtual void FixOrientation();
    // The mapping planes from the plane's world-space normal, then the texture
    // coordinates, tangents and binormals of the face surface's vertices.
    virtual void UpdateTextureCoordinates(const Mat4& matrix);
    // Reverses the winding: corners, lightmap coordinates, local indices and plane.
    virtual void Flip();
    // Creates or refills the render surface (a fan around corner 0); the hull must have
    // a graphics driver ("Assert failed.").
    virtual void BuildSurface(const Mat4& matrix);
    virtual void UpdatePlane();
    virtual int GetLocalVertexIndex(int hullvertex);
    virtual int CountVertices();
    // Appends a corner for a hull vertex; returns the new corner count.
    virtual int AddVertex(int hullvertex);
    virtual int GetVertex(int corner);
    virtual void SetTextureOffset(float u, float v);
    virtual void SetTextureRotation(float u, float v);
    virtual void SetTextureScale(float u, float v);
    virtual Vec2 GetTextureOffset();
    virtual Vec2 GetTextureRotation();
    virtual Vec2 GetTextureScale();
    virtual void SetTextureMappingPlane(const Plane& plane, int index);
    virtual Plane GetTextureMappingPlane(int index);

private:
    // Calls write(surface, vertex) for the corner's vertex in the face surface, the hull's
    // triangle surface (when the face has a place there) and the face's material surface.
    template <class Write>
    void ForEachCopyOfCorner(int corner, bool trianglesurface, Write write);
};

}  // namespace Corvantis
