// Entity services besides transforms: keys, colours, material, drawing, picking, copying,
// emitted sounds, light links and the projected shadow (occlusion: Occlusion.cpp). The
// projected shadow is drawn by the renderer's shadow pass, still to come.
#include <algorithm>
#include <iterator>
#include <vector>

#include "core/Debug.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/Source.h"
#include "graphics/Batch.h"
#include "graphics/Surface.h"
#include "scene/EntityWalk.h"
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
        ForEachDescendant(this, [&](Entity* child) {
            child->SetColor(r, g, b, a, mode, false);
            return true;
        });
}

void Entity::SetColor(const Vec4& c, int mode, bool recursive) { SetColor(c.x, c.y, c.z, c.w, mode, recursive); }

void Entity::SetColor(float r, float g, float b) { SetColor(r, g, b, color[0].w, 0, false); }

Vec4 Entity::GetColor(int mode) { return ValidMode(mode) ? color[mode] : Vec4(1, 1, 1, 1); }

void Entity::SetIntensity(float value, int mode, bool recursive) {
    if (!ValidMode(mode)) return;
    intensity[mode] = value;
    if (recursive)
        ForEachDescendant(this, [&](Entity* child) {
            child->SetIntensity(value, mode, false);
            return true;
        });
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
    // Each class hands the material to its own parts first; the walk then gives it to each
    // descendant alone, parents first, as the recursion did.
    if (recursive)
        ForEachDescendant(this, [&](Entity* child) {
            child->SetMaterial(m, false);
            return true;
        });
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
// began with and skips one that left its parent on the way.
//
// The walk goes down a hierarchy without a stack that grows with its depth. Every class's
// Draw (DrawChildren) ends by drawing its children: when the walk under way called that
// draw, the call hands the children to the walk as a level of its own, which the walk goes
// through as soon as the draw returns, before the next sibling, so entities are drawn in the
// order the recursion would draw them. The level holds its parent until its children are
// drawn, as the parent's draw did. The levels of all walks under way share one stack of held
// children (a nested walk, from a script's render, keeps above the levels of the one it
// interrupted), so a walk allocates nothing once the stack has grown.
struct DrawLevel {
    Entity* parent;  // held while its children are drawn, unless the walk began with it
    Camera* camera;
    bool flag;
    bool children;  // DrawChildren rather than Draw
    bool held;
    size_t first, next, last;
};
std::vector<Entity*> drawnchildren;
std::vector<DrawLevel> drawlevels;
// The draw the walk under way is calling: that entity's own children, drawn by the same
// camera in the same way, are the walk's next level.
struct Calling {
    Entity* entity = nullptr;
    Camera* camera = nullptr;
    bool children = false;
} calling;

void PopDrawLevel() {
    DrawLevel& level = drawlevels.back();
    for (size_t i = level.first; i < level.last; ++i) drawnchildren[i]->Release();
    drawnchildren.resize(level.first);
    Entity* held = level.held ? level.parent : nullptr;
    drawlevels.pop_back();
    if (held) held->Release();
}

void DrawWalk(Entity* parent, Camera* camera, bool flag, bool children) {
    if (parent->kids.empty()) return;
    const bool next = calling.entity == parent && calling.camera == camera && calling.children == children;
    const size_t first = drawnchildren.size();
    for (Entity* child : parent->kids) {
        child->AddRef();
        drawnchildren.push_back(child);
    }
    if (next) {
        calling = Calling();
        parent->AddRef();
        drawlevels.push_back({parent, camera, flag, children, true, first, first, drawnchildren.size()});
        return;
    }
    const size_t base = drawlevels.size();
    drawlevels.push_back({parent, camera, flag, children, false, first, first, drawnchildren.size()});
    struct Unwind {
        size_t base;
        Calling outer;
        ~Unwind() {
            while (drawlevels.size() > base) PopDrawLevel();
            calling = outer;
        }
    } unwind{base, calling};
    while (drawlevels.size() > base) {
        DrawLevel& level = drawlevels.back();
        if (level.next == level.last) {
            PopDrawLevel();
            continue;
        }
        Entity* child = drawnchildren[level.next++];
        if (child->parent != level.parent || child->hidden || child->renderablecount == 0 ||
            level.camera->IsCulled(child))
            continue;
        const Calling call{child, level.camera, level.children};
        const bool f = level.flag;
        calling = call;
        if (call.children)
            child->DrawChildren(call.camera, f);
        else
            child->Draw(call.camera, true, f);
        calling = Calling();
    }
}
}  // namespace

