/*
 * Keeps an ordered list of counted surfaces and runs the entity's work over it: streaming,
 * picking, bounds, drawing, copying and merging. Methods walk the list first and then hand over to
 * the Entity version, which deals with children and the remaining state. Each list entry holds one
 * reference, released in the destructor. Instances share surfaces and the model file they came
 * from, while copies get surfaces of their own. Edits to the geometry must be followed by a box
 * refresh and then an octree update.
 */
#include "scene/Model.h"

#include <algorithm>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/PhysicsDriver.h"
#include "core/System.h"
#include "core/Transform.h"
#include "files/Stream.h"
#include "graphics/Batch.h"
#include "graphics/Material.h"
#include "core/Shape.h"
#include "graphics/Surface.h"
#include "scene/ModelFactory.h"
#include "scene/PickInfo.h"
#include "scene/StartScope.h"
#include "scene/World.h"

namespace Corvantis {

Model::Model() {
    classid = ModelClass;
    pickmode = PolygonPick;
    renderablecount = 1;
    renderable = 1;
    lightingmode = 1;
    collisiontype = 1;
    shadowmode = 1;
    // Linked only while a world is current; the destructor makes the same test, because without a
    // world the iterator was never set.
    if (world) modellistposition = World::Link(world->models, this);
}

void Model::PrefetchParts(int stage) const {
    // The first few surfaces only: a model of many takes long enough to draw anyway.
    const size_t most = 4;
    if (stage == 0) {
        __builtin_prefetch(&surfaces);
    } else if (stage == 1) {
        if (!surfaces.empty()) __builtin_prefetch(surfaces.data());
    } else if (stage == 2) {
        for (size_t i = 0; i < surfaces.size() && i < most; ++i) __builtin_prefetch(surfaces[i]);
    } else if (stage == 3) {
        for (size_t i = 0; i < surfaces.size() && i < most; ++i)
            if (const Surface* s = surfaces[i]) {
                if (s->batch) __builtin_prefetch(s->batch);
                if (s->material) __builtin_prefetch(s->material);
            }
    }
}

Model::~Model() {
    for (Surface* surface : surfaces) surface->Release();
    surfaces.clear();
    if (world) world->Unlink(world->models, modellistposition);
    if (factory) factory->Release();
    factory = nullptr;
    // Both pointers between owner and shadow model are cleared before SetShadowMode runs, so that
    // call finds no link to the model being destroyed.
    if (shadowowner) {
        Entity* owner = shadowowner;
        shadowowner = nullptr;
        owner->shadowmodel = nullptr;
        owner->SetShadowMode(0);
    }
}

int Model::GetClass() { return ModelClass; }
std::string Model::GetClassName() { return "Model"; }

// Surfaces come between the entity's own data and the children; ReadFromStream depends on exactly
// this order.
void Model::WriteToStream(Stream* stream) {
    Entity::WriteToStream(stream);
    stream->WriteInt(CountSurfaces());
    for (Surface* surface : surfaces) surface->WriteToStream(stream);
    WriteChildren(stream);
}

void Model::ReadFromStream(Stream* stream) {
    Entity::ReadFromStream(stream);
    int count = stream->ReadInt();
    // The end-of-stream test stops a cut-off stream with a large count from adding empty surfaces
    // without end. A negative count adds none.
    for (int i = 0; i < count && !stream->EOF(); ++i) {
        Surface* surface = AddSurface();
        if (!surface) break;
        surface->ReadFromStream(stream);
    }
    ReadChildren(stream);
}

// Tests the ray against the surfaces in model space and falls back to Entity::Pick when polygons
// are not wanted or none is hit. Type -1 takes only what casts shadows: the model needs shadow
// mode 1, and surfaces whose material has shadows off are skipped.
bool Model::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, bool recursive, int type) {
    if (pickmode != PolygonPick || (type == -1 && shadowmode != 1))
        return Entity::Pick(p0, p1, pick, radius, closest, recursive, type);
    Vec3 lp0 = Transform::Point(p0, nullptr, this);
    Vec3 lp1 = Transform::Point(p1, nullptr, this);
    Vec3 radii(0, 0, 0);
    if (radius != 0) {
        Vec3 s = mat.GetScale();
        // The radius is carried into model space axis by axis: radius 1 under scale (2, 1, 1)
        // becomes (0.5, 1, 1).
        radii = Vec3(radius / s.x, radius / s.y, radius / s.z);
    }
    bool hit = false;
    for (Surface* surface : surfaces) {
        if (type == -1 && surface->material && !surface->material->GetShadowMode()) continue;
        if (!surface->Pick(lp0, lp1, pick, radii, closest)) continue;
        pick.entity = this;
        pick.surface = surface;
        hit = true;
        if (!closest) break;
        // The ray now ends at this hit, so a later surface can only answer with something nearer.
        // The position is still in model space here, like lp1.
        lp1 = pick.position;
    }
    if (!hit) return Entity::Pick(p0, p1, pick, radius, closest, recursive, type);
    // The surfaces answer in the model's space; every caller reads world space.
    pick.position = Transform::Point(pick.position, this, nullptr);
    pick.normal = Transform::Normal(pick.normal, this, nullptr);
    // The search goes on only up to the hit already found. Its result is ignored because the pick
    // has succeeded either way.
    if (closest) Entity::Pick(p0, pick.position, pick, radius, closest, recursive, 0);
    return true;
}

