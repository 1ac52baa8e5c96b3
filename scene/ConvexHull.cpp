/*
 * Holds a convex solid as one shared vertex list, faces that index into it, and edges derived from
 * those faces, and answers containment, line, box and hull tests against it. Vertices go in first,
 * then faces, then Update, which derives edges, planes and bounds. The queries treat a positive
 * plane distance as outside, so they depend on face planes that match the current vertices. For
 * drawing, BuildSharedSurfaces fills one line and one triangle surface, while BuildSurfaces
 * batches visible faces by material. Both record on each visible face where its vertices start,
 * and SetVertexPosition uses those offsets to move a corner without a rebuild.
 */
#include "scene/ConvexHull.h"

#include <algorithm>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "scene/Edge.h"
#include "scene/Face.h"
#include "scene/PickInfo.h"

namespace Corvantis {

ConvexHull* ConvexHull::Create() { return new ConvexHull; }

ConvexHull* ConvexHull::CreateBox(float width, float height, float depth) {
    float hw = width / 2, hh = height / 2, hd = depth / 2;
    ConvexHull* hull = new ConvexHull;
    hull->AddVertex(-hw, -hh, -hd);
    hull->AddVertex(hw, -hh, -hd);
    hull->AddVertex(hw, -hh, hd);
    hull->AddVertex(-hw, -hh, hd);
    hull->AddVertex(-hw, hh, -hd);
    hull->AddVertex(hw, hh, -hd);
    hull->AddVertex(hw, hh, hd);
    hull->AddVertex(-hw, hh, hd);
    // Corners 0 to 3 are the bottom ring and 4 to 7 the ring above it. The faces are bottom, top,
    // min x, max x, min z and max z.
    static const int corners[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 3, 7, 4},
                                      {1, 2, 6, 5}, {0, 1, 5, 4}, {6, 7, 3, 2}};
    for (const auto& face : corners) {
        Face* f = hull->AddFace();
        for (int corner : face) f->AddVertex(corner);
    }
    hull->Update();
    hull->FixOrientation();
    // Update built the edges already and skips that step while any exist, so this explicit call is
    // what derives them again from the indices as they stand after FixOrientation.
    hull->BuildEdges();
    return hull;
}

ConvexHull::~ConvexHull() {
    for (Surface** surface : {&linesurface, &trianglesurface}) {
        if (*surface) (*surface)->Release();
        *surface = nullptr;
    }
    // Must run before the faces are deleted, because it also writes to each face.
    ReleaseSurfaces();
    for (Face* face : faces) delete face;
    for (Edge* edge : edges) delete edge;
}

ConvexHull* ConvexHull::Copy() {
    ConvexHull* copy = new ConvexHull;
    copy->aabb = aabb;
    copy->vertices = vertices;
    copy->driver = driver;
    for (Face* face : faces) {
        Face* f = face->Copy();
        f->hull = copy;
        // The copy starts with no material surfaces, so an offset carried over would make
        // SetVertexPosition index an empty list.
        f->materialsurfaceindex = -1;
        f->materialsurfacebase = -1;
        copy->faces.push_back(f);
    }
    // Finds the copy's face by its position in the list, which works because faces were copied in
    // order. A null neighbour, as on an open edge, stays null.
    auto copied = [&](Face* face) -> Face* {
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i] == face) return copy->faces[i];
        return nullptr;
    };
    for (Edge* edge : edges) {
        Edge* e = edge->Copy();
        e->face0 = copied(edge->face0);
        e->face1 = copied(edge->face1);
        copy->edges.push_back(e);
    }
    if (linesurface) copy->linesurface = linesurface->Copy();
    if (trianglesurface) copy->trianglesurface = trianglesurface->Copy();
    return copy;
}

// Shifts only the vertices and the bounds; face planes and surfaces keep their values until they
// are updated separately.
void ConvexHull::Translate(float x, float y, float z) {
    Vec3 offset(x, y, z);
    for (Vec3& v : vertices) v = v + offset;
    aabb.min = aabb.min + offset;
    aabb.max = aabb.max + offset;
    aabb.center = aabb.center + offset;
}

void ConvexHull::Refresh(float, float, float) {}

