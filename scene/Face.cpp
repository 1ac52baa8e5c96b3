#include "scene/Face.h"

#include <algorithm>
#include <cmath>

#include "core/Math.h"
#include "core/Transform.h"
#include "scene/ConvexHull.h"
#include "scene/Edge.h"

namespace Corvantis {

Face::~Face() {
    for (Object*& reference : references) {
        if (reference) reference->Release();
        reference = nullptr;
    }
}

Object* Face::GetReference(int index) { return references[index]; }

void Face::SetMarked(bool mark) { marked = mark; }
bool Face::GetMarked() { return marked; }
bool Face::Hidden() { return !visible; }
void Face::Hide() { visible = false; }
void Face::Show() { visible = true; }
void Face::SetSmoothGroup(int group) { smoothgroup = group; }
int Face::GetSmoothGroup() { return smoothgroup; }
Material* Face::GetMaterial() { return material; }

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
    return copy;
}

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
    Vec3 n = (b - a).Cross(c - a).Normalize();
    plane = Plane(n.x, n.y, n.z, -n.Dot(a));
}

// The two mapping directions of a face whose world-space normal is n: u along a, v
// along b, from the base rows of the dominant axis turned by the texture rotation and
// divided by the texture scale.
void Face::UpdateTextureCoordinates(const Mat4& matrix) {
    Vec3 n = Transform::Plane(plane, matrix, Transform::Identity()).GetNormal().Normalize();
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    Vec3 i, j;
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
    Vec3 a = (i * Math::Cos(ru) + j * Math::Sin(ru)) * (-1.0f / texturescale.x);
    Vec3 b = (i * Math::Sin(rv) - j * Math::Cos(rv)) * (1.0f / texturescale.y);
    mappingplanes[0] = Plane(a.x, a.y, a.z, textureoffset.x);
    mappingplanes[1] = Plane(b.x, b.y, b.z, textureoffset.y);
}

int Face::GetLocalVertexIndex(int hullvertex) { return localindices[hullvertex]; }
int Face::CountVertices() { return static_cast<int>(indices.size()); }

int Face::AddVertex(int hullvertex) {
    indices.push_back(hullvertex);
    localindices[hullvertex] = static_cast<int>(indices.size()) - 1;
    return static_cast<int>(indices.size());
}

int Face::GetVertex(int corner) { return indices[corner]; }

void Face::SetTextureOffset(float u, float v) { textureoffset = Vec2(u, v); }
void Face::SetTextureRotation(float u, float v) { texturerotation = Vec2(u, v); }
void Face::SetTextureScale(float u, float v) { texturescale = Vec2(u, v); }
Vec2 Face::GetTextureOffset() { return textureoffset; }
Vec2 Face::GetTextureRotation() { return texturerotation; }
Vec2 Face::GetTextureScale() { return texturescale; }
void Face::SetTextureMappingPlane(const Plane& p, int index) { mappingplanes[index] = p; }
Plane Face::GetTextureMappingPlane(int index) { return mappingplanes[index]; }

Edge* Edge::Copy() {
    Edge* copy = new Edge;
    copy->vertex0 = vertex0;
    copy->vertex1 = vertex1;
    copy->face0 = face0;
    copy->face1 = face1;
    return copy;
}

}  // namespace Corvantis
