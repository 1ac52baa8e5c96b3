/*
 * Collects the primitives DebugUtils emits into one open Surface at a time. begin opens it and
 * sets its draw mode, the vertex overloads all end in the one that appends a position, and end
 * closes it and builds its triangles. They share current, so calls must come in the order begin,
 * vertex, end; a vertex or end with no open batch does nothing.
 */
#include "navigation/NavMeshDebugger.h"

#include "core/Math.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"

namespace Corvantis {

NavMeshDebugger::NavMeshDebugger() {
    const float r = Math::Random(0, 1);
    const float g = Math::Random(0, 1);
    const float b = Math::Random(0, 1);
    color = Vec4(r, g, b, 0.5f);
}

NavMeshDebugger::~NavMeshDebugger() {
    Clear();
    delete current;
    current = nullptr;
    if (material) {
        material->Release();
        material = nullptr;
    }
}

void NavMeshDebugger::begin(duDebugDrawPrimitives prim, float) {
    primitive = prim;
    delete current;  // a batch left open by an unbalanced caller
    current = Surface::Create();
    if (!current) return;  // no graphics driver: nothing is kept
    if (!material) material = Material::Load(MaterialPath, 0);
    current->SetMaterial(material);
    switch (prim) {
    case DU_DRAW_POINTS:
        current->drawmode = Surface::Points;
        break;
    case DU_DRAW_LINES:
        current->drawmode = Surface::Lines;
        break;
    default:
        current->drawmode = Surface::Triangles;
        break;
    }
}

void NavMeshDebugger::vertex(const float* pos, unsigned int c) { vertex(pos[0], pos[1], pos[2], c); }

void NavMeshDebugger::vertex(const float* pos, unsigned int c, const float*) { vertex(pos[0], pos[1], pos[2], c); }

void NavMeshDebugger::vertex(const float x, const float y, const float z, unsigned int c, const float, const float) {
    vertex(x, y, z, c);
}

void NavMeshDebugger::vertex(const float x, const float y, const float z, unsigned int) {
    if (!current) return;
    // The caller's colour is dropped: each vertex is stored white, with a zero normal until end
    // computes one.
    current->AddVertex(Vec3(x, y, z), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), Vec4(1, 1, 1, 1));
}

void NavMeshDebugger::end() {
    Surface* s = current;
    current = nullptr;
    if (!s) return;
    if (primitive == DU_DRAW_POINTS || primitive == DU_DRAW_LINES || s->CountVertices() == 0) {
        delete s;
        return;
    }
    // The reference from Create passes to the list here, and Clear gives it back.
    surfaces.push_back(s);
    const int n = s->CountVertices();
    if (primitive == DU_DRAW_TRIS) {
        // Triangles share no vertices, so each can give its own normal to its three corners. Six
        // vertices make (0, 1, 2) and (3, 4, 5); leftover vertices are ignored.
        for (int i = 0; i < n / 3; ++i) {
            s->AddTriangle(3 * i, 3 * i + 1, 3 * i + 2);
            const Vec3 normal = s->GetTriangleNormal(s->CountTriangles() - 1);
            for (int k = 0; k < 3; ++k) s->SetVertexNormal(3 * i + k, normal);
        }
    } else {
        // Each quad splits along its first diagonal: vertices 4 to 7 become (4, 5, 6) and (6, 7,
        // 4).
        for (int i = 0; i < n / 4; ++i) {
            s->AddTriangle(4 * i, 4 * i + 1, 4 * i + 2);
            s->AddTriangle(4 * i + 2, 4 * i + 3, 4 * i);
        }
    }
}

void NavMeshDebugger::Clear() {
    for (Surface* s : surfaces) s->Release();
    surfaces.clear();
}

}  // namespace Corvantis
