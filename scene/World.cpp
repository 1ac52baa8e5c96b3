#include "scene/World.h"

#include <algorithm>
#include <cmath>

#include "core/GraphicsDriver.h"
#include "core/ObjectHold.h"
#include "core/PhysicsDriver.h"
#include "core/SoundDriver.h"
#include "core/String.h"
#include "core/Time.h"
#include "graphics/Context.h"
#include "scene/Camera.h"
#include "scene/LevelEnd.h"
#include "scene/Navigation.h"
#include "scene/OctreeNode.h"
#include "scene/PickInfo.h"
#include "scene/RenderHolds.h"
#include "scene/ScriptCallback.h"
#include "scene/ScriptCalls.h"
#include "scene/Simulation.h"

namespace Corvantis {

namespace {

World* current = nullptr;

// Sets a world's flag for the length of its Update or Render, however the call ends (a script
// error raised through it unwinds its frames).
struct Running {
    explicit Running(bool& flag) : flag(flag) { flag = true; }
    ~Running() { flag = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    bool& flag;
};

// Counts a render or a walk in progress; undone when the scope ends, also when an error
// unwinds through it, so the World never stays "busy".
struct CountScope {
    explicit CountScope(int& count) : count(count) { ++count; }
    ~CountScope() { --count; }
    CountScope(const CountScope&) = delete;
    CountScope& operator=(const CountScope&) = delete;
    int& count;
};

// A script or hook run by Update, Render or a walk may release the world (a level change on
// touching a trigger): the world then dies when the call is done.
using KeepAlive = World::Hold;

}  // namespace

World* World::Create() { return new World; }

namespace {
// The holds of every World render under way (scene/RenderHolds.h), and how many run. An
// entity's slot names the entity's slot before it (`previous`), and the entity its newest, so
// the slots an entity has are found without a search; a slot that holds no entity keeps None.
struct RenderHold {
    Object* object;
    World* world;
    size_t previous;
    bool entity;
};
std::vector<RenderHold> renderholds;
int renderdepth = 0;
size_t forgetvisits = 0;

// Takes the newest slot off: the newest of its entity's, whose chain then starts at the one
// before it. Done before the slot's release, which may destroy the entity.
RenderHold TakeNewestHold() {
    RenderHold held = renderholds.back();
    renderholds.pop_back();
    if (held.entity && held.object) static_cast<Entity*>(held.object)->renderhold = held.previous;
    return held;
}
}  // namespace

bool RenderHolds::Hold(Object* object) {
    if (renderdepth == 0 || !object) return false;
    object->AddRef();
    renderholds.push_back({object, nullptr, None, false});
    return true;
}

bool RenderHolds::Hold(Entity* entity) {
    if (renderdepth == 0 || !entity) return false;
    entity->AddRef();
    // Its World too (not one already being destroyed): a "Draw" function that releases that
    // World, or clears it with force, would otherwise delete the entity at once.
    World* world = entity->world;
    if (world && world->GetRefCount() > 0) {
        world->AddRef();
        ++world->renderheld;
    } else {
        world = nullptr;
    }
    renderholds.push_back({entity, world, entity->renderhold, true});
    entity->renderhold = renderholds.size() - 1;
    return true;
}

void RenderHolds::Forget(Entity* entity) {
    for (size_t slot = entity->renderhold; slot != None; slot = renderholds[slot].previous) {
        ++forgetvisits;
        renderholds[slot].object = nullptr;
    }
    entity->renderhold = None;
}

size_t RenderHolds::Count() { return renderholds.size(); }

size_t RenderHolds::Visited() { return forgetvisits; }

World::Hold::Hold(World* world) : world(world && world->GetRefCount() > 0 ? world : nullptr) {
    if (this->world) this->world->AddRef();
}

World::Hold::~Hold() {
    if (world) world->Release();
}

// A World being destroyed never becomes current: what is made afterwards joins no World.
void World::SetCurrent(World* world) { current = world && world->dying ? nullptr : world; }

World* World::GetCurrent() { return current; }

bool World::InUpdate() const { return updating; }

bool World::InRender() const { return renderingworld; }

World::World() {
    shadowdirection = Vec3(-0.1f, -1.0f, -0.15f).Normalize();

    const float half = 1024 * 0.5f;
    bounds.min = Vec3(-half, -half, -half);
    bounds.max = Vec3(half, half, half);
    bounds.min.y -= 10;
    bounds.Update();

    octree = OctreeNode::Create(bounds, 7);
    if (Navigation* navigation = Navigation::Get()) navmesh = navigation->CreateMesh(this);
    graphicsdriver = GraphicsDriver::GetCurrent();
    if (PhysicsDriver* physics = PhysicsDriver::GetCurrent()) {
        simulation = physics->CreateSimulation();
        if (simulation) simulation->world = this;
    }
    SetCurrent(this);
    octree->graphicsdriver = graphicsdriver;
}

World::~World() {
    // A deleted World is never handed out as the current one, not even to the "Delete"
    // functions of its entities: what they create joins no world rather than this one. They
    // cannot make it current, render, update or clear it, nor hold it.
    dying = true;
    if (current == this) current = nullptr;
    ClearEntities(true);
    delete simulation;
    simulation = nullptr;
    if (navmesh) Navigation::Get()->DeleteMesh(navmesh);
    navmesh = nullptr;
    delete octree;
    octree = nullptr;
}

std::string World::GetClassName() { return "World"; }

std::string World::Debug() { return "{ambientlight=" + ambientlight.Debug() + "}"; }

EntityList::iterator World::Link(EntityList& list, Entity* entity) { return list.insert(list.begin(), entity); }

void World::Unlink(EntityList& list, EntityList::iterator place) {
    for (Walk* walk : walks) {
        if (walk->list != &list) continue;
        if (walk->next == place) ++walk->next;
        if (walk->current == place) walk->currentgone = true;
    }
    list.erase(place);
}

void World::SetGravity(float x, float y, float z) { gravity = Vec3(x, y, z); }

Vec3 World::GetGravity() { return gravity; }

void World::UpdateOctree() {
    // Oldest first: the list takes new members at the front.
    std::vector<Entity*> queued(octreelist.rbegin(), octreelist.rend());
    octreelist.clear();
    for (Entity* entity : queued) entity->octreequeued = 0;
    for (Entity* entity : queued) entity->UpdateOctreeNode(true);
}

int World::CountEntities() { return static_cast<int>(entities.size()); }

Entity* World::GetEntity(int index) {
    if (index < 0 || index >= CountEntities()) return nullptr;
    auto it = entities.begin();
    std::advance(it, index);
    return *it;
}

bool World::Pick(float x0, float y0, float z0, float x1, float y1, float z1, PickInfo& pick, float radius, bool closest,
                 int collisiontype) {
    return Pick(Vec3(x0, y0, z0), Vec3(x1, y1, z1), pick, radius, closest, collisiontype);
}

bool World::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, int collisiontype) {
    UpdateOctree();
    return octree->Pick(p0, p1, pick, radius, closest, collisiontype);
}

void World::CallUpdatePhysics() {
    CallList(updatephysicslist, "UpdatePhysics", UpdatePhysicsHook, &Entity::updatephysicslisted,
             &Entity::updatephysicslink);
}

void World::CallList(EntityList& list, const std::string& function, int hookid, unsigned char Entity::*listed,
                     EntityList::iterator Entity::*link) {
    // The walk advances before each call and is told when members leave, so a call may
    // destroy any entity, its own included. It leaves the running walks however it ends.
    Walk walk{&list, list.begin(), list.begin(), false};
    walks.push_back(&walk);
    struct Registered {
        std::vector<Walk*>& walks;
        Walk* walk;
        ~Registered() { walks.erase(std::find(walks.begin(), walks.end(), walk)); }
    } registered{walks, &walk};
    while (walk.next != list.end()) {
        walk.current = walk.next++;
        walk.currentgone = false;
        Entity* entity = *walk.current;
        bool called = entity->CallFunction(function, nullptr);
        if (!walk.currentgone && entity->hooks) {
            std::vector<void*> functions;
            auto range = entity->hooks->equal_range(hookid);
            for (auto it = range.first; it != range.second; ++it) functions.push_back(it->second);
            for (void* f : functions) {
                reinterpret_cast<void (*)(Entity*)>(f)(entity);
                called = true;
                if (walk.currentgone) break;
            }
        }
        if (walk.currentgone || called) continue;
        entity->*listed = 0;
        Unlink(list, entity->*link);  // tells a walk that may be running inside this one
    }
}

void World::DrainChangedList() {
    std::vector<Entity*> changed(changedlist.begin(), changedlist.end());
    changedlist.clear();
    for (Entity* entity : changed) {
        entity->changedqueued = 0;
        for (NavTile* tile : entity->navtiles) Navigation::Get()->InvalidateTile(tile);
        entity->navtiles.clear();
        if (entity->navigationmode) UpdateNavigation(entity->aabb);
    }
}

int World::Update() {
    if (updating || dying) return 0;
    KeepAlive hold(this);
    Running running(updating);  // after the hold: cleared before the world may go
    const int t0 = Time::Millisecs();
    StepPhysics();
    CallList(updateworldlist, "UpdateWorld", UpdateWorldHook, &Entity::updateworldlisted, &Entity::updateworldlink);
    DrainChangedList();
    if (SoundDriver* sound = SoundDriver::GetCurrent()) sound->Update();
    updatetime = Time::Millisecs() - t0;
    return updatetime;
}

// The frame's physics: each fixed step that is due moves the crowd and schedules the tile
// builds first, then steps the simulation (its "UpdatePhysics" calls, the solve, the
// "Collision" calls); the moved entities are blended between steps last.
void World::StepPhysics() {
    if (!simulation) return;
    const int steps = simulation->DueSteps();
    for (int i = 0; i < steps; ++i) {
        if (navmesh) {
            Navigation* navigation = Navigation::Get();
            navigation->UpdateAgents(navmesh, Simulation::StepTime);
            navigation->UpdateTiles(navmesh);
        }
        simulation->Step();
    }
    simulation->Interpolate(steps > 0);
}

int World::Render() {
    if (renderingworld || dying) return 0;
    KeepAlive hold(this);
    Running running(renderingworld);  // after the hold: cleared before the world may go
    const int t0 = Time::Millisecs();
    ++frame;
    polygons = batches = drawcalls = 0;
    UpdateOctree();
    const size_t firsthold = renderholds.size();
    {
        CountScope scope(rendering);
        CountScope all(renderdepth);
        RenderCameras();
    }
    // The holds go last drawn first, each slot emptied before its release: a release may
    // destroy any other held entity (a child with its parent, everything through a "Delete"
    // that clears the World with force), which empties that one's slot. The outermost render
    // also lets go of what a render left behind when an error unwound through it.
    const size_t first = renderdepth == 0 ? 0 : firsthold;
    // A held World's forced Clear, put off while its entities were held, runs once the last
    // hold on it goes; then the World may go.
    while (renderholds.size() > first) {
        RenderHold held = TakeNewestHold();
        if (held.object) held.object->Release();
        if (!held.world) continue;
        if (--held.world->renderheld == 0) held.world->RunPendingClear();
        held.world->Release();
    }
    RunPendingClear();
    if (graphicsdriver) graphicsdriver->SetShader(nullptr);
    CallList(postrenderlist, "PostRender", PostRenderHook, &Entity::postrenderlisted, &Entity::postrenderlink);
    rendertime = Time::Millisecs() - t0;
    return rendertime;
}

void World::RenderCameras() {
    // Newest first. A render (a "Draw" function) may release any camera: each is held for
    // its own render, and one that left the list before its turn is skipped.
    std::vector<Camera*> order(cameras.begin(), cameras.end());
    for (Camera* camera : order) {
        if (std::find(cameras.begin(), cameras.end(), camera) == cameras.end()) continue;
        if (camera->Hidden() || camera->GetProjectionMode() == 0 || camera->isshadowcamera) continue;
        ObjectHold hold(camera);
        camera->RenderCamera(nullptr);
    }
}

void World::SetAmbientLight(float r, float g, float b, float a) { ambientlight = Vec4(r, g, b, a); }

void World::SetAmbientLight(float r, float g, float b) { SetAmbientLight(r, g, b, ambientlight.w); }

void World::SetAmbientLight(float l) { SetAmbientLight(l, l, l, ambientlight.w); }

Vec4 World::GetAmbientLight() { return ambientlight; }

namespace {

void VisibleEntityToScript(Camera* camera, Entity* entity, Object* extra) {
    static_cast<ScriptCallback*>(extra)->Call(camera, entity);
}

void EntityInAABBToScript(Entity* entity, Object* extra) { static_cast<ScriptCallback*>(extra)->Call(nullptr, entity); }

}  // namespace

void World::ForEachVisibleEntityDo(Camera* camera, const std::string& function, Object* extra) {
    if (!camera) return;
    ScriptCalls::StackScope guard;
    ScriptCallback callback(function, extra);
    ForEachVisibleEntityDo(camera, &VisibleEntityToScript, &callback);
}

void World::ForEachVisibleEntityDo(Camera* camera, void (*callback)(Camera*, Entity*, Object*), Object* extra) {
    // The callbacks may release the camera (it is held) or clear the World (that waits for
    // the hold to end: a forced Clear deletes whatever holds it).
    KeepAlive hold(this);
    UpdateOctree();
    {
        ObjectHold holdcamera(camera);
        CountScope scope(walking);
        octree->ForEachVisibleEntityDo(camera, callback, extra);
    }
    RunPendingClear();
}

void World::ForEachEntityInAABBDo(const AABB& box, const std::string& function, Object* extra) {
    ScriptCalls::StackScope guard;
    ScriptCallback callback(function, extra);
    ForEachEntityInAABBDo(box, &EntityInAABBToScript, &callback);
}

void World::ForEachEntityInAABBDo(const AABB& box, void (*callback)(Entity*, Object*), Object* extra) {
    KeepAlive hold(this);
    UpdateOctree();
    {
        CountScope scope(walking);
        octree->ForEachEntityInAABBDo(box, callback, extra);
    }
    RunPendingClear();
}

void World::UpdateNavigation(const AABB& box) {
    if (navmesh) Navigation::Get()->Invalidate(navmesh, box);
}

void World::RunPendingClear() {
    if (rendering || walking || !pendingclear) return;
    if (pendingclear == 2 && renderheld) return;
    bool force = pendingclear == 2;
    pendingclear = 0;
    Clear(force);
}

void World::Clear(bool force) {
    // Being destroyed: its destructor's clear is under way.
    if (dying) return;
    // Asked for by a "Draw" function: the cameras' batches still hold what it would delete,
    // so it waits for the end of the cameras' render. Asked for by an enumeration callback,
    // it waits for the end of the walk, which still uses the camera and the octree members.
    // Forced while a render holds some of its entities (drawn under another World's camera),
    // it waits for the holds to go.
    if (rendering || walking || (force && renderheld)) {
        pendingclear = std::max(pendingclear, force ? 2 : 1);
        return;
    }
    ClearEntities(force);
}

void World::ClearEntities(bool force) {
    // In passes: what the "Delete" functions make in the World goes too, and what they make
    // outside every World (or let go there) is given back after it.
    LevelEnd end(this, force);
    end.End();
}

bool World::ClearPass(bool force) {
    // A "Delete" function may release the world, or ask for a clear of its own: the walk
    // holds the world, skips entities whose destruction is under way (it finishes them) and
    // moves past every entity destroyed along the way (a child of a deleted parent).
    Hold hold(this);
    Walk walk{&entities, entities.begin(), entities.begin(), false};
    walks.push_back(&walk);
    bool gave = false;
    while (walk.next != entities.end()) {
        walk.current = walk.next++;
        Entity* entity = *walk.current;
        if (entity->dying) continue;
        // A soft clear gives back each entity's first reference, unless an owner gave it back
        // already (the script, a parent that died): what still holds the entity keeps it.
        if (force) {
            entity->Delete();
            gave = true;
        } else if (entity->TakeFirstReference()) {
            entity->Release();
            gave = true;
        }
    }
    walks.erase(std::find(walks.begin(), walks.end(), &walk));
    return gave;
}

void World::ProcessChangedEntities() {
    DrainChangedList();
    if (navmesh) Navigation::Get()->UpdateTiles(navmesh);
}

bool World::IsNavigationReady() { return !navmesh || !Navigation::Get()->IsBuilding(navmesh); }

void World::SetShadowDirection(const Vec3& direction) {
    if (direction == shadowdirection) return;
    shadowdirection = direction.Normalize();
    if (shadowdirection.y > -0.70710678118655) {
        Vec3 flat = Vec3(shadowdirection.x, 0, shadowdirection.z).Normalize() * 0.70710677f;
        shadowdirection = Vec3(flat.x, -0.70710677f, flat.z);
    }
    // Projected-shadow casters aim their shadow cameras along the new direction.
    for (Camera* camera : cameras) {
        Entity* caster = camera->shadowcaster;
        if (camera->Hidden() || !caster || caster->parent) continue;
        caster->shadowdirty = 1;
        if (caster->shadowcamera) caster->UpdateShadowCamera();
    }
}

}  // namespace Corvantis
