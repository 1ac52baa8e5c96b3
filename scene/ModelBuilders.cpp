// The primitive builders of Model: box, cone, cylinder and sphere, centred on the origin.
#include "core/Math.h"
#include "graphics/Surface.h"
#include "scene/Model.h"

namespace Corvantis {

namespace {

// More segments than this make no model: the geometry grows with the count (the sphere's
// with its square), and a count like 2^31 would run until memory is exhausted.
const int MaxSegments = 1024;

// A new model with one empty surface, or null (nothing made) without a graphics driver.
Model* StartPrimitive(Entity* parent, Surface*& surface) {
    Model* model = Model::Create(parent);
    if (!model) return nullptr;
    surface = model->AddSurface();
    if (!surface) {
        model->Release();
        return nullptr;
    }
    return model;
}

// The local box takes the surface's bounds. A new root stands at the origin, unturned, so its
// global box is the same; a child made under a parent sits in the parent's frame, and its
// global box is placed there, with the recursive boxes above it. Then the octree is told.
Model* FinishPrimitive(Model* model, Surface* surface) {
    model->localaabb = surface->aabb;
    if (model->GetParent()) {
        model->UpdateAABB(Entity::GlobalAABB);
        model->InvalidateRecursiveAABB();
    } else {
        model->aabb = surface->aabb;
    }
    model->UpdateOctreeNode(false);
    return model;
}

void Put(Surface* s, float x, float y, float z, float nx, float ny, float nz, float u = 0, float v = 0) {
    s->AddVertex(x, y, z, nx, ny, nz, u, v, 0, 0, 1, 1, 1, 1);
}

}  // namespace

Model* Model::Box(Entity* parent) { return Box(1, 1, 1, parent); }
Model* Model::Box(float size, Entity* parent) { return Box(size, size, size, parent); }

Model* Model::Box(float width, float height, float depth, Entity* parent) {
    Surface* s;
    Model* model = StartPrimitive(parent, s);
    if (!model) return nullptr;
    float X = width / 2, Y = height / 2, Z = depth / 2;
    struct Face {
        float n[3];
        float c[4][3];
        bool ccw;  // triangles (c0, c1, c2), (c0, c2, c3); else (c2, c1, c0), (c3, c2, c0)
    } faces[6] = {
        {{0, 0, -1}, {{-X, -Y, -Z}, {-X, Y, -Z}, {X, Y, -Z}, {X, -Y, -Z}}, true},
        {{0, 0, 1}, {{-X, -Y, Z}, {-X, Y, Z}, {X, Y, Z}, {X, -Y, Z}}, false},
        {{-1, 0, 0}, {{-X, -Y, -Z}, {-X, Y, -Z}, {-X, Y, Z}, {-X, -Y, Z}}, false},
        {{1, 0, 0}, {{X, -Y, -Z}, {X, Y, -Z}, {X, Y, Z}, {X, -Y, Z}}, true},
        {{0, -1, 0}, {{-X, -Y, -Z}, {-X, -Y, Z}, {X, -Y, Z}, {X, -Y, -Z}}, false},
        {{0, 1, 0}, {{-X, Y, -Z}, {-X, Y, Z}, {X, Y, Z}, {X, Y, -Z}}, true},
    };
    static const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int f = 0; f < 6; ++f) {
        const Face& face = faces[f];
        for (int k = 0; k < 4; ++k)
            Put(s, face.c[k][0], face.c[k][1], face.c[k][2], face.n[0], face.n[1], face.n[2], uv[k][0], uv[k][1]);
        int b = 4 * f;
        if (face.ccw) {
            s->AddTriangle(b, b + 1, b + 2);
            s->AddTriangle(b, b + 2, b + 3);
        } else {
            s->AddTriangle(b + 2, b + 1, b);
            s->AddTriangle(b + 3, b + 2, b);
        }
    }
    s->UpdateTangentsAndBinormals();
    s->Update(false);
    s->Upload();
    return FinishPrimitive(model, s);
}

Model* Model::Cone(int n, Entity* parent) {
    if (n < 3 || n > MaxSegments) return nullptr;
    Surface* s;
    Model* model = StartPrimitive(parent, s);
    if (!model) return nullptr;
    for (int i = 0; i <= n; ++i) {
        float a = float(i) / float(n) * 360.0f;
        float c = Math::Cos(a), sn = Math::Sin(a);
        float x = 0.5f * c, z = 0.5f * sn;
        Vec3 N = Vec3(c, 1, sn).Normalize();
        Put(s, 0, 0.5f, 0, N.x, N.y, N.z);
        Put(s, x, -0.5f, z, N.x, N.y, N.z);
        Put(s, x, -0.5f, z, 0, -1, 0);
        if (i > 0) {
            s->AddTriangle(3 * i, 3 * i + 1, 3 * (i - 1) + 1);
            s->AddTriangle(3 * i + 2, 2, 3 * (i - 1) + 2);
        }
    }
    s->Update(false);
    s->Upload();
    return FinishPrimitive(model, s);
}

