// Entity services besides transforms: keys, colours, material, drawing, picking, copying,
// emitted sounds, light links and the projected shadow (occlusion: Occlusion.cpp). The
// projected shadow is drawn by the renderer's shadow pass, still to come.
#include <algorithm>
#include <vector>

#include "core/Debug.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/Source.h"
#include "graphics/Batch.h"
#include "graphics/Surface.h"
#include "scene/Body.h"
#include "scene/Bone.h"
#include "scene/CharacterController.h"
#include "scene/Camera.h"
#include "scene/Entity.h"
#include "scene/Light.h"
#include "scene/OctreeNode.h"
#include "scene/PickInfo.h"
#include "scene/RenderHolds.h"
#include "scene/ScriptCalls.h"
#include "scene/StartScope.h"
#include "scene/Sprite.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

bool ValidMode(int mode) { return mode >= 0 && mode <= 2; }

}  // namespace

// Keys.

int Entity::CountKeys() { return static_cast<int>(keys.size()); }

std::string Entity::GetKeyName(int index) {
    if (index < 0 || index >= CountKeys()) return "";
    auto it = keys.begin();
    std::advance(it, index);
    return it->first;
}

std::string Entity::GetKeyValue(const std::string& key, const std::string& defaultvalue) {
    auto it = keys.find(key);
    return it == keys.end() ? defaultvalue : it->second;
}

void Entity::SetKeyValue(const std::string& key, const std::string& value) {
    if (key.empty()) return;
    if (value.empty())
        keys.erase(key);
    else
        keys[key] = value;
}

void Entity::ClearKeys() { keys.clear(); }

// Colours: modes outside 0..2 are ignored by the setters; the getters answer white and 1.

void Entity::SetColor(float r, float g, float b, float a, int mode, bool recursive) {
    if (!ValidMode(mode)) return;
    color[mode] = Vec4(r, g, b, a);
    if (recursive)
        for (Entity* child : kids) child->SetColor(r, g, b, a, mode, true);
}

void Entity::SetColor(const Vec4& c, int mode, bool recursive) { SetColor(c.x, c.y, c.z, c.w, mode, recursive); }

void Entity::SetColor(float r, float g, float b) { SetColor(r, g, b, color[0].w, 0, false); }

Vec4 Entity::GetColor(int mode) { return ValidMode(mode) ? color[mode] : Vec4(1, 1, 1, 1); }

void Entity::SetIntensity(float value, int mode, bool recursive) {
    if (!ValidMode(mode)) return;
    intensity[mode] = value;
    if (recursive)
        for (Entity* child : kids) child->SetIntensity(value, mode, true);
}

float Entity::GetIntensity(int mode) { return ValidMode(mode) ? intensity[mode] : 1.0f; }

// Material. Materials are assets, so Object is at offset 0 of every Material.

void Entity::SetMaterial(Material* m, bool recursive) {
    if (m != material) {
        if (m) reinterpret_cast<Object*>(m)->AddRef();
        Material* old = material;
        material = m;
        if (old) reinterpret_cast<Object*>(old)->Release();
    }
    if (recursive)
        for (Entity* child : kids) child->SetMaterial(m, true);
}

Material* Entity::GetMaterial() { return material; }

void Entity::SetDrawFlag(bool flag) { drawflag = flag ? 1 : 0; }

bool Entity::GetDrawFlag() { return drawflag != 0; }

void Entity::SetOcclusionCullingMode(bool mode) { occlusioncullingmode = mode ? 1 : 0; }

bool Entity::GetOcclusionCullingMode() { return occlusioncullingmode != 0; }

float Entity::GetDistanceToEntity(Entity* other) {
    if (!other) return 0;
    return GetPosition(true).DistanceToPoint(other->GetPosition(true));
}

// Drawing.

