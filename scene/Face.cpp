/*
 * Turns a polygon, given as corner indices into its hull's vertices, into a plane, a render
 * surface and planar texture coordinates. Corners come in through AddVertex, UpdatePlane derives
 * the plane from them, and BuildSurface then copies positions and plane normal into the surface
 * and ends in UpdateTextureCoordinates. The plane must therefore be current before a build.
 * Surface vertex n is corner n, and later edits rely on that to reach the same corner in the
 * surfaces the hull shares between faces.
 */
#include "scene/Face.h"

#include <algorithm>
#include <cmath>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/Math.h"
#include "core/Transform.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "scene/ConvexHull.h"
#include "scene/Edge.h"
#include "scene/PickInfo.h"

namespace Corvantis {

// Gives back the references taken by SetReference, SetMaterial, BuildSurface and Copy. The hull is
// not released, since the face does not own it.
Face::~Face() {
    PickInfo::Forget(static_cast<Face*>(this));
    for (Texture*& reference : references) {
        if (reference) reference->Release();
        reference = nullptr;
    }
    if (surface) surface->Release();
    surface = nullptr;
    if (material) material->Release();
    material = nullptr;
}

Texture* Face::GetReference(int index) { return references[index]; }

void Face::SetReference(Texture* texture, int index) {
    // The new texture gains its reference before the old one loses its own, so setting the same
    // texture again cannot drop the last reference in between.
    if (texture) texture->AddRef();
    if (references[index]) references[index]->Release();
    references[index] = texture;
    if (surface) surface->SetArray(texture, index);
}

// A base of -1 means the face has no place in that shared surface; otherwise the vertex is base
// plus corner, so base 12 and corner 2 give vertex 14. The hull is read only after the base tests,
// so a face without a place there does not need one.
template <class Write>
void Face::ForEachCopyOfCorner(int corner, bool withtriangles, Write write) {
    if (surface) write(surface, corner);
    if (withtriangles && trianglesurfacebase != -1 && hull->trianglesurface)
        write(hull->trianglesurface, trianglesurfacebase + corner);
    if (materialsurfaceindex != -1 && materialsurfacebase != -1 &&
        materialsurfaceindex < static_cast<int>(hull->materialsurfaces.size()))
        write(hull->materialsurfaces[materialsurfaceindex], materialsurfacebase + corner);
}

// Reads the face's own surface without a null check, so BuildSurface must have run.
Vec2 Face::GetVertexTexCoords(int corner, int set) { return surface->GetVertexTexCoords(corner, set); }

void Face::SetVertexTexCoords(int corner, float u, float v, int set) {
    ForEachCopyOfCorner(corner, true, [&](Surface* s, int vertex) { s->SetVertexTexCoords(vertex, u, v, set); });
}

void Face::SetVertexNormal(int corner, float x, float y, float z) {
    ForEachCopyOfCorner(corner, true, [&](Surface* s, int vertex) { s->SetVertexNormal(vertex, x, y, z); });
}

void Face::SetMaterial(Material* m) {
    // Setting the current material again leaves the hull's surfaces alone and spares a rebuild.
    if (m == material) return;
    if (m) m->AddRef();
    if (material) material->Release();
    material = m;
    if (surface) surface->SetMaterial(m);
    if (hull) hull->ReleaseSurfaces();
}

void Face::BuildSurface(const Mat4& matrix) {
    Corvantis::Debug::Assert(hull->driver != nullptr);
    if (!surface) surface = hull->driver->CreateSurface();
    // An existing surface is emptied and refilled, so pointers to it stay valid across rebuilds.
    surface->Clear();
    surface->SetArray(references[0], 0);
    surface->SetArray(references[1], 1);
    for (int n = 0; n < CountVertices(); ++n) {
        const Vec3& p = hull->vertices[indices[n]];
        surface->AddVertex(p.x, p.y, p.z, plane.x, plane.y, plane.z, 0, 0, 0, 0, 1, 1, 1, 1);
        if (n < static_cast<int>(texcoords1.size()))
            surface->SetVertexTexCoords(n, texcoords1[n].x, texcoords1[n].y, 1);
        // From the third corner on, each corner closes one triangle: five corners give (0,1,2),
        // (0,2,3) and (0,3,4).
        if (n >= 2) surface->AddTriangle(0, n - 1, n);
    }
    surface->SetMaterial(material);
    // Comes last because it reads back the vertex positions added above.
    UpdateTextureCoordinates(matrix);
}
void Face::SetMarked(bool mark) { marked = mark; }
bool Face::GetMarked() { return marked; }
bool Face::Hidden() { return !visible; }
void Face::Hide() { visible = false; }
void Face::Show() { visible = true; }
void Face::SetSmoothGroup(int group) { smoothgroup = group; }
int Face::GetSmoothGroup() { return smoothgroup; }
Material* Face::GetMaterial() { return material; }

// The copy points at the same hull and keeps the same vertex indices and surface bases, so these
// hold only as long as it stays with that hull. Adding it to a hull is left to the caller.
Face* Face::Copy() {
    Face* copy = new Face;
    copy->hull = hull;
    copy->plane = plane;
    copy->indices = indices;
    copy->localindices = localindices;
    copy->mappingplanes[0] = mappingplanes[0];
    copy->mappingplanes[1] = mappingplanes[1];
    copy->textureoffset = textureoffset;
    copy->texturescale = texturescale;
    copy->texturerotation = texturerotation;
    copy->materialsurfaceindex = materialsurfaceindex;
    copy->materialsurfacebase = materialsurfacebase;
    copy->trianglesurfacebase = trianglesurfacebase;
    copy->smoothgroup = smoothgroup;
    copy->visible = visible;
    copy->material = material;
    // Both faces release the material when destroyed, so the copy needs a reference of its own.
    if (material) material->AddRef();
    if (surface) copy->surface = surface->Copy();
    return copy;
}

// Relies on the hull being convex: its other vertices all lie on one side of the face, so the
// first one found clearly in front settles the matter. The tolerance keeps coplanar vertices from
// causing a flip.
void Face::FixOrientation() {
    int count = hull->CountVertices();
    for (int v = 0; v < count; ++v) {
        if (GetLocalVertexIndex(v) != -1) continue;
        if (plane.DistanceToPoint(hull->vertices[v]) > 0.001f) {
            Flip();
            return;
        }
    }
}

void Face::Flip() {
    int n = static_cast<int>(indices.size());
    // Must run before indices is reversed, as it reads the old corner order. With four corners,
    // corner 0 becomes 3 and corner 1 becomes 2.
    for (int c = 0; c < n; ++c) localindices[indices[c]] = n - 1 - c;
    plane = Plane(-plane.x, -plane.y, -plane.z, -plane.d);
    std::reverse(indices.begin(), indices.end());
    std::reverse(texcoords1.begin(), texcoords1.end());
}

void Face::UpdatePlane() {
    if (indices.size() < 3) {
        plane = Plane(0, 0, 0, 0);
        return;
    }
    const Vec3& a = hull->vertices[indices[0]];
    const Vec3& b = hull->vertices[indices[1]];
    const Vec3& c = hull->vertices[indices[2]];
    // Counter-clockwise corners make this normal point to the front. Corners (0,0,2), (1,0,2),
    // (0,1,2) give normal (0,0,1) and d = -2, so points on the plane satisfy n.p + d = 0.
    Vec3 n = (b - a).Cross(c - a).Normalize();
    plane = Plane(n.x, n.y, n.z, -n.Dot(a));
    if (surface)
        for (int v = 0; v < surface->CountVertices(); ++v) surface->SetVertexNormal(v, n.x, n.y, n.z);
}

// The two mapping directions of a face whose world-space normal is n: u along a, v
// along b, from the base rows of the dominant axis turned by the texture rotation and
// divided by the texture scale.
void Face::UpdateTextureCoordinates(const Mat4& matrix) {
    // The mapping is chosen in world space, so it depends on how the hull is turned and must be
    // redone when matrix changes.
    Vec3 n = Transform::Plane(plane, matrix, Transform::Identity()).GetNormal().Normalize();
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    Vec3 i, j;
    // Ties fall to the later axis: equal x and y pick y, and z wins any tie it shares for the
    // largest. The sign of the normal turns i around, so opposite sides are not mirrored.
    if (ax > ay && ax > az) {
        i = Vec3(0, 0, n.x >= 0 ? -1.0f : 1.0f);
        j = Vec3(0, 1, 0);
    } else if (ay >= ax && ay > az) {
        i = Vec3(n.y >= 0 ? -1.0f : 1.0f, 0, 0);
        j = Vec3(0, 0, 1);
    } else {
        i = Vec3(n.z >= 0 ? 1.0f : -1.0f, 0, 0);
        j = Vec3(0, 1, 0);
    }
    float ru = texturerotation.x, rv = texturerotation.y;
    // The scale divides, so neither part may be zero. For normal (0,0,1) without rotation or
    // offset, a point at x = 2 gets u = -2 at scale 1 and u = -1 at scale 2.
    Vec3 a = (i * Math::Cos(ru) + j * Math::Sin(ru)) * (-1.0f / texturescale.x);
    Vec3 b = (i * Math::Sin(rv) - j * Math::Cos(rv)) * (1.0f / texturescale.y);
    mappingplanes[0] = Plane(a.x, a.y, a.z, textureoffset.x);
    mappingplanes[1] = Plane(b.x, b.y, b.z, textureoffset.y);
    if (!surface) return;
    // The directions are in world space while the surface's vertices are in the space of matrix,
    // so they are taken back there.
    const Vec3 tangent = Transform::Vector(a, Transform::Identity(), matrix);
    const Vec3 binormal = Transform::Vector(b, Transform::Identity(), matrix);
    for (int n = 0; n < surface->CountVertices(); ++n) {
        Vec3 w = Transform::Point(surface->GetVertexPosition(n), matrix, Transform::Identity());
        float u = w.Dot(a) - textureoffset.x, v = w.Dot(b) + textureoffset.y;
        // Passing false leaves the hull's triangle surface out; only the face surface and the
        // material surface are written.
        ForEachCopyOfCorner(n, false, [&](Surface* s, int vertex) {
            s->SetVertexTexCoords(vertex, u, v, 0);
            s->SetVertexBinormal(vertex, binormal.x, binormal.y, binormal.z);
            s->SetVertexTangent(vertex, tangent.x, tangent.y, tangent.z);
        });
    }
}

int Face::GetLocalVertexIndex(int hullvertex) { return localindices[hullvertex]; }
int Face::CountVertices() { return static_cast<int>(indices.size()); }

// localindices must already have an entry for hullvertex. Adding hull vertex 7 as the third corner
// stores localindices[7] = 2 and returns 3.
int Face::AddVertex(int hullvertex) {
    indices.push_back(hullvertex);
    localindices[hullvertex] = static_cast<int>(indices.size()) - 1;
    return static_cast<int>(indices.size());
}

int Face::GetVertex(int corner) { return indices[corner]; }

// The offset, rotation and scale setters only store their values; UpdateTextureCoordinates applies
// them.
void Face::SetTextureOffset(float u, float v) { textureoffset = Vec2(u, v); }
void Face::SetTextureRotation(float u, float v) { texturerotation = Vec2(u, v); }
void Face::SetTextureScale(float u, float v) { texturescale = Vec2(u, v); }
Vec2 Face::GetTextureOffset() { return textureoffset; }
Vec2 Face::GetTextureRotation() { return texturerotation; }
Vec2 Face::GetTextureScale() { return texturescale; }
// A plane set here lasts until the next UpdateTextureCoordinates, which overwrites both.
void Face::SetTextureMappingPlane(const Plane& p, int index) { mappingplanes[index] = p; }
Plane Face::GetTextureMappingPlane(int index) { return mappingplanes[index]; }

// The copy refers to the same vertices and faces as the original until the caller changes them.
Edge* Edge::Copy() {
    Edge* copy = new Edge;
    copy->vertex0 = vertex0;
    copy->vertex1 = vertex1;
    copy->face0 = face0;
    copy->face1 = face1;
    return copy;
}

}  // namespace Corvantis