Model* Model::Cylinder(int n, Entity* parent) {
    if (n < 3 || n > MaxSegments) return nullptr;
    Surface* s;
    Model* model = StartPrimitive(parent, s);
    if (!model) return nullptr;
    auto angle = [n](int i) { return float(i) / float(n) * 360.0f; };
    for (int i = 0; i < n; ++i) {
        float a = angle(i);
        Put(s, 0.5f * Math::Cos(a), -0.5f, 0.5f * Math::Sin(a), 0, -1, 0);
        if (i > 0) s->AddTriangle(i, 0, i - 1);
    }
    for (int i = 0; i < n; ++i) {
        float a = angle(i);
        Put(s, 0.5f * Math::Cos(a), 0.5f, 0.5f * Math::Sin(a), 0, 1, 0);
        if (i > 0) s->AddTriangle(n + i, n + i - 1, n);
    }
    int b = 2 * n;
    for (int i = 0; i <= n; ++i) {
        if (i < n) {
            float a = angle(i);
            float c = Math::Cos(a), sn = Math::Sin(a);
            Put(s, 0.5f * c, 0.5f, 0.5f * sn, c, 0, sn);
            Put(s, 0.5f * c, -0.5f, 0.5f * sn, c, 0, sn);
        }
        if (i > 0 && i < n) {
            int v = b + 2 * i + 1;
            s->AddTriangle(v, v - 2, v - 1);
            s->AddTriangle(v - 3, v - 1, v - 2);
        } else if (i == n) {
            int v = b + 2 * n - 1;
            s->AddTriangle(b, b + 1, v);
            s->AddTriangle(b, v, v - 1);
        }
    }
    s->Update(false);
    s->Upload();
    return FinishPrimitive(model, s);
}

Model* Model::Sphere(int n, Entity* parent) {
    if (n < 2 || n > MaxSegments) return nullptr;
    Surface* s;
    Model* model = StartPrimitive(parent, s);
    if (!model) return nullptr;
    const float d = 360.0f / float(2 * n);
    const float du = 1.0f / float(2 * n), dv = 1.0f / float(n);
    // A point at polar angle p (from +Y) and longitude g, with texture coordinates.
    auto point = [&](float g, float p, float u, float v) {
        float sp = Math::Sin(p);
        s->AddVertex(0.5f * -Math::Cos(g) * sp, 0.5f * Math::Cos(p), 0.5f * Math::Sin(g) * sp, 0, 0, 0, u, v, 0, 0, 1,
                     1, 1, 1);
        return s->CountVertices() - 1;
    };
    auto pole = [&](float y, float u, float v) {
        s->AddVertex(0, y, 0, 0, 0, 0, u, v, 0, 0, 1, 1, 1, 1);
        return s->CountVertices() - 1;
    };
    float g = 90, u = 1;
    for (int strip = 0; strip < 2 * n; ++strip) {
        int top = pole(0.5f, u - du / 2, 0);
        int bottom = pole(-0.5f, u - du / 2, 1);
        if (n == 2) {
            int p0 = point(g, d, u, 0.5f);
            int p1 = point(g + d, d, u - du, 0.5f);
            s->AddTriangle(top, p0, p1);
            s->AddTriangle(p1, p0, bottom);
        } else {
            int A = point(g, d, u, dv);
            int B = point(g, 180 - d, u, 1 - dv);
            int C = point(g + d, d, u - du, dv);
            int D = point(g + d, 180 - d, u - du, 1 - dv);
            s->AddTriangle(top, A, C);
            s->AddTriangle(D, B, bottom);
        }
        u -= du;
        g += d;
        if (n == 2 && g >= 360) g -= 360;
    }
    if (n > 2) {
        g = 90;
        u = 1;
        for (int strip = 0; strip < 2 * n; ++strip) {
            float v = dv;
            for (int k = 1; k <= n - 2; ++k) {
                int A = point(g, k * d, u, v);
                int B = point(g, (k + 1) * d, u, v + dv);
                int C = point(g + d, k * d, u - du, v);
                int D = point(g + d, (k + 1) * d, u - du, v + dv);
                s->AddTriangle(C, A, B);
                s->AddTriangle(D, C, B);
                v += dv;
            }
            u -= du;
            g += d;
        }
    }
    for (int i = 0; i < s->CountVertices(); ++i) s->SetVertexNormal(i, s->GetVertexPosition(i).Normalize());
    s->UpdateTangentsAndBinormals();
    s->Upload();
    s->aabb.min = Vec3(-0.5f, -0.5f, -0.5f);
    s->aabb.max = Vec3(0.5f, 0.5f, 0.5f);
    s->aabb.Update();
    return FinishPrimitive(model, s);
}

}  // namespace Corvantis