void ConvexHull::Scale(float x, float y, float z) {
    Vec3 c = aabb.center;
    Vec3 factor(x, y, z);
    for (int i = 0; i < CountVertices(); ++i) {
        // Scales about the centre of the bounds, not the origin: with centre 2 and factor 2, a
        // vertex at 3 goes to 4. The centre was copied beforehand, and the bounds are recomputed
        // only after the loop.
        Vec3 v = c + (vertices[i] - c) * factor;
        SetVertexPosition(i, v.x, v.y, v.z, true);
    }
    UpdateAABB();
}

Face* ConvexHull::GetFace(int index) {
    if (index < 0 || index >= CountFaces()) Corvantis::Debug::Error("Face index out of range.");
    return faces[index];
}

int ConvexHull::CountVertices() { return static_cast<int>(vertices.size()); }
int ConvexHull::CountFaces() { return static_cast<int>(faces.size()); }

int ConvexHull::AddVertex(float x, float y, float z) {
    vertices.push_back(Vec3(x, y, z));
    // Every face keeps one local index per hull vertex, with -1 for a vertex it doesn't use, so
    // adding a vertex must lengthen each of these lists.
    for (Face* face : faces) face->localindices.push_back(-1);
    return CountVertices() - 1;
}

Face* ConvexHull::AddFace() {
    Face* face = new Face;
    face->hull = this;
    face->localindices.assign(vertices.size(), -1);
    faces.push_back(face);
    return face;
}

// Matches either direction, since two neighbouring faces may run along their common edge in
// opposite ways.
Edge* ConvexHull::FindEdge(int a, int b) {
    for (Edge* edge : edges)
        if ((edge->vertex0 == a && edge->vertex1 == b) || (edge->vertex0 == b && edge->vertex1 == a)) return edge;
    return nullptr;
}

void ConvexHull::UpdateAABB() {
    if (!vertices.empty()) {
        // Starting from a real vertex lets the bounds shrink as well as grow. With no vertices the
        // old extents stay.
        aabb.min = vertices[0];
        aabb.max = vertices[0];
        for (const Vec3& v : vertices) {
            aabb.min = Vec3(std::min(aabb.min.x, v.x), std::min(aabb.min.y, v.y), std::min(aabb.min.z, v.z));
            aabb.max = Vec3(std::max(aabb.max.x, v.x), std::max(aabb.max.y, v.y), std::max(aabb.max.z, v.z));
        }
    }
    aabb.Update();
}

void ConvexHull::UpdatePlanes() {
    for (Face* face : faces) face->UpdatePlane();
}

void ConvexHull::Update() {
    if (edges.empty()) BuildEdges();
    UpdatePlanes();
    UpdateAABB();
}

void ConvexHull::FixOrientation() {
    for (Face* face : faces) face->FixOrientation();
}

// Deletes all present edges, so Edge pointers taken earlier become invalid. The first face to use
// a vertex pair becomes face0 and the next one face1; an edge used once keeps only face0.
void ConvexHull::BuildEdges() {
    for (Edge* edge : edges) delete edge;
    edges.clear();
    for (Face* face : faces) {
        int n = face->CountVertices();
        if (n < 2) continue;
        for (int i = 0; i < n; ++i) {
            // The remainder closes the loop: in a four-corner face, i = 3 pairs the last corner
            // with corner 0.
            int a = face->indices[i], b = face->indices[(i + 1) % n];
            if (Edge* edge = FindEdge(a, b)) {
                edge->face1 = face;
                continue;
            }
            Edge* edge = new Edge;
            edge->vertex0 = a;
            edge->vertex1 = b;
            edge->face0 = face;
            edges.push_back(edge);
        }
    }
}

void ConvexHull::SetVertexPosition(int index, float x, float y, float z, bool update) {
    vertices[index] = Vec3(x, y, z);
    // The line surface holds the hull's vertices in the same order, so the hull index serves
    // directly. This happens even when update is false.
    if (linesurface) linesurface->SetVertexPosition(index, x, y, z);
    if (!update) return;
    for (Face* face : faces) {
        int k = face->GetLocalVertexIndex(index);
        if (k == -1) continue;
        if (trianglesurface && face->visible && face->trianglesurfacebase != -1)
            trianglesurface->SetVertexPosition(face->trianglesurfacebase + k, x, y, z);
        if (face->surface) face->surface->SetVertexPosition(k, x, y, z);
        if (face->materialsurfaceindex != -1)
            materialsurfaces[face->materialsurfaceindex]->SetVertexPosition(face->materialsurfacebase + k, x, y, z);
    }
}

