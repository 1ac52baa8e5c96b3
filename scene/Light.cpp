/*
 * Keeps each light registered where it can be found and takes it out again: in the World's lists,
 * in an octree node's light list, and in the lights list of the models and brushes its box meets.
 * Moving or showing a light rebuilds the last of these through LinkLights, which records each link
 * on both sides so that it can be undone. Directional lights skip the node and box links and keep
 * a place in a World list of their own. Point and spot lights turn their range into a local box,
 * which is set before the global one.
 */
#include "scene/Light.h"

#include <algorithm>
#include <vector>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "scene/OctreeNode.h"
#include "scene/StartScope.h"
#include "scene/World.h"

namespace Corvantis {

// Light

Light::Light() {
    islight = 1;
    if (world) lightlistposition = World::Link(world->lights, this);
}

Light::~Light() {
    // The lit entities hold plain pointers to this light, so they must drop them before it is
    // gone.
    UnlinkLights();
    if (world) world->Unlink(world->lights, lightlistposition);
    LeaveNodeLightList();
}

std::string Light::GetClassName() { return "Light"; }

// Leaves the list of the node in lightnode, which may differ from octreenode by now; once
// lightnode is null, a further call does nothing.
void Light::LeaveNodeLightList() {
    if (!lightnode) return;
    EntityList& list = lightnode->lights;
    // The node may have rebuilt its list since; fall back to a search.
    if (octreelightposition != list.end() && *octreelightposition == this) {
        list.erase(octreelightposition);
    } else {
        list.remove(this);
    }
    lightnode = nullptr;
}

void Light::RemoveFromOctree() {
    if (GetClass() != DirectionalLightClass) LeaveNodeLightList();
    Entity::RemoveFromOctree();
}

void Light::UpdateOctreeNode(bool immediate) {
    Entity::UpdateOctreeNode(immediate);
    // A deferred update leaves the old node's list alone. An immediate one swaps lists only when
    // the node changed.
    if (!immediate || GetClass() == DirectionalLightClass || octreenode == lightnode) return;
    LeaveNodeLightList();
    if (!octreenode) return;
    EntityList& list = octreenode->lights;
    octreelightposition = std::find(list.begin(), list.end(), static_cast<Entity*>(this));
    // When the new node's list does not hold the light, lightnode stays null, so the next
    // immediate update tries again.
    if (octreelightposition != list.end()) lightnode = octreenode;
}

void Light::UnlinkLights() {
    for (Entity* entity : litentities) {
        size_t before = entity->lights.size();
        entity->lights.remove(this);
        // Each entity in litentities must still list this light; a size that did not drop means
        // the two sides no longer agree.
        Corvantis::Debug::Assert(entity->lights.size() < before);
    }
    litentities.clear();
}

void Light::LinkStep(Entity* top) {
    // Down the subtree in the light's box, parents before their children, in a loop: a
    // hierarchy may be thousands deep. Nothing here changes the hierarchy.
    std::vector<Entity*> pending{top};
    while (!pending.empty()) {
        Entity* entity = pending.back();
        pending.pop_back();
        int classid = entity->GetClass();
        if ((classid == ModelClass || classid == BrushClass) && aabb.IntersectsAABB(entity->aabb, 0)) {
            entity->lights.push_back(this);
            litentities.push_back(entity);
            entity->lightsunsorted = 1;
        }
        // A count of zero prunes the whole subtree, but only after the entity itself was tested
        // above.
        if (entity->renderablecount <= 0) continue;
        // Last child first on the stack, so the first is visited first.
        for (auto it = entity->kids.rbegin(); it != entity->kids.rend(); ++it) {
            Entity* child = *it;
            if (child->renderablecount <= 0) continue;
            // A stale recursive box could miss the light's box and drop a whole branch, so it is
            // brought up to date before the test.
            if (child->recursiveaabbdirty) child->UpdateAABB(RecursiveAABB);
            if (child->recursiveaabb.IntersectsAABB(aabb, 0)) pending.push_back(child);
        }
    }
}

void Light::LinkCallback(Entity* entity, Object* light) { static_cast<Light*>(light)->LinkStep(entity); }

void Light::LinkLights() {
    // Old links go first: otherwise an entity still in the box would list the light twice, and one
    // now outside would keep it. Without a World the light ends up linked to nothing.
    UnlinkLights();
    if (world) world->ForEachEntityInAABBDo(aabb, &Light::LinkCallback, this);
}

void Light::SetMatrix(const Mat4& m, bool global) {
    Entity::SetMatrix(m, global);
    if (GetClass() != DirectionalLightClass) LinkLights();
}

void Light::Show() {
    if (!hidden) return;
    Entity::Show();
    if (GetClass() != DirectionalLightClass) LinkLights();
}

void Light::UpdateMatrix() {
    Entity::UpdateMatrix();
    LinkLights();
}

void Light::SetRange(float r) {
    range = r;
    // The local box comes from the range and the global box from the local one, so the order
    // matters.
    UpdateAABB(LocalAABB);
    UpdateAABB(GlobalAABB);
    UpdateOctreeNode(false);
}

float Light::GetRange() { return range; }

// The copy and instance of every light kind: a new light of the kind, the entity state,
// then (recursive) the children.
template <class Kind>
static Entity* CopyLight(Kind* light, int mode, bool recursive) {
    // Declared first, so that the scope is open while the copy and its children are made; Finish
    // gets the copy once both are in place.
    StartScope starts;
    Kind* copy = new Kind;
    light->CopyTo(copy, mode);
    if (recursive) light->CopyKids(copy, mode);
    return starts.Finish(copy);
}

// DirectionalLight

DirectionalLight::DirectionalLight() {
    classid = DirectionalLightClass;
    if (world) {
        world->directionallights.push_front(this);
        // Just pushed to the front, the light is at begin(); the destructor erases it by this
        // position without a search.
        directionallistposition = world->directionallights.begin();
    }
}

DirectionalLight::~DirectionalLight() {
    if (world) world->directionallights.erase(directionallistposition);
}

std::string DirectionalLight::GetClassName() { return "DirectionalLight"; }
// Mode 1 makes a copy and mode 0 an instance, here and in the other kinds.
Entity* DirectionalLight::Copy(bool recursive) { return CopyLight(this, 1, recursive); }
Entity* DirectionalLight::Instance(bool recursive) { return CopyLight(this, 0, recursive); }
void DirectionalLight::UpdateMatrix() { Entity::UpdateMatrix(); }

DirectionalLight* DirectionalLight::Create(Entity* parent) {
    DirectionalLight* light = new DirectionalLight;
    if (parent) light->SetParent(parent, false);
    light->UpdateOctreeNode(false);
    return light;
}

// PointLight

PointLight::PointLight() {
    classid = PointLightClass;
    subtreecount = 1;
}

PointLight::~PointLight() {}
int PointLight::GetClass() { return PointLightClass; }
std::string PointLight::GetClassName() { return "PointLight"; }
Entity* PointLight::Copy(bool recursive) { return CopyLight(this, 1, recursive); }
Entity* PointLight::Instance(bool recursive) { return CopyLight(this, 0, recursive); }

// A range of 10 gives a cube from -10 to 10 on each axis, 20 wide.
static AABB RangeCube(float range) { return AABB(Vec3(-range, -range, -range), Vec3(range, range, range)); }

// Splits the flags: the local box is made here and the rest goes to Entity without the local bit,
// so that Entity does not replace the cube. The local part runs first, ready for a global box
// asked for in the same call.
void PointLight::UpdateAABB(int flags) {
    if (flags & LocalAABB) localaabb = RangeCube(range);
    if (flags & ~LocalAABB) Entity::UpdateAABB(flags & ~LocalAABB);
}

PointLight* PointLight::Create(Entity* parent) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    Corvantis::Debug::Assert(driver != nullptr);
    PointLight* light = driver->CreatePointLight();
    if (!light) return nullptr;  // a driver without point lights
    light->UpdateAABB(LocalAABB);
    light->UpdateAABB(GlobalAABB);
    light->UpdateOctreeNode(false);
    if (parent) light->SetParent(parent, true);
    return light;
}