void Model::UpdateAABB(int flags) {
    if (flags & LocalAABB) {
        if (surfaces.empty()) {
            Entity::UpdateAABB(LocalAABB);
        } else {
            for (size_t i = 0; i < surfaces.size(); ++i) {
                Surface* surface = surfaces[i];
                // Surface boxes are rebuilt lazily, so a stale one is refreshed before it is read.
                if (surface->aabbmodified) surface->UpdateAABB();
                const AABB& box = surface->aabb;
                // The first box seeds the union. Surfaces spanning 2..3 and 5..6 on x give 2..6,
                // where starting from zero would give 0..6.
                if (i == 0) {
                    localaabb.min = box.min;
                    localaabb.max = box.max;
                    continue;
                }
                localaabb.min = Vec3(std::min(localaabb.min.x, box.min.x), std::min(localaabb.min.y, box.min.y),
                                     std::min(localaabb.min.z, box.min.z));
                localaabb.max = Vec3(std::max(localaabb.max.x, box.max.x), std::max(localaabb.max.y, box.max.y),
                                     std::max(localaabb.max.z, box.max.z));
            }
            localaabb.Update();
        }
    }
    // The local box is done above, so its bit is removed; otherwise Entity would work it out again
    // and replace the union.
    if (flags & ~LocalAABB) Entity::UpdateAABB(flags & ~LocalAABB);
}

Entity* Model::Copy(bool recursive) {
    Model* copy = Create(nullptr);
    if (!copy) return nullptr;
    StartScope starts;
    CopySurfacesTo(copy, true);
    if (recursive) CopyKids(copy, 1);
    return starts.Finish(copy);
}

Entity* Model::Instance(bool recursive) {
    Model* copy = Create(nullptr);
    if (!copy) return nullptr;
    StartScope starts;
    CopySurfacesTo(copy, false);
    if (recursive) CopyKids(copy, 0);
    return starts.Finish(copy);
}

void Model::CopySurfacesTo(Model* target, bool copy) {
    // The settings first: the entity's material reaches only the surfaces the target had,
    // so the surfaces handed over below keep their own materials.
    CopyTo(target, copy ? 1 : 0);
    if (!copy) {
        if (factory) {
            // The target's destructor releases the factory and every surface once, so each shared
            // pointer needs a reference of its own. A true copy takes no factory.
            target->factory = factory;
            factory->AddRef();
        }
        for (Surface* surface : surfaces) {
            surface->AddRef();
            target->surfaces.push_back(surface);
        }
    } else {
        for (Surface* surface : surfaces) target->surfaces.push_back(surface->Copy());
    }
}

// Each model adds its own geometry to the target and then passes the target down. The top call,
// given none, merges nothing itself and passes itself as the target.
void Model::ReleaseChildren(Entity* target) {
    Model* into = dynamic_cast<Model*>(target);
    if (into && into != this) {
        // This model's space carried into the target's.
        const Mat4 m = into->mat.Inverse().Multiply(mat);
        for (Surface* surface : surfaces) {
            Surface* merged = into->FindSurface(surface->material, nullptr);
            if (!merged) {
                merged = into->AddSurface();
                if (!merged) break;
                // Set at once, so the next surface with this material finds the merged one instead
                // of adding another.
                merged->SetMaterial(surface->material);
            }
            surface->Add(merged, m);
        }
    }
    Entity::ReleaseChildren(target ? target : this);
    UpdateAABB(LocalAABB | GlobalAABB);
}

