#pragma once
// The scene container and frame driver: it owns the physics simulation, the navigation
// mesh and the octree root, keeps the lists through which entities take part in a frame,
// and offers the two per-frame operations a game calls, Update and Render. Every entity
// made while a World is current joins it. There is one current World.
//
// Update states the frame's order: StepPhysics (for each fixed step that is due: the crowd's
// step and the tile scheduler, then Simulation::Step; then Simulation::Interpolate), the
// "UpdateWorld" calls, the changed entities, the sound driver's update. A physics step runs no
// script inside it: the contacts of its bodies and characters are dispatched after it, so a
// release or a clear asked for there, a forced one too, runs at once. Counts and registrations
// of a frame are scope objects, undone however the frame ends.
//
// The entity lists are std::lists into which each member keeps its iterator; Link and Unlink
// add and remove, and the list walks (Update, Render, Clear) register a cursor that Unlink
// advances, so a call may destroy any entity. Update and Render do not start inside a running
// one of the same World; another World may update or render meanwhile: a collision dispatch
// walks its own copy of the driver's records, and a batch keeps the instances of an interrupted
// camera below the nested one's. What a render, a walk or a load uses besides is held for its
// length (Hold for the World, core/ObjectHold.h for the rest): each rendered camera, its target
// buffer and, for a window's context, the window (which deletes its context); every entity a
// camera draws and every shape the physics debug view draws (scene/RenderHolds.h; a held
// entity's World is held with it, so releasing that World or clearing it with force from a
// "Draw" function takes effect when the holds go); an enumeration's camera; and the extra
// object of the script callbacks of ForEach...Do and Map::Load (scene/ScriptCallback.h). A
// Clear asked for during a render or an enumeration runs when it ends.
#include <list>
#include <string>
#include <vector>

#include "core/AABB.h"
#include "core/Object.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "scene/Entity.h"

namespace Corvantis {

class Body;
class Camera;
class CharacterController;
class DirectionalLight;
class GraphicsDriver;
class NavMesh;
class OctreeNode;
class PickInfo;
class Simulation;

class World : public Object {
public:
    GraphicsDriver* graphicsdriver = nullptr;  // not owned
    Vec4 ambientlight{0.25f, 0.25f, 0.25f, 1.0f};
    int frame = 0;
    Simulation* simulation = nullptr;  // owned
    OctreeNode* octree = nullptr;      // owned
    AABB bounds;
    EntityList updateworldlist;
    EntityList updatephysicslist;
    EntityList postrenderlist;
    EntityList entities;
    std::list<Camera*> cameras;
    std::list<DirectionalLight*> directionallights;
    std::list<Body*> bodies;
    EntityList changedlist;
    std::list<CharacterController*> charactercontrollers;
    float viewrangedistances[3] = {50.0f, 250.0f, 1000.0f};
    NavMesh* navmesh = nullptr;  // owned
    EntityList octreelist;
    Vec3 gravity{0.0f, -20.0f, 0.0f};
    int rendertime = 0;
    int updatetime = 0;
    int polygons = 0;
    int batches = 0;
    int drawcalls = 0;
    // While the cameras render or an enumeration (ForEach...Do) walks, a Clear asked for
    // meanwhile (1 release, 2 delete) waits for their end. A forced one also waits while a
    // render (of this World or another) holds any of the World's entities (renderheld counts
    // those holds, scene/RenderHolds.h): its batches name them.
    int rendering = 0;
    int walking = 0;
    int renderheld = 0;
    int pendingclear = 0;
    // Set while this World's Update (Render) runs.
    bool updating = false;
    bool renderingworld = false;
    // Set by the destructor: the World is never current again, and Update, Render and Clear
    // do nothing (its own clear runs the "Delete" functions of its entities).
    bool dying = false;
    EntityList models;
    EntityList lights;
    EntityList emitters;
    EntityList attractors;
    EntityList joints;
    Vec3 shadowdirection;

    // Makes the World current.
    World();
    // Clears with force, then deletes the simulation, the navigation mesh and the octree.
    // A World that is current stops being current.
    ~World() override;
    std::string GetClassName() override;
    std::string Debug() override;