// SpotLight

SpotLight::SpotLight() {
    classid = SpotLightClass;
    coneangles = Vec2(45, 35);
    range = 10;
    subtreecount = 1;
}

SpotLight::~SpotLight() {}
int SpotLight::GetClass() { return SpotLightClass; }
std::string SpotLight::GetClassName() { return "SpotLight"; }
Entity* SpotLight::Copy(bool recursive) { return CopyLight(this, 1, recursive); }
Entity* SpotLight::Instance(bool recursive) { return CopyLight(this, 0, recursive); }

// The box is the full cube of the range whichever way the cone points, so changing the cone angles
// needs no new box.
void SpotLight::UpdateAABB(int flags) {
    if (flags == LocalAABB)
        localaabb = RangeCube(range);
    else
        Entity::UpdateAABB(flags);
}

void SpotLight::SetConeAngles(float x, float y) { coneangles = Vec2(x, y); }
Vec2 SpotLight::GetConeAngles() { return coneangles; }

SpotLight* SpotLight::Create(Entity* parent) {
    SpotLight* light = new SpotLight;
    if (parent) light->SetParent(parent, false);
    light->UpdateAABB(LocalAABB);
    // The global box takes the range where the light stands, with the recursive boxes above
    // it, as after a move.
    light->UpdateAABB(GlobalAABB);
    light->SetParent(parent, true);
    return light;
}

}  // namespace Corvantis