void Model::DrawChildren(Camera* camera, bool flag) {
    for (Surface* surface : surfaces)
        if (surface->batch) surface->batch->DrawInstance(camera, mat, Vec4(0, 0, 0, 1), this);
    Entity::DrawChildren(camera, flag);
}

void Model::SetMaterial(Material* m, bool recursive) {
    for (Surface* surface : surfaces) surface->SetMaterial(m);
    Entity::SetMaterial(m, recursive);
}

void Model::FlipNormals() {
    for (Surface* surface : surfaces) surface->FlipNormals();
}

int Model::CountSurfaces() { return static_cast<int>(surfaces.size()); }

Surface* Model::GetSurface(int index) {
    if (index < 0 || index >= CountSurfaces()) Corvantis::Debug::Error("Surface index out of range.");
    return surfaces[index];
}

Surface* Model::FindSurface(Material* m, Texture* texture) {
    for (Surface* surface : surfaces)
        if (surface->material == m && surface->lightmaps[0] == texture) return surface;
    return nullptr;
}

void Model::UpdateSurfaces() {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    PhysicsDriver* physics = PhysicsDriver::GetCurrent();
    if (!driver || !physics) return;
    // A temporary surface gathers all the geometry. The identity matrix keeps it in model space,
    // and the references to it and the shape are dropped once they have been used.
    Surface* all = driver->CreateSurface();
    if (!all) return;
    for (Surface* surface : surfaces) surface->Add(all, Mat4());
    if (Shape* shape = physics->CreatePolyMeshShape(all)) {
        SetShape(shape);
        shape->Release();
    }
    all->Release();
}

template <class Operation>
void Model::ForEachSurfaceThenRefresh(Operation operation) {
    // The operation changes vertices, not the entity's matrix, so instances sharing these surfaces
    // show it too.
    for (Surface* surface : surfaces) operation(surface);
    UpdateAABB(LocalAABB | GlobalAABB);
    UpdateOctreeNode(false);
}

void Model::TranslateSurfaces(float x, float y, float z) {
    ForEachSurfaceThenRefresh([=](Surface* s) { s->Translate(x, y, z); });
}

void Model::RotateSurfaces(float x, float y, float z) {
    ForEachSurfaceThenRefresh([=](Surface* s) { s->Rotate(x, y, z); });
}

void Model::ScaleSurfaces(float x, float y, float z) {
    ForEachSurfaceThenRefresh([=](Surface* s) { s->Scale(x, y, z); });
}

// The list keeps the new surface's reference; the returned pointer is borrowed, and a caller who
// keeps it must add one.
Surface* Model::AddSurface() {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    if (!driver) {
        System::Print("Graphics driver does not exist.");
        return nullptr;
    }
    Surface* surface = driver->CreateSurface();
    surfaces.push_back(surface);
    return surface;
}

Model* Model::Load(const std::string& path, int flags) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    // Asset::LoadInstance is given the model-specific parts: the log lines, how to make an empty
    // factory, how to recognise one, and how to get a model from it.
    Object* model = Asset::LoadInstance(
        driver, path, flags,
        [](const std::string& realpath) {
            return Asset::LoadLines{"Loading model \"" + realpath + "\"",
                                    "Error: Failed to load model \"" + realpath + "\"."};
        },
        []() -> Asset* { return new ModelFactory; },
        [](Asset* asset) { return dynamic_cast<ModelFactory*>(asset) != nullptr; },
        [](Asset* asset) -> Object* { return static_cast<ModelFactory*>(asset)->Instance(); }, false);
    return static_cast<Model*>(model);
}

Model* Model::Create(Entity* parent) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    if (!driver) return nullptr;
    Model* model = driver->CreateModel();
    // With false the model keeps its local place, so it appears at the parent's origin.
    if (model && parent) model->SetParent(parent, false);
    return model;
}

}  // namespace Corvantis