void Entity::DrawVisibleChildren(Camera* camera, bool flag) { DrawWalk(this, camera, flag, false); }

void Entity::DrawChildren(Camera* camera, bool flag) {
    if (!flag) return;
    DrawWalk(this, camera, flag, true);
}

void Entity::DrawDebugGeometry(Camera*) {}

void Entity::UpdateDebugGeometry() {}

bool Entity::GetCulled() {
    if (!world) return false;
    return drawframe != world->frame;
}

// Picking: the sphere pick scales the segment into the space of the physics driver's default
// shape (a sphere of diameter 1) and the hit back to world space, with or without closest.

namespace {
// A recursive pick goes down the hierarchy without a stack that grows with its depth. Every
// class's Pick ends in this one for the entity's children (a polygon pick first tests its
// own surfaces, then its children with the segment up to its hit, answering true whatever
// they answer). When the walk under way called that Pick, the children become a level of the
// walk instead, which goes through them as soon as the Pick returns: the entity's answer is
// then what its Pick returned or what its children found, as the recursion would answer.
struct PickLevel {
    Entity* parent;
    PickInfo* pick;
    Vec3 p0, b;
    float radius;
    bool closest;
    int collisiontype;
    bool found;
    bool answered;  // what the parent's own Pick returned (the walk's first level: false)
    EntityList::iterator next;
};
std::vector<PickLevel> picklevels;
// The entity whose Pick the walk under way is calling, and the record it fills.
Entity* pickcalling = nullptr;
PickInfo* pickrecord = nullptr;
}  // namespace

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
    const PickLevel level{this, &pick, p0, b, radius, closest, collisiontype, found, false, kids.begin()};
    if (pickcalling == this && pickrecord == &pick) {
        pickcalling = nullptr;
        picklevels.push_back(level);
        return found;
    }
    const size_t base = picklevels.size();
    picklevels.push_back(level);
    struct Unwind {
        size_t base;
        Entity* calling;
        PickInfo* record;
        ~Unwind() {
            picklevels.resize(base);
            pickcalling = calling;
            pickrecord = record;
        }
    } unwind{base, pickcalling, pickrecord};
    // A level's children answered: its parent's answer goes to the level below, or is the
    // walk's.
    bool answer = false;
    bool done = false;
    auto finish = [&](bool value) {
        const bool answered = picklevels.back().answered;
        picklevels.pop_back();
        answer = answered || value;
        done = true;
    };
    while (picklevels.size() > base) {
        if (done) {
            // A child (with its children) answered: as the recursion's loop takes a child's
            // answer.
            done = false;
            PickLevel& l = picklevels.back();
            if (!answer) continue;
            if (!l.closest) {
                finish(true);
                continue;
            }
            l.found = true;
            l.b = l.pick->position;
            if (l.b == l.p0) finish(true);
            continue;
        }
        PickLevel& l = picklevels.back();
        if (l.next == l.parent->kids.end()) {
            finish(l.found);
            continue;
        }
        Entity* child = *l.next++;
        if (l.collisiontype > 0) {
            PhysicsDriver* physics = l.parent->physicsdriver ? l.parent->physicsdriver : PhysicsDriver::GetCurrent();
            if (!physics || physics->GetCollisionResponse(child->GetCollisionType(), l.collisiontype) != 1) continue;
        }
        if (child->hidden) continue;
        if (child->recursiveaabbdirty) child->UpdateAABB(RecursiveAABB);
        if (!child->recursiveaabb.IntersectsLine(l.p0, l.b, 0)) continue;
        const size_t before = picklevels.size();
        const PickLevel call = l;
        pickcalling = child;
        pickrecord = call.pick;
        const bool answered =
            child->Pick(call.p0, call.b, *call.pick, call.radius, call.closest, true, call.collisiontype);
        pickcalling = nullptr;
        if (picklevels.size() > before) {
            // Its children are the next level; it answers once they have.
            picklevels.back().answered = answered;
            continue;
        }
        answer = answered;
        done = true;
    }
    return answer;
}

// Copying.

