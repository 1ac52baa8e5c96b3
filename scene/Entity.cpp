// Entity data and lifecycle: construction, destruction, hooks, the stream record and the
// serialized model file.
#include "scene/Entity.h"

#include <iterator>
#include <vector>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/System.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "scene/Body.h"
#include "scene/Bone.h"
#include "scene/Camera.h"
#include "scene/LevelEnd.h"
#include "scene/Model.h"
#include "scene/Navigation.h"
#include "scene/OctreeNode.h"
#include "scene/PickInfo.h"
#include "scene/RenderHolds.h"
#include "scene/Pivot.h"
#include "scene/World.h"

namespace Corvantis {

Entity::Entity() {
    for (Vec4& c : color) c = Vec4(1.0f, 1.0f, 1.0f, 1.0f);

    world = World::GetCurrent();
    if (world) worldlink = World::Link(world->entities, this);
    LevelEnd::Made(this);

    occlusiondriver = GraphicsDriver::GetCurrent();
    physicsdriver = PhysicsDriver::GetCurrent();

    if (world) {
        if (physicsdriver) {
            body = physicsdriver->CreateBody();
            if (body) {
                body->entity = this;
                body->SetCollisionType(collisiontype);
            }
        }
        updateworldlink = World::Link(world->updateworldlist, this);
        updatephysicslink = World::Link(world->updatephysicslist, this);
        postrenderlink = World::Link(world->postrenderlist, this);
    } else {
        updateworldlisted = updatephysicslisted = postrenderlisted = 0;
    }

    UpdateOctreeNode(false);
}

Entity::~Entity() {
    Corvantis::Debug::DestructorScope scope;
    dying = 1;
    if (levelend) LevelEnd::Forget(this);

    // 1-3: the projected shadow.
    if (shadowcamera) {
        Camera* camera = shadowcamera;
        shadowcamera = nullptr;
        camera->Release();
    }
    if (shadowmodel) {
        Object* model = reinterpret_cast<Object*>(shadowmodel);
        shadowmodel = nullptr;
        model->Release();
    }
    SetShadowMode(0);

    // 4-8: controller, sounds, the World's call lists, animations, followers.
    ReleaseController();
    ReleaseSounds();
    BeginDestruction();  // 6 and 9, unless they ran before the class destructors
    LeaveWorldUpdateLists();
    animations.clear();
    // A bone that outlives its skeleton root (held elsewhere) no longer names it.
    Bone::ForgetRoot(this);
    StopFollowers();

    // 10-14.
    UnlinkLights();
    DetachJoints();
    // The tiles built from this entity's geometry (it may have moved or left navigation since,
    // unseen by the World) are rebuilt without it.
    for (NavTile* tile : navtiles) Navigation::Get()->InvalidateTile(tile);
    navtiles.clear();
    ReleaseComponent();  // gone already when the destruction went through Release or Delete
    if (body) {
        Body* b = body;
        body = nullptr;
        b->Release();
    }
    // The reference SetShape took (the body, gone above, held its own).
    if (shape) {
        Shape* s = shape;
        shape = nullptr;
        s->Release();
    }
    SetMaterial(nullptr, false);

    DeleteOcclusionQueries();

    // 15-18: octree and hierarchy. The children left before the class destructors ran
    // (ReleaseBeforeDestructors); this is for a destruction that did not go through Release
    // or Delete.
    if (octreenode) octreenode->RemoveEntity(this);
    ReleaseBeforeDestructors();
    SetParent(nullptr, false);
    if (octreenode) octreenode->RemoveEntity(this);

    // 19-21: the World.
    if (world) {
        if (navigationmode) world->UpdateNavigation(aabb);
        if (changedqueued) {
            world->Unlink(world->changedlist, changedlink);
            changedqueued = 0;
        }
        world->Unlink(world->entities, worldlink);
        if (octreequeued) {
            Corvantis::Debug::Assert(!world->octreelist.empty());
            world->Unlink(world->octreelist, octreelistlink);
            octreequeued = 0;
        }
    }
    world = nullptr;
    // Destroyed while a render held it (released with its parent, deleted by a forced Clear).
    RenderHolds::Forget(this);
    // No script runs after this: a pick record that names the entity reads nil from here on.
    PickInfo::Forget(static_cast<Entity*>(this));
}

void Entity::BeginDestruction() {
    if (destructionbegun) return;
    destructionbegun = 1;
    LeaveWorldUpdateLists();
    // The script still sees its parent, children, body and world; at a level end that met its
    // bound it does not run.
    if (!LevelEnd::RunsDelete(this)) return;
    LevelEnd::Deleting scope(this);
    CallFunction("Delete", nullptr);
}

int Entity::Release() {
    if (dying && refcount <= 1) return refcount;
    if (refcount != 1) return Object::Release();
    return ReleaseLast();
}

namespace {
// The destructions under way in release walks, the deepest last: each entity with the World
// it holds and how far its destruction has come.
struct Destruction {
    Entity* entity;
    World* world;  // held until the destruction ends: "Delete" may release it
    int step;
};
enum DestructionStep { ChildrenStep, ScriptStep };
std::vector<Destruction> destructions;

World* HoldWorld(World* world) {
    if (!world || world->GetRefCount() <= 0) return nullptr;
    world->AddRef();
    return world;
}
}  // namespace

void Entity::BeginRelease() {
    dying = 1;
    destructions.push_back({this, HoldWorld(world), ChildrenStep});
    BeginDestruction();
    // Its children die (or become roots) while it is still whole: their "Delete" functions may
    // call it; unless "Delete" took a reference, which calls the destruction off.
    if (refcount != 1) destructions.back().step = ScriptStep;
}

// The last release of an entity and of the children it gives back, without a stack that grows
// with the hierarchy's depth: a child that dies with its parent is the walk's next level, and
// the parent goes on once the child is gone, so every "Delete", "Cleanup" and destructor runs
// in the order a recursive release would run them.
int Entity::ReleaseLast() {
    const size_t base = destructions.size();
    struct Unwind {
        size_t base;
        ~Unwind() {
            while (destructions.size() > base) {
                World* world = destructions.back().world;
                destructions.pop_back();
                if (world) world->Release();
            }
        }
    } unwind{base};
    BeginRelease();
    int left = 0;
    // What a step runs may release other entities: their walks keep above this one's levels
    // and are done when it goes on, so a level keeps its place (not its address).
    while (destructions.size() > base) {
        const size_t i = destructions.size() - 1;
        Entity* e = destructions[i].entity;
        if (destructions[i].step == ChildrenStep) {
            if (e->kids.empty()) {
                destructions[i].step = ScriptStep;
                e->ReleasePrefab();
            } else if (Entity* child = e->LetChildGo()) {
                if (child->refcount == 1 && !child->dying)
                    child->BeginRelease();
                else
                    child->Release();
            }
            continue;
        }
        // Then its script, still before any class destructor: a class's "Cleanup", which the
        // file's last component runs, meets it whole too.
        if (e->refcount == 1) e->ReleaseComponent();
        World* world = destructions[i].world;
        destructions.pop_back();
        const int n = e->Object::Release();
        // "Delete" (its own or a child's) took a reference: the destruction is called off and
        // the entity lives on as before (its world's calls reach it again, and its last
        // release runs "Delete" again).
        if (n) {
            e->dying = 0;
            e->destructionbegun = 0;
            e->JoinWorldUpdateLists();
        }
        if (world) world->Release();
        if (destructions.size() == base) left = n;
    }
    return left;
}

void Entity::JoinWorldUpdateLists() {
    if (!world) return;
    if (!updateworldlisted) {
        updateworldlink = World::Link(world->updateworldlist, this);
        updateworldlisted = 1;
    }
    if (!updatephysicslisted) {
        updatephysicslink = World::Link(world->updatephysicslist, this);
        updatephysicslisted = 1;
    }
    if (!postrenderlisted) {
        postrenderlink = World::Link(world->postrenderlist, this);
        postrenderlisted = 1;
    }
}

void Entity::LeaveWorldUpdateLists() {
    if (!world) return;
    if (updateworldlisted) {
        world->Unlink(world->updateworldlist, updateworldlink);
        updateworldlisted = 0;
    }
    if (updatephysicslisted) {
        world->Unlink(world->updatephysicslist, updatephysicslink);
        updatephysicslisted = 0;
    }
    if (postrenderlisted) {
        world->Unlink(world->postrenderlist, postrenderlink);
        postrenderlisted = 0;
    }
}

void Entity::AddHook(int id, void* function) {
    // Once destruction has begun the entity joins no list.
    if (world && !destructionbegun) {
        if (id == UpdateWorldHook && !updateworldlisted) {
            updateworldlink = World::Link(world->updateworldlist, this);
            updateworldlisted = 1;
        } else if (id == UpdatePhysicsHook && !updatephysicslisted) {
            updatephysicslink = World::Link(world->updatephysicslist, this);
            updatephysicslisted = 1;
        }
    }
    Object::AddHook(id, function);
}

void Entity::CallHooks(int id) {
    if (!hooks) return;
    std::vector<void*> functions;
    auto range = hooks->equal_range(id);
    for (auto it = range.first; it != range.second; ++it) functions.push_back(it->second);
    for (void* f : functions) reinterpret_cast<void (*)(Entity*)>(f)(this);
}

void Entity::Delete() {
    // Already dying: the destruction under way finishes it.
    if (dying) return;
    dying = 1;
    World::Hold hold(world);
    BeginDestruction();
    ReleaseBeforeDestructors();
    ReleaseComponent();
    delete this;
}

bool Entity::TakeFirstReference() {
    if (!firstreference) return false;
    firstreference = 0;
    return true;
}

Entity* Entity::LetChildGo() {
    // A child still held elsewhere survives as a root with its global matrix, and so do its
    // children's matrices: they are not built again. The parent gives back only the reference
    // the child was made with, and only while no other owner gave it back: a child its
    // script released (held on by the engine) is left to what holds it, and so is one older
    // than the failed load being taken back (a script put it there: LevelEnd::FreesChild).
    Entity* child = kids.front();
    child->LeaveParent();
    return !LevelEnd::FreesChild(this, child) && child->TakeFirstReference() ? child : nullptr;
}

void Entity::ReleasePrefab() {
    // The last instance of a prefab no cache keeps releases the prefab's tree, whose
    // "Delete" functions may call this entity too.
    if (prefab) {
        Object* held = reinterpret_cast<Object*>(prefab);
        prefab = nullptr;
        held->Release();
    }
}

void Entity::ReleaseBeforeDestructors() {
    // A child's "Delete" may release or re-parent its siblings, or give this entity a new
    // child.
    while (!kids.empty())
        if (Entity* child = LetChildGo()) child->Release();
    ReleasePrefab();
}

void Entity::ReleaseChildren(Entity* target) {
    for (int i = 0; i < CountChildren(); ++i) GetChild(i)->ReleaseChildren(target);
    // A child's "Delete" may destroy or re-parent its siblings; a dying child is left to
    // the destruction under way.
    size_t skipped = 0;
    while (kids.size() > skipped) {
        Entity* child = *std::next(kids.begin(), skipped);
        if (child->dying)
            ++skipped;
        else
            child->Delete();
    }
}

// The stream record: the local transform as 16 floats, then the local box.
void Entity::WriteToStream(Stream* stream) {
    Mat4 local;
    local.SetTransform(position, quaternion, scale);
    for (int r = 0; r < 4; ++r) {
        const Vec4& row = local[r];
        stream->WriteFloat(row.x);
        stream->WriteFloat(row.y);
        stream->WriteFloat(row.z);
        stream->WriteFloat(row.w);
    }
    stream->WriteFloat(localaabb.min.x);
    stream->WriteFloat(localaabb.min.y);
    stream->WriteFloat(localaabb.min.z);
    stream->WriteFloat(localaabb.max.x);
    stream->WriteFloat(localaabb.max.y);
    stream->WriteFloat(localaabb.max.z);
}

void Entity::ReadFromStream(Stream* stream) {
    for (int r = 0; r < 4; ++r) {
        Vec4& row = mat[r];
        row.x = stream->ReadFloat();
        row.y = stream->ReadFloat();
        row.z = stream->ReadFloat();
        row.w = stream->ReadFloat();
    }
    UpdateFromMatrix();
    localaabb.min.x = stream->ReadFloat();
    localaabb.min.y = stream->ReadFloat();
    localaabb.min.z = stream->ReadFloat();
    localaabb.max.x = stream->ReadFloat();
    localaabb.max.y = stream->ReadFloat();
    localaabb.max.z = stream->ReadFloat();
    localaabb.Update();
}

namespace {
// Entity records nest as deep as a file says: past this many levels the read fails instead of
// the stack, as a model file's chunks do.
constexpr int MaxRecordDepth = 256;
int recorddepth = 0;
bool recordstoodeep = false;
}  // namespace

Entity* ReadEntity(Stream* stream) {
    const bool outermost = recorddepth == 0;
    if (outermost) recordstoodeep = false;
    int classid = stream->ReadInt();
    Entity* entity = nullptr;
    switch (classid) {
    case PivotClass:
        entity = Pivot::Create(nullptr);
        break;
    case ModelClass:
    case CameraClass:
        // Made through the graphics driver: none without one.
        entity = classid == ModelClass ? static_cast<Entity*>(Model::Create(nullptr)) : Camera::Create(nullptr);
        if (!entity) return nullptr;
        break;
    default:
        // File input: an unknown class fails this read instead of ending the program.
        System::Print("Error: Invalid class id " + std::to_string(classid));
        return nullptr;
    }
    entity->ReadFromStream(stream);
    if (outermost && recordstoodeep) {
        delete entity;
        return nullptr;
    }
    return entity;
}

void Entity::WriteChildren(Stream* stream) {
    stream->WriteInt(CountChildren());
    for (Entity* child : kids) {
        stream->WriteInt(child->GetClass());
        child->WriteToStream(stream);
    }
}

void Entity::ReadChildren(Stream* stream) {
    if (recorddepth >= MaxRecordDepth) {
        if (!recordstoodeep) System::Print("Error: Entity records nested more than 256 levels deep.");
        recordstoodeep = true;
        return;
    }
    ++recorddepth;
    struct Leave {
        ~Leave() { --recorddepth; }
    } leave;
    int count = stream->ReadInt();
    for (int i = 0; i < count; ++i) {
        Entity* child = ReadEntity(stream);
        if (!child) return;
        child->SetParent(this, false);
        if (recordstoodeep) return;
    }
}

bool Entity::Save(const std::string& path) {
    Stream* stream = FileSystem::WriteFile(path);
    if (!stream) return false;
    stream->WriteUChar(0x4D);
    stream->WriteUChar(0x44);
    stream->WriteUChar(0x4C);
    stream->WriteUChar(0x00);
    stream->WriteInt(0);
    stream->WriteInt(GetClass());
    WriteToStream(stream);
    stream->Release();
    return true;
}

}  // namespace Corvantis