namespace {

// The body's shape, orange while it moves, else pale blue; a character's current cylinder
// upright at its position, orange while it is awake, else pale blue.
void DrawPhysics(Entity* e, Camera* camera) {
    const Vec4 moving(1, 0.5f, 0, 0), resting(0.5f, 0.5f, 1, 1);
    Shape* drawn = nullptr;
    Mat4 m = e->mat;
    Vec4 c = resting;
    if (e->physicsmode == Entity::RigidBodyPhysics) {
        drawn = e->body->shape;
        if (e->body->IsMoving()) c = moving;
    } else if (CharacterController* controller = e->charactercontroller) {
        drawn = controller->cylinder ? controller->cylinder : controller->standingshape;
        m = Mat4();
        m.SetTranslation(e->mat.t.x, e->mat.t.y, e->mat.t.z);
        if (!controller->idle) c = moving;
    }
    Surface* surface = drawn ? drawn->GetSurface() : nullptr;
    if (!surface || !surface->batch) return;
    // A later "Draw" function may take the shape from the body or the character
    // (`SetShape(nil)`, `SetPhysicsMode`): the batch keeps its surface until the render ends.
    RenderHolds::Hold(drawn);
    surface->batch->AddInstance(camera, m, c, e);
}

}  // namespace

void Entity::Draw(Camera* camera, bool recursive, bool flag) {
    // The camera's batches and queues name what they collected without a reference, and any
    // "Draw" or "DrawEach" function or hook (this entity's or a later one's) may release it:
    // a drawn entity dies when the World's render ends (or, drawn outside one, when its draw
    // ends).
    Entity* held = HoldUntilRenderEnds() ? nullptr : this;
    if (held) AddRef();
    if (world && drawframe != world->frame) {
        drawframe = world->frame;
        CallFunction("Draw", camera);
        CallHooks(DrawHook);
    }
    CallFunction("DrawEach", nullptr);
    if (hooks) {
        std::vector<void*> functions;
        auto range = hooks->equal_range(DrawEachHook);
        for (auto it = range.first; it != range.second; ++it) functions.push_back(it->second);
        for (void* f : functions) reinterpret_cast<void (*)(Entity*, Camera*)>(f)(this, camera);
    }
    if (lightingmode && lightsdirty) LinkLights();
    if (camera->debugentityboxesmode) camera->DrawAABB(aabb, 1);
    if (camera->debugphysicsmode && body) DrawPhysics(this, camera);
    if (recursive) DrawVisibleChildren(camera, flag);
    if (held) held->Release();
}

void Entity::Prefetch() const {
    // What culling and drawing read, line by line: the class pointer and reference count,
    // the flags, the matrix's numbers, the colour, the bounds, the view range, the lights.
    const void* const fields[] = {this,
                                  &hidden,
                                  &mat.i.x,
                                  &mat.j.x,
                                  &mat.k.x,
                                  &mat.t.w,
                                  &color[0].x,
                                  &intensity[0],
                                  &recursiveaabb.min.x,
                                  &recursiveaabb.max.x,
                                  &recursiveaabb.center.x,
                                  &recursiveaabb.radius,
                                  &occlusioncullingmode,
                                  &viewrange,
                                  &component,
                                  &drawframe,
                                  &lightsunsorted};
    for (const void* field : fields) __builtin_prefetch(field);
}

bool Entity::HoldUntilRenderEnds() { return RenderHolds::Hold(this); }

namespace {
// The children that a camera draws: shown, with something to draw, not culled. A child's
// function may release or re-parent any of its siblings, so the walk holds every child it
// began with and skips one that left this parent on the way. The holds live on one stack
// shared by nested walks, so a walk allocates nothing once the stack has grown.
std::vector<Entity*> drawnchildren;

template <class Visit>
void ForEachDrawnChild(Entity* parent, Camera* camera, Visit visit) {
    if (parent->kids.empty()) return;
    const size_t first = drawnchildren.size();
    for (Entity* child : parent->kids) {
        child->AddRef();
        drawnchildren.push_back(child);
    }
    const size_t last = drawnchildren.size();
    struct Unhold {
        size_t first, last;
        ~Unhold() {
            for (size_t i = first; i < last; ++i) drawnchildren[i]->Release();
            drawnchildren.resize(first);
        }
    } unhold{first, last};
    for (size_t i = first; i < last; ++i) {
        Entity* child = drawnchildren[i];
        if (child->parent == parent && !child->hidden && child->renderablecount != 0 && !camera->IsCulled(child))
            visit(child);
    }
}
}  // namespace

