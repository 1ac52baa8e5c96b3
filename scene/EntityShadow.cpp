// The projected shadow of an entity in shadow mode 2: a shadow camera renders the entity
// alone, black over white, into a small buffer, which is blurred into a smaller one; a
// shadow model gathers the collapsed level geometry under the entity and draws it with the
// blurred image projected from the camera, darkening what lies beneath.
#include <vector>

#include "core/GraphicsDriver.h"
#include "core/Transform.h"
#include "core/Triangle.h"
#include "graphics/Buffer.h"
#include "graphics/Context.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "scene/EntityWalk.h"
#include "scene/Brush.h"
#include "scene/Camera.h"
#include "scene/ConvexHull.h"
#include "scene/Face.h"
#include "scene/LevelEnd.h"
#include "scene/Model.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// Runs make with the entity's World current, putting the previous one back. What it makes is
// the entity's own: no level's end gives it back.
template <class Make>
auto WithWorld(World* world, Make make) {
    LevelEnd::Pause pause;
    World* previous = World::GetCurrent();
    World::SetCurrent(world);
    auto made = make();
    World::SetCurrent(previous);
    return made;
}

Buffer* ShadowBuffer(int size) {
    Buffer* buffer = Buffer::Create(size, size, 1, 0, 0);
    if (buffer && buffer->GetColorTexture(0)) buffer->GetColorTexture(0)->SetFilter(Texture::Smooth);
    return buffer;
}

void Drop(Buffer*& buffer) {
    if (buffer) buffer->Release();
    buffer = nullptr;
}

// The six clip planes of the shadow volume, in world space: the view of the shadow camera,
// r/2 to each side and from -r to r + 2 along its axis. Each keeps what lies in front.
void BuildClipPlanes(Model* model, Camera* camera, float r) {
    const float h = r / 2;
    const Plane planes[6] = {Plane(-1, 0, 0, h), Plane(1, 0, 0, h), Plane(0, -1, 0, h),
                             Plane(0, 1, 0, h),  Plane(0, 0, 1, r), Plane(0, 0, -1, r + 2)};
    for (int n = 0; n < 6; ++n) {
        model->clipplaneenabled[n] = 1;
        model->clipplanes[n] = Transform::Plane(planes[n], camera, nullptr);
    }
}

// Adds the parts of triangle t (shadow-model space) inside the model's clip planes.
void AddClipped(Surface* target, Model* model, const Triangle& t) {
    std::vector<Triangle> work{t};
    for (int n = 0; n < 6 && !work.empty(); ++n) {
        std::vector<Triangle> next;
        for (Triangle& piece : work) {
            Triangle a, b, c;
            switch (piece.Slice(model->clipplanes[n], &a, &b, &c, 0.01f)) {
            case -1:
                next.push_back(c);
                break;
            case 0:
                next.push_back(a);
                next.push_back(b);
                break;
            case 1:
                next.push_back(b);
                next.push_back(c);
                break;
            case 2:
                next.push_back(piece);
                break;
            default:
                break;
            }
        }
        work.swap(next);
    }
    const Vec4 white(1, 1, 1, 1);
    for (const Triangle& piece : work) {
        int first = target->CountVertices();
        for (const Vec3& v : piece.vertices) target->AddVertex(v, Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), white);
        target->AddTriangle(first, first + 1, first + 2);
    }
}

// Adds the triangles of a surface in the receiver's space that face the shadow camera,
// moved into the shadow model's space and clipped to the shadow volume.
void AddFacingTriangles(Surface* part, Entity* receiver, Entity* caster) {
    Camera* camera = caster->shadowcamera;
    Model* shadow = caster->shadowmodel;
    Surface* target = shadow->GetSurface(0);
    for (int t = 0; t < part->CountTriangles(); ++t) {
        Vec3 normal = Transform::Normal(part->GetTriangleNormal(t), receiver, camera);
        if (normal.z >= 0) continue;
        Vec3 v[3];
        for (int c = 0; c < 3; ++c)
            v[c] = Transform::Point(part->GetVertexPosition(part->GetTriangleVertex(t, c)), receiver, shadow);
        AddClipped(target, shadow, Triangle(v[0], v[1], v[2]));
    }
}

// The receiver collector: the level geometry under the shadow camera gives the shadow
// surface its triangles that face the camera, clipped to the shadow volume. Merged map
// models, and brushes that kept their own entity, receive; so do the children of anything
// under the camera, whatever it is. The caster's own subtree receives nothing.
void CollectOne(Entity* e, Entity* caster) {
    if (e == caster || e == caster->shadowmodel) return;
    if (e->GetClass() == ModelClass && static_cast<Model*>(e)->collapsed) {
        Model* receiver = static_cast<Model*>(e);
        const AABB box = Transform::AABB(caster->shadowcamera->aabb, nullptr, receiver);
        for (Surface* surface : receiver->surfaces) {
            Surface* part = surface->Extract(box);
            if (!part) continue;
            AddFacingTriangles(part, receiver, caster);
            part->Release();
        }
    } else if (e->GetClass() == BrushClass) {
        Brush* brush = static_cast<Brush*>(e);
        if (brush->hull)
            for (Face* face : brush->hull->faces)
                if (face->surface) AddFacingTriangles(face->surface, brush, caster);
    }
}