void ConvexHull::SetVertexPosition(int index, const Vec3& position) { vertices[index] = position; }
void ConvexHull::SetVertexPosition(int index, float x, float y, float z) { vertices[index] = Vec3(x, y, z); }
Vec3 ConvexHull::GetVertexPosition(int index) { return vertices[index]; }

void ConvexHull::UpdateTextureCoordinates(const Mat4& matrix) {
    for (Face* face : faces) face->UpdateTextureCoordinates(matrix);
}

// The solid is the space behind all face planes, so one plane with the point too far in front
// settles it. A point 0.05 outside a face passes with tolerance 0.1 and fails with 0. A hull
// without faces contains every point.
bool ConvexHull::ContainsPoint(float x, float y, float z, float tolerance) {
    for (Face* face : faces)
        if (face->plane.DistanceToPoint(x, y, z) > tolerance) return false;
    return true;
}

bool ConvexHull::ContainsPoint(const Vec3& p, float tolerance) { return ContainsPoint(p.x, p.y, p.z, tolerance); }
bool ConvexHull::ContainsPoint(const Vec3& p) { return ContainsPoint(p.x, p.y, p.z, 0); }

Face* ConvexHull::FindEntryFace(const Vec3& p0, const Vec3& p1, Vec3& point, bool castersonly) {
    for (Face* face : faces) {
        // A face without a material still counts as a caster. Skipped faces still limit the others
        // in the inner loop.
        if (castersonly && face->material && !face->material->GetShadowMode()) continue;
        Vec3 crossing;
        if (!face->plane.IntersectsLine(p0, p1, &crossing, false)) continue;
        bool inside = true;
        for (Face* other : faces) {
            // A crossing counts only if it lies behind the other planes too. The small margin
            // keeps rounding from rejecting a hit on an edge shared by two faces.
            if (other != face && other->plane.DistanceToPoint(crossing) > 0.0001f) {
                inside = false;
                break;
            }
        }
        if (inside) {
            point = crossing;
            return face;
        }
    }
    return nullptr;
}

bool ConvexHull::IntersectsLine(const Vec3& p0, const Vec3& p1) {
    if (!aabb.IntersectsLine(p0, p1, 0)) return false;
    // A segment wholly inside the hull meets no face, so the end points are tested first.
    if (ContainsPoint(p0) || ContainsPoint(p1)) return true;
    Vec3 point;
    return FindEntryFace(p0, p1, point) != nullptr;
}

// Leaves pick untouched on a miss, and writes face, position and normal together on a hit.
bool ConvexHull::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float, bool, bool castersonly) {
    Vec3 point;
    Face* face = FindEntryFace(p0, p1, point, castersonly);
    if (!face) return false;
    pick.face = face;
    pick.position = point;
    pick.normal = face->plane.GetNormal();
    return true;
}

void ConvexHull::ReleaseSurfaces() {
    for (Surface* surface : materialsurfaces) surface->Release();
    materialsurfaces.clear();
    for (Face* face : faces) {
        // Clears the offsets along with the list they point into, so SetVertexPosition skips these
        // surfaces until the next build.
        face->materialsurfaceindex = -1;
        face->materialsurfacebase = -1;
    }
}

int ConvexHull::FindSurface(Material* material) {
    for (size_t i = 0; i < materialsurfaces.size(); ++i)
        if (materialsurfaces[i]->GetMaterial() == material) return static_cast<int>(i);
    return -1;
}

// Each visible face must already have its own surface, which BuildSharedSurfaces provides, and a
// driver must be set.
void ConvexHull::BuildSurfaces() {
    ReleaseSurfaces();
    for (Face* face : faces) {
        if (!face->visible) continue;
        int i = FindSurface(face->material);
        if (i == -1) {
            Surface* surface = driver->CreateSurface();
            surface->SetMaterial(face->material);
            materialsurfaces.push_back(surface);
            i = static_cast<int>(materialsurfaces.size()) - 1;
        }
        face->materialsurfaceindex = i;
        // Read before the face is appended, so it is the index of the face's first vertex. If the
        // first face adds 4 vertices, the second gets base 4, and its local corner 2 is vertex 6.
        face->materialsurfacebase = materialsurfaces[i]->CountVertices();
        face->surface->Add(materialsurfaces[i], Mat4());
    }
}