void Entity::DrawVisibleChildren(Camera* camera, bool flag) {
    ForEachDrawnChild(this, camera, [&](Entity* child) { child->Draw(camera, true, flag); });
}

void Entity::DrawChildren(Camera* camera, bool flag) {
    if (!flag) return;
    ForEachDrawnChild(this, camera, [&](Entity* child) { child->DrawChildren(camera, flag); });
}

void Entity::DrawDebugGeometry(Camera*) {}

void Entity::UpdateDebugGeometry() {}

bool Entity::GetCulled() {
    if (!world) return false;
    return drawframe != world->frame;
}

// Picking: the sphere pick scales the segment into the space of the physics driver's default
// shape (a sphere of diameter 1) and the hit back to world space, with or without closest.

bool Entity::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, bool recursive,
                  int collisiontype) {
    Vec3 b = p1;
    bool found = false;
    Shape* sphere = physicsdriver ? physicsdriver->defaultshape : nullptr;
    if (collisiontype >= 0 && pickmode == SpherePick && sphere) {
        float s = 2 * pickradius + 2 * radius;
        Vec3 origin = GetPosition(true);
        if (sphere->Pick((p0 - origin) * (1 / s), (b - origin) * (1 / s), pick, Vec3(0, 0, 0), closest)) {
            pick.entity = this;
            pick.position = pick.position * s + origin;
            if (!closest) return true;
            found = true;
            b = pick.position;
        }
    }
    if (!recursive) return found;
    for (auto it = kids.begin(); it != kids.end();) {
        Entity* child = *it++;
        if (collisiontype > 0) {
            PhysicsDriver* physics = physicsdriver ? physicsdriver : PhysicsDriver::GetCurrent();
            if (!physics || physics->GetCollisionResponse(child->GetCollisionType(), collisiontype) != 1) continue;
        }
        if (child->hidden) continue;
        if (child->recursiveaabbdirty) child->UpdateAABB(RecursiveAABB);
        if (!child->recursiveaabb.IntersectsLine(p0, b, 0)) continue;
        if (!child->Pick(p0, b, pick, radius, closest, true, collisiontype)) continue;
        if (!closest) return true;
        found = true;
        b = pick.position;
        if (b == p0) return true;
    }
    return found;
}

// Copying.

void Entity::CopyTo(Entity* target, int) {
    if (!target) return;
    target->fromprefab = fromprefab;
    target->navigationmode = navigationmode;
    target->SetMaterial(material, false);
    target->SetShadowMode(shadowmode);
    // A character's own shape waits in its controller while the controller's cylinder stands
    // in for it: the copy takes the entity's own, which its controller keeps in turn.
    Shape* own = GetShape();
    if (CharacterController* c = charactercontroller; c && c->standingshape && own == c->standingshape)
        own = c->entityshape;
    target->SetShape(own, Mat4());
    Bone::ForgetRoot(target);
    target->bones.assign(bones.size(), nullptr);
    target->animations = animations;
    target->animationlengths = animationlengths;
    target->position = position;
    target->rotation = rotation;
    target->scale = scale;
    target->quaternion = quaternion;
    target->mat = mat;
    for (int i = 0; i < 3; ++i) target->color[i] = color[i];
    target->keys = keys;
    target->hidden = hidden;
    target->localaabb = localaabb;
    target->aabb = aabb;
    target->lightingmode = lightingmode;
    target->isskeletonmember = isskeletonmember;
    target->isskeletonroot = isskeletonroot;
    // The copy's script and its "Start" wait for the end of the copy (a StartScope in every
    // Copy and Instance): a script file's first load runs the file, and a finalizer may run
    // there; either may free what the copy still walks.
    if (const std::string* path = component ? ScriptCalls::ScriptPath(component) : nullptr)
        StartScope::Attach(target, *path);
    target->SetMass(GetMass());
    target->SetPhysicsMode(physicsmode);
    target->SetCharacterControllerAngle(charactercontrollerangle);
}