void CollectReceiver(Entity* e, Object* extra) {
    Entity* caster = static_cast<Entity*>(extra);
    if (e == caster || e == caster->shadowmodel) return;
    CollectOne(e, caster);
    // The children with something to draw, and theirs, parents first.
    ForEachDescendant(e, [&](Entity* child) {
        if (child->renderablecount == 0) return false;
        CollectOne(child, caster);
        return child != caster && child != caster->shadowmodel;
    });
}

}  // namespace

void Entity::SetShadowMode(int mode) {
    if (mode == shadowmode) return;
    shadowmode = mode;
    if (mode != 2) {
        if (shadowcamera) shadowcamera->Hide();
        if (shadowmodel) shadowmodel->Hide();
        Drop(shadowbuffer);
        Drop(shadowblurbuffer);
        return;
    }
    if (parent) {
        SetShadowMode(0);
        return;
    }
    if (!shadowcamera) {
        shadowcamera = WithWorld(world, [] { return Camera::Create(); });
        if (shadowcamera) {
            shadowcamera->isshadowcamera = 1;
            shadowcamera->shadowcaster = this;
            shadowcamera->shadowowner = this;
            shadowcamera->AddRenderableCount(1);
            shadowcamera->SetProjectionMode(2);
        }
    }
    if (!shadowbuffer) {
        Buffer* current = Buffer::GetCurrent();
        Drop(shadowblurbuffer);
        shadowbuffer = ShadowBuffer(128);
        shadowblurbuffer = ShadowBuffer(64);
        if (current) current->EnableAgain();
    }
    if (!shadowmodel) {
        shadowmodel = WithWorld(world, [] { return Model::Create(); });
        if (shadowmodel) {
            shadowmodel->SetPickMode(0);
            shadowmodel->shadowowner = this;
            Material* material = Material::Create();
            if (Surface* surface = shadowmodel->AddSurface(); surface && material) {
                material->SetSortMode(true);
                material->SetBlendMode(2);
                material->decal = true;
                material->SetBackFaceCullMode(false);
                material->SetDepthMaskMode(false);
                Shader* shader = Shader::Load("shaders/effects/projectedshadow.shader");
                material->SetShader(shader, 0);
                if (shader) shader->Release();
                surface->SetMaterial(material);
            }
            if (material) material->Release();
        }
    }
    // The shadow image of the buffers made now, also after a return to mode 2.
    if (shadowmodel && shadowmodel->CountSurfaces() > 0) {
        Material* material = shadowmodel->GetSurface(0)->material;
        if (material) material->SetTexture(shadowblurbuffer ? shadowblurbuffer->GetColorTexture(0) : nullptr, 0);
    }
    if (shadowcamera) shadowcamera->Show();
    if (shadowmodel) shadowmodel->Show();
    UpdateShadowCamera();
    shadowdirty = 1;
}

int Entity::GetShadowMode() { return shadowmode; }

void Entity::UpdateShadowCamera() {
    if (!shadowcamera) return;
    shadowcamera->SetPosition(recursiveaabb.center);
    shadowcamera->SetRotation(65, 45, 0);
    if (world) shadowcamera->AlignToVector(world->shadowdirection, 2, 1, 0);
    const float radius = recursiveaabb.radius;
    shadowcamera->SetRange(-radius, radius + 2);
    shadowcamera->UpdateFrustum();
}

void Entity::DrawShadow() {
    if (!world || !shadowcamera || !shadowmodel || !shadowbuffer || !shadowblurbuffer) return;
    if (shadowmodel->CountSurfaces() == 0) return;
    UpdateShadowCamera();
    recursiveaabb.Update();
    const float radius = recursiveaabb.radius;
    const float r = radius * 1.1f;

    shadowcamera->SetZoom(static_cast<float>(shadowbuffer->GetWidth()) / r);
    shadowcamera->SetClearColor(1, 1, 1, 0);
    shadowbuffer->Enable();
    shadowcamera->RenderCamera(this);
    // The children's "DrawEach" functions may have turned the shadow off (its buffers go) or
    // the caster's model away: the rest works on what is left, or stops.
    if (!world || !shadowcamera || !shadowmodel || !shadowbuffer || !shadowblurbuffer) return;
    if (shadowmodel->CountSurfaces() == 0) return;

    // The clip planes first: the receivers are clipped against this frame's volume.
    BuildClipPlanes(shadowmodel, shadowcamera, r);
    Surface* surface = shadowmodel->GetSurface(0);
    surface->Clear();
    surface->aabb = AABB();
    world->ForEachEntityInAABBDo(shadowcamera->aabb, &CollectReceiver, this);
    surface->UpdateAABB();

    shadowmodel->recursiveaabbdirty = 1;
    shadowmodel->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
    shadowmodel->UpdateOctreeNode(false);
    shadowmodel->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);

    Mat4 m = shadowcamera->mat;
    m.t = Vec4(m.t.x - m.k.x * radius, m.t.y - m.k.y * radius, m.t.z - m.k.z * radius, m.t.w - m.k.w * radius);
    m.i = m.i * r;
    m.j = m.j * r;
    m.k = m.k * (2 * radius + 2);
    shadowmodel->texturematrix = m.Inverse();

    shadowblurbuffer->Enable();
    PlainDrawing plain;
    if (GraphicsDriver* gd = GraphicsDriver::GetCurrent())
        gd->DrawImage(shadowbuffer->GetColorTexture(0), 0, 0, static_cast<float>(shadowblurbuffer->GetWidth()),
                      static_cast<float>(shadowblurbuffer->GetHeight()));
}

}  // namespace Corvantis