void ConvexHull::BuildSharedSurfaces(const Mat4& matrix) {
    for (Face* face : faces) {
        // Hidden faces keep -1, which stops SetVertexPosition from writing to another face's
        // vertices.
        face->trianglesurfacebase = -1;
        if (!face->surface)
            face->BuildSurface(matrix);
        else
            face->UpdateTextureCoordinates(matrix);
    }
    if (!linesurface) linesurface = driver->CreateSurface();
    if (!trianglesurface) trianglesurface = driver->CreateSurface();
    linesurface->drawmode = Surface::Lines;
    linesurface->Clear();
    trianglesurface->Clear();
    // Adds every vertex, even ones no drawn edge uses, so edge indices need no translation.
    for (const Vec3& v : vertices) linesurface->AddVertex(v.x, v.y, v.z);
    for (Edge* edge : edges) {
        // One visible neighbour is enough to draw the edge.
        if ((edge->face0 && edge->face0->visible) || (edge->face1 && edge->face1->visible)) {
            linesurface->AddIndice(edge->vertex0);
            linesurface->AddIndice(edge->vertex1);
        }
    }
    for (Face* face : faces) {
        if (!face->visible) continue;
        face->trianglesurfacebase = trianglesurface->CountVertices();
        face->surface->Add(trianglesurface, Mat4());
    }
}

// The corner number works as bits: 1 selects max x, 2 max z and 4 max y. Corner 5 is thus max x,
// max y, min z. The edge table in IntersectsAABB relies on this order.
void ConvexHull::BoxCorners(const AABB& box, Vec3 c[8]) {
    const Vec3 &a = box.min, &b = box.max;
    c[0] = Vec3(a.x, a.y, a.z);
    c[1] = Vec3(b.x, a.y, a.z);
    c[2] = Vec3(a.x, a.y, b.z);
    c[3] = Vec3(b.x, a.y, b.z);
    c[4] = Vec3(a.x, b.y, a.z);
    c[5] = Vec3(b.x, b.y, a.z);
    c[6] = Vec3(a.x, b.y, b.z);
    c[7] = Vec3(b.x, b.y, b.z);
}

bool ConvexHull::IntersectsAABB(const AABB& box) {
    if (!aabb.IntersectsAABB(box, 0)) return false;
    // One pass over the faces for the bounding sphere and the centre: out when the centre is
    // in front of a face by more than the radius, in when it is in front of none.
    bool centreinside = true;
    for (Face* face : faces) {
        const float distance = face->plane.DistanceToPoint(box.center);
        // For a box with half extents of 1 the radius is about 1.73: a centre 2 in front of a face
        // ends the test, while 1.5 goes on to the exact checks.
        if (distance > box.radius) return false;
        if (distance > 0) centreinside = false;
    }
    if (centreinside) return true;
    Vec3 c[8];
    BoxCorners(box, c);
    for (const Vec3& corner : c)
        if (ContainsPoint(corner)) return true;
    for (const Vec3& v : vertices)
        if (box.IntersectsPoint(v, 0)) return true;
    // The box edges: the four at min y, the four at max y, then the four upright ones.
    static const int boxedges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                        {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : boxedges)
        if (IntersectsLine(c[e[0]], c[e[1]])) return true;
    // Catches a thin hull that pierces the box's sides with no vertex inside it and no box edge
    // touching the hull.
    for (Edge* edge : edges)
        if (box.IntersectsLine(vertices[edge->vertex0], vertices[edge->vertex1], 0)) return true;
    return false;
}

// Eight corners suffice because the hull is convex: whatever lies between contained points is
// contained as well.
bool ConvexHull::ContainsAABB(const AABB& box) {
    Vec3 c[8];
    BoxCorners(box, c);
    for (const Vec3& corner : c)
        if (!ContainsPoint(corner)) return false;
    return true;
}

bool ConvexHull::IntersectsHull(ConvexHull* other) {
    if (!aabb.IntersectsAABB(other->aabb, 0)) return false;
    for (const Vec3& v : vertices)
        if (other->ContainsPoint(v)) return true;
    for (const Vec3& v : other->vertices)
        if (ContainsPoint(v)) return true;
    // Two crossed bars can overlap with no vertex of either inside the other, so edges are tested
    // in both directions. Both hulls need their edges built.
    for (Edge* edge : edges)
        if (other->IntersectsLine(vertices[edge->vertex0], vertices[edge->vertex1])) return true;
    for (Edge* edge : other->edges)
        if (IntersectsLine(other->vertices[edge->vertex0], other->vertices[edge->vertex1])) return true;
    return false;
}

}  // namespace Corvantis