    // Virtual operations, in slot order.
    virtual void SetGravity(float x, float y, float z);
    virtual Vec3 GetGravity();
    virtual void UpdateOctree();
    virtual int CountEntities();
    virtual Entity* GetEntity(int index);
    virtual bool Pick(float x0, float y0, float z0, float x1, float y1, float z1, PickInfo& pick, float radius = 0,
                      bool closest = false, int collisiontype = 0);
    virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0, bool closest = false,
                      int collisiontype = 0);
    // Returns the milliseconds it took.
    virtual int Update();
    virtual int Render();
    virtual void SetAmbientLight(float r, float g, float b, float a);
    virtual void SetAmbientLight(float r, float g, float b);
    virtual void SetAmbientLight(float l);
    virtual Vec4 GetAmbientLight();
    virtual void ForEachVisibleEntityDo(Camera* camera, const std::string& function, Object* extra = nullptr);
    virtual void ForEachVisibleEntityDo(Camera* camera, void (*callback)(Camera*, Entity*, Object*), Object* extra);
    virtual void ForEachEntityInAABBDo(const AABB& box, const std::string& function, Object* extra = nullptr);
    virtual void ForEachEntityInAABBDo(const AABB& box, void (*callback)(Entity*, Object*), Object* extra);
    virtual void UpdateNavigation(const AABB& box);
    virtual void Clear(bool force = false);
    virtual void ProcessChangedEntities();
    virtual bool IsNavigationReady();
    virtual void SetShadowDirection(const Vec3& direction);

    static World* Create();
    // True while this World's Update (Render) runs. One called from inside the running one
    // does nothing and answers 0; the script binding refuses it with a script error. Another
    // World may update and render meanwhile (a picture in picture from a "Draw" function).
    bool InUpdate() const;
    bool InRender() const;
    // Stores the pointer (null for a World being destroyed), nothing else.
    static void SetCurrent(World* world);
    static World* GetCurrent();

    // Holds a world (none when null or already being destroyed) for the length of a call that
    // runs scripts or hooks: one of them may release the world, which then dies when the call
    // is done.
    class Hold {
    public:
        explicit Hold(World* world);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        World* world;
    };

    // Puts the entity at the front of the list and answers its place there.
    static EntityList::iterator Link(EntityList& list, Entity* entity);
    // Takes the member at that place off the list. A walk over the list (Update, Render)
    // that is about to visit it, or is visiting it, is told, so that a call may destroy
    // any entity, its own included.
    void Unlink(EntityList& list, EntityList::iterator place);
    // One physics step's calls: "UpdatePhysics" and hook 4 over the UpdatePhysics list,
    // pruned as Update prunes its lists.
    void CallUpdatePhysics();
    // The fixed physics steps due this frame, each after the navigation's step, then the
    // blend between steps (World::Update's first phase).
    void StepPhysics();
    // One pass of a Clear over the World's entities, newest first: each entity's first
    // reference given back (force: each entity deleted); true when it gave back any.
    bool ClearPass(bool force);

private:
    // A walk in progress over one of the lists.
    struct Walk {
        EntityList* list;
        EntityList::iterator current;
        EntityList::iterator next;
        bool currentgone;
    };
    std::vector<Walk*> walks;

    // Walks one of the call lists: the script function of that name, then the native hooks
    // of that id; a member that has neither leaves the list and its flag is cleared.
    void CallList(EntityList& list, const std::string& function, int hookid, unsigned char Entity::*listed,
                  EntityList::iterator Entity::*link);
    // Drains the changed list.
    void DrainChangedList();
    // Releases (with force deletes) every entity now, in passes (scene/LevelEnd.h).
    void ClearEntities(bool force);
    // Runs the Clear asked for during a render or a walk, once neither runs.
    void RunPendingClear();
    // Renders every camera that is shown, newest first, skipping projection mode 0 and the
    // cameras of projected shadows.
    void RenderCameras();
};

}  // namespace Corvantis