void Entity::CopyKids(Entity* target, int mode) {
    // Top down: each copy joins its parent before its own children are copied, so parenting
    // never walks a copied subtree again (bottom up, a chain of n copies n^2 / 2 matrices).
    std::vector<Entity*> children(kids.begin(), kids.end());
    for (Entity* child : children) {
        Entity* copy = mode == 1 ? child->Copy(false) : child->Instance(false);
        if (!copy) continue;  // classes that are not copied
        copy->SetParent(target, true);
        // A sprite's copy never takes its children.
        if (!dynamic_cast<Sprite*>(child)) child->CopyKids(copy, mode);
        if (isskeletonroot) copy->CollectBones(target);
    }
}

// Sounds.

// Sounds. Each entry of `sounds` holds the reference Source::Create gave, and each emitted
// source is released once: by the sound driver when it plays out (it takes the source off
// the list first), by UpdateSounds when it was stopped otherwise, or by the destructor.

void Entity::EmitSound(Sound* sound, float range, float volume, float pitch, bool loop) {
    Source* source = Source::Create();
    if (!source) return;
    source->SetPosition(GetPosition(true));
    source->SetVolume(volume);
    source->SetPitch(pitch);
    source->SetLoopMode(loop);
    source->SetRange(range);
    source->SetSound(sound);
    source->emitter = this;
    source->Play();
    sounds.push_front(source);
}

void Entity::UpdateSounds() {
    if (sounds.empty()) return;
    const Vec3 p = GetPosition(true);
    for (auto it = sounds.begin(); it != sounds.end();) {
        Source* source = *it;
        source->SetPosition(p);
        if (source->GetState() == Source::Stopped) {
            it = sounds.erase(it);
            source->emitter = nullptr;
            source->Release();
        } else {
            ++it;
        }
    }
}

void Entity::ReleaseSounds() {
    std::list<Source*> list;
    list.swap(sounds);
    for (Source* source : list) {
        source->emitter = nullptr;
        source->Release();
    }
}

// Light links and the projected shadow.

void Entity::UnlinkLights() {
    for (Light* light : lights) {
        const size_t before = light->litentities.size();
        light->litentities.remove(this);
        Corvantis::Debug::Assert(light->litentities.size() < before);
    }
    lights.clear();
}

namespace {
// Links a point or spot light c (or one below it) whose box touches e's box.
void LinkLightCallback(Entity* c, Object* extra) {
    Entity* e = static_cast<Entity*>(extra);
    if (c->subtreecount <= 0) return;
    int classid = c->GetClass();
    if ((classid == PointLightClass || classid == SpotLightClass) && c->aabb.IntersectsAABB(e->aabb)) {
        Light* light = static_cast<Light*>(c);
        e->lights.push_back(light);
        light->litentities.push_back(e);
        e->lightsunsorted = 1;
    }
    for (auto it = c->kids.begin(); it != c->kids.end();) {
        Entity* child = *it++;
        if (child->subtreecount <= 0) continue;
        if (child->recursiveaabbdirty) child->UpdateAABB(Entity::RecursiveAABB);
        if (child->recursiveaabb.IntersectsAABB(e->aabb)) LinkLightCallback(child, e);
    }
}
}  // namespace

void Entity::LinkLights() {
    UnlinkLights();
    lightsdirty = 0;
    if (world && world->octree) world->octree->ForEachLightHolderInAABBDo(aabb, &LinkLightCallback, this);
    lightsunsorted = 1;
}

void Entity::SortLights() {
    lightsunsorted = 0;
    Vec3 p(mat.t.x, mat.t.y, mat.t.z);
    for (Light* light : lights) light->sortdistance = p.DistanceToPoint(light->GetPosition(true));
    // Nearest first; equal distances by address, the higher first, so the order is strict.
    lights.sort([](Light* a, Light* b) {
        if (a->sortdistance != b->sortdistance) return a->sortdistance < b->sortdistance;
        return a > b;
    });
}

// The projected shadow (SetShadowMode, UpdateShadowCamera, DrawShadow): EntityShadow.cpp.

}  // namespace Corvantis