void Entity::CopyTo(Entity* target, int) {
    // An entity copied onto itself stays as it is (its bones and script are not made anew).
    if (!target || target == this) return;
    // Called by a script, the target's script and "Start" wait for the end (see below).
    StartScope starts;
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
    // The walk keeps its levels (a source, its copy and the source's children as they were)
    // on a stack of its own, so a deep hierarchy is copied without a stack that grows with
    // its depth, in the order the recursion would copy it: a copy's bones are collected once
    // its own children are copied. The copies' "Start" functions wait for the end of the walk
    // (a script calling CopyKids has no Copy's scope around it).
    StartScope starts;
    struct Level {
        Entity* source;
        Entity* target;
        std::vector<Entity*> children;
        size_t next;
        Entity* copied;  // the last child's copy, its bones still to collect
    };
    // The copies join their parents without counting themselves on every ancestor (a chain
    // of n copies would make n^2 / 2 steps up it): each adds its renderables and lights to
    // its parent once its own children have, and the target takes the sum at the end.
    //
    // The tree is copied as it was when the call began. With no target the copies stay roots;
    // a target inside the tree takes each copy in front of its own children (`JoinParent`),
    // so when the walk reaches it, it leaves out those copies (they would be copied again).
    std::vector<Entity*> copies;
    std::vector<Level> levels;
    size_t joined = 0;  // the copies that joined the target so far
    levels.push_back({this, target, std::vector<Entity*>(kids.begin(), kids.end()), 0, nullptr});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.copied) {
            if (level.source->isskeletonroot) level.copied->CollectBones(level.target);
            level.copied = nullptr;
        }
        if (level.next == level.children.size()) {
            levels.pop_back();
            continue;
        }
        Entity* child = level.children[level.next++];
        Entity* copy = mode == 1 ? child->Copy(false) : child->Instance(false);
        if (!copy) continue;  // classes that are not copied
        copy->JoinParent(level.target, true, false);
        if (level.target == target) ++joined;
        copies.push_back(copy);
        level.copied = copy;
        // A sprite's copy never takes its children.
        if (!dynamic_cast<Sprite*>(child) && !child->kids.empty()) {
            auto first = child->kids.begin();
            if (child == target) std::advance(first, std::min(joined, child->kids.size()));
            levels.push_back({child, copy, std::vector<Entity*>(first, child->kids.end()), 0, nullptr});
        }
    }
    // A copy is made after its parent: backwards, each copy's counts are whole when it adds
    // them to its parent. Copies are children, so no octree node lists them as light holders.
    int renderables = 0, lights = 0;
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        Entity* copy = *it;
        const int own = copy->subtreecount > 0 ? copy->subtreecount : 0;
        if (copy->parent == target) {
            renderables += copy->renderablecount;
            lights += own;
        } else if (copy->parent) {
            copy->parent->renderablecount += copy->renderablecount;
            copy->parent->subtreecount += own;
        }
    }
    if (!target) return;
    if (lights > 0) target->AddToSubtreeCount(lights);
    target->AddRenderableCount(renderables);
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
// Parents before their children, in a loop over the subtrees that hold lights (a hierarchy
// may be thousands deep); nothing here changes the hierarchy.
std::vector<Entity*> lightholders;

void LinkLightCallback(Entity* top, Object* extra) {
    Entity* e = static_cast<Entity*>(extra);
    if (top->subtreecount <= 0) return;
    const size_t base = lightholders.size();
    lightholders.push_back(top);
    while (lightholders.size() > base) {
        Entity* c = lightholders.back();
        lightholders.pop_back();
        int classid = c->GetClass();
        if ((classid == PointLightClass || classid == SpotLightClass) && c->aabb.IntersectsAABB(e->aabb)) {
            Light* light = static_cast<Light*>(c);
            e->lights.push_back(light);
            light->litentities.push_back(e);
            e->lightsunsorted = 1;
        }
        // Last child first on the stack, so the first is visited first.
        for (auto it = c->kids.rbegin(); it != c->kids.rend(); ++it) {
            Entity* child = *it;
            if (child->subtreecount <= 0) continue;
            if (child->recursiveaabbdirty) child->UpdateAABB(Entity::RecursiveAABB);
            if (child->recursiveaabb.IntersectsAABB(e->aabb)) lightholders.push_back(child);
        }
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
