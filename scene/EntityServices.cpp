// Entity services besides transforms: keys, colours, material, drawing, picking, copying,
// emitted sounds, occlusion, light links and the projected shadow. Drawing, occlusion,
// light links and shadows need cameras and lights, and answer their empty results until
// those exist.
#include <vector>

#include "core/Debug.h"
#include "scene/Camera.h"
#include "scene/Entity.h"
#include "scene/Light.h"
#include "scene/World.h"
#include "sound/Source.h"

namespace Corvantis {

namespace {

bool ValidMode(int mode) { return mode >= 0 && mode <= 2; }

}  // namespace

// Keys.

int Entity::CountKeys() { return static_cast<int>(keys.size()); }

std::string Entity::GetKeyName(int index)
{
    if (index < 0 || index >= CountKeys()) return "";
    auto it = keys.begin();
    std::advance(it, index);
    return it->first;
}

std::string Entity::GetKeyValue(const std::string& key, const std::string& defaultvalue)
{
    auto it = keys.find(key);
    return it == keys.end() ? defaultvalue : it->second;
}

void Entity::SetKeyValue(const std::string& key, const std::string& value)
{
    if (key.empty()) return;
    if (value.empty())
        keys.erase(key);
    else
        keys[key] = value;
}

void Entity::ClearKeys() { keys.clear(); }

// Colours: modes outside 0..2 are ignored by the setters; the getters answer white and 1.

void Entity::SetColor(float r, float g, float b, float a, int mode, bool recursive)
{
    if (!ValidMode(mode)) return;
    color[mode] = Vec4(r, g, b, a);
    if (recursive)
        for (Entity* child : kids) child->SetColor(r, g, b, a, mode, true);
}

void Entity::SetColor(const Vec4& c, int mode, bool recursive) { SetColor(c.x, c.y, c.z, c.w, mode, recursive); }

void Entity::SetColor(float r, float g, float b) { SetColor(r, g, b, color[0].w, 0, false); }

Vec4 Entity::GetColor(int mode) { return ValidMode(mode) ? color[mode] : Vec4(1, 1, 1, 1); }

void Entity::SetIntensity(float value, int mode, bool recursive)
{
    if (!ValidMode(mode)) return;
    intensity[mode] = value;
    if (recursive)
        for (Entity* child : kids) child->SetIntensity(value, mode, true);
}

float Entity::GetIntensity(int mode) { return ValidMode(mode) ? intensity[mode] : 1.0f; }

// Material. Materials are assets, so Object is at offset 0 of every Material.

void Entity::SetMaterial(Material* m, bool recursive)
{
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

float Entity::GetDistanceToEntity(Entity* other)
{
    if (!other) return 0;
    return GetPosition(true).DistanceToPoint(other->GetPosition(true));
}

// Drawing.

void Entity::Draw(Camera* camera, bool recursive, bool flag)
{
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
    if (recursive) DrawVisibleChildren(camera, flag);
}

void Entity::DrawVisibleChildren(Camera*, bool) {}

void Entity::DrawChildren(Camera*, bool) {}

void Entity::DrawDebugGeometry(Camera*) {}

void Entity::UpdateDebugGeometry() {}

bool Entity::GetCulled()
{
    if (!world) return false;
    return drawframe != world->frame;
}



bool Entity::Pick(const Vec3&, const Vec3&, PickInfo&, float, bool, bool, int) { return false; }

// Copying.

void Entity::CopyTo(Entity* target, int)
{
    if (!target) return;
    target->fromprefab = fromprefab;
    target->navigationmode = navigationmode;
    target->SetMaterial(material, false);
    target->SetShadowMode(shadowmode);
    target->SetShape(GetShape(), Mat4());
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
    target->SetMass(GetMass());
    target->SetPhysicsMode(physicsmode);
    target->SetCharacterControllerAngle(charactercontrollerangle);
}

void Entity::CopyKids(Entity* target, int mode)
{
    std::vector<Entity*> children(kids.begin(), kids.end());
    for (Entity* child : children) {
        Entity* copy = mode == 1 ? child->Copy(true) : child->Instance(true);
        if (!copy) continue;  // classes that are not copied
        copy->SetParent(target, true);
        if (isskeletonroot) copy->CollectBones(target);
    }
}

// Sounds.

void Entity::EmitSound(Sound*, float, float, float, bool) {}

void Entity::UpdateSounds()
{
    if (sounds.empty()) return;
    const Vec3 p = GetPosition(true);
    for (auto it = sounds.begin(); it != sounds.end();) {
        Source* source = *it;
        source->SetPosition(p);
        if (source->GetState() == 0)
            it = sounds.erase(it);
        else
            ++it;
    }
}

void Entity::ReleaseSounds()
{
    std::list<Source*> list;
    list.swap(sounds);
    for (Source* source : list) source->Release();
}

// Light links and the projected shadow.

void Entity::UnlinkLights()
{
    for (Light* light : lights) {
        const size_t before = light->litentities.size();
        light->litentities.remove(this);
        Corvantis::Debug::Assert(light->litentities.size() < before);
    }
    lights.clear();
}

void Entity::LinkLights()
{
    UnlinkLights();
    lightsdirty = 0;
    lightsunsorted = 1;
}

void Entity::SortLights() { lightsunsorted = 0; }

void Entity::SetShadowMode(int mode)
{
    if (mode == shadowmode) return;
    shadowmode = mode;
    if (mode == 2 && parent) SetShadowMode(0);
}

int Entity::GetShadowMode() { return shadowmode; }

void Entity::UpdateShadowCamera() {}

void Entity::DrawShadow() {}

}  // namespace Corvantis
