#pragma once
// The scene-graph node: the abstract base of every object that lives in a World (pivots,
// models, cameras, lights, listeners, sprites, bones, brushes, emitters, attractors,
// joints). An entity joins the World current when it is made and leaves it only by being
// destroyed; its destructor unlinks it from everything that refers to it.
//
// The virtual operations are declared in their fixed slot order. Their definitions are
// split by concern:
//   Entity.cpp           data, construction, destruction, hooks, streams
//   EntityTransform.cpp  transforms, movement and hierarchy
//   EntityBounds.cpp     boxes, visibility, octree placement
//   EntityServices.cpp   keys, colours, material, drawing, picking, copying, sounds,
//                        occlusion, lights and shadows
//   EntityScript.cpp     script links
//   EntityPhysics.cpp    body, character controller and navigation slots
//   EntityAnimation.cpp  animation sequences and bones
// The members of later subsystems answer their no-body, no-script, no-driver results
// until those subsystems fill them in.
//
// Destruction. The last Release (and Delete, ReleaseChildren, World::Clear) runs
// BeginDestruction before any class destructor, so "Delete" meets a whole entity; once it is
// sure to die, ReleaseBeforeDestructors detaches its children (one held elsewhere lives on as a
// root) and gives back their first references, then releases its prefab, and Release or Delete
// then drops its script component, all still before any class destructor, so the children's
// "Delete" functions and the class "Cleanup" that a file's last component runs meet it whole
// too. From then until its destructor ends the entity is dying: it holds its world
// (World::Hold), a release of its last reference or a Delete asked for meanwhile (by "Delete"
// itself, by a parent it releases, by a Clear it asks for) is skipped, Clear passes it by, and
// it takes no script and joins no call list. A "Delete" that takes a reference to its entity
// calls the destruction off: the entity rejoins the call lists, and its next last release
// starts again. A World being destroyed is World::dying from its destructor's first line: its
// clear runs its entities' "Delete" functions, which cannot make it current, update, render or
// clear it, nor hold it.
//
// The first reference (firstreference, the one an entity was made with) is shared by its
// owners: the script a creator handed it to, its parent and its World. The first of them to
// give it back releases it (TakeFirstReference: the parent's destruction, a soft World::Clear,
// the scripts' last Release of the entity, Script::ReleasesReference); the others then release
// nothing, so no owner takes a reference that something else holds (a render hold, a walk's, a
// script's AddRef). A script that holds no reference of its own to an entity of a world (one a
// map or a prefab placement made) gives back its first reference with Release while it is still
// out, in its World's and parent's place (Script::GivesBackFirstReference): a pick-up collects
// itself. The map loader's own give-backs (a refused load's Map::Unload, a static brush merged
// into the level's models) take the first reference the same way. An entity outside every world
// (a prefab's own tree) has no World sharing its first reference: only its owner gives it back.
//
// Depth. No walk over a hierarchy uses the call stack for its depth (a chain may be thousands
// deep): the plain ones (recursive setters, FindChild, animation sequences, light links,
// receivers of a projected shadow, navigation geometry, shapes from a hierarchy) go through
// scene/EntityWalk.h or a stack of their own, parents first in kids order. Where each class's
// virtual operation ends in the base's walk over its children (Draw and DrawChildren in
// DrawVisibleChildren/DrawChildren, Pick, UpdateMatrix in UpdateChildren, the recursive box in
// UpdateAABB, CollectBones), the walk under way marks the entity it is calling and that
// entity's own call hands its children to the walk as a level instead of recursing (or skips
// the part the walk did first: a matrix is built before the children's, the rest of the update
// after them; a box after its children's), so the order of every call, script function and hook
// is the recursion's. The last Release (ReleaseLast) keeps the entities whose destruction is
// under way on a stack: a child its parent gives back at refcount 1 becomes the next level, and
// the parent goes on once the child is gone. A parent's destruction lets a child go without
// building its subtree's matrices again (LeaveParent: they keep their global matrices), so
// releasing a chain's root is linear; parenting still counts renderables and lights on every
// ancestor, so making a chain entity by entity costs the square of its length.
//
// The scene calls script functions through CallFunction (EntityScript.cpp) and asks every
// script question through the seam scene/ScriptCalls.h, which the script host fills in
// app/SceneScripts.cpp, so the scene includes no Lua or app/ header. A PickInfo names what it
// hit without a reference: every live record is on one list, and a destroyed entity, face or
// surface (through Surface::SetDestroyFunction, which InstallSceneSeams sets) clears the fields
// that name it.
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/AABB.h"
#include "core/Mat4.h"
#include "core/Object.h"
#include "core/Plane.h"
#include "core/Quat.h"
#include "core/Vec3.h"
#include "core/Vec4.h"

namespace Corvantis {

class Body;
class Bone;
class Buffer;
class Camera;
class CharacterController;
class Component;
class Entity;
class GraphicsDriver;
class Joint;
class Light;
class Material;
class Model;
class NavTile;
class OcclusionQuery;
class OctreeNode;
class PhysicsDriver;
class PickInfo;
class PrefabBase;
class Shape;
class Sound;
class Source;
class Stream;
class World;
class LevelEnd;
struct ScriptLineage;

// Entity lists (the World's lists, an entity's children): new members at the front, each
// member keeping its own iterator so that it leaves in constant time.
using EntityList = std::list<Entity*>;

// Entity hook ids (Object hook id 1 is the destroy hook).
enum EntityHook {
    UpdateWorldHook = 2,    // void(Entity*)
    UpdatePhysicsHook = 4,  // void(Entity*)
    DrawHook = 5,           // void(Entity*)
    DrawEachHook = 6,       // void(Entity*, Camera*)
    UpdateMatrixHook = 7,   // void(Entity*): the global matrix changed
    CollisionHook = 8,      // void(Entity*, Entity*, Vec3&, Vec3&, float)
    PostRenderHook = 9      // void(Entity*)
};

class Entity : public Object {
public:
    // Box selectors of GetAABB and flags of UpdateAABB.
    static const int LocalAABB = 1;
    static const int GlobalAABB = 2;
    static const int RecursiveAABB = 4;
    // View ranges.
    static const int NearViewRange = 0;
    static const int MediumViewRange = 1;
    static const int FarViewRange = 2;
    static const int MaxViewRange = 3;
    // Physics modes.
    static const int RigidBodyPhysics = 1;
    static const int CharacterPhysics = 2;
    // Pick modes (0: not pickable).
    static const int SpherePick = 1;
    static const int PolygonPick = 2;

    // Fields, in declaration order.
    Body* body = nullptr;
    float mass = 0.0f;
    EntityList::iterator worldlink;   // place in the World's entity list
    EntityList::iterator parentlink;  // place in the parent's kids
    unsigned char hidden = 0;
    Material* material = nullptr;  // one reference held
    World* world = nullptr;
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 rotation{0.0f, 0.0f, 0.0f};
    Quat quaternion;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Mat4 mat;
    unsigned char changedqueued = 0;
    unsigned char octreequeued = 0;
    EntityList::iterator octreelistlink;   // place in the World's octree-refresh list
    EntityList::iterator changedlink;      // place in the World's changed list
    EntityList::iterator octreenodelink;   // place in the octree node's list
    EntityList::iterator lightholderlink;  // place in the node's light holders, when lightholder
    unsigned char lightholder = 0;
    EntityList::iterator updateworldlink;
    unsigned char updateworldlisted = 1;
    EntityList::iterator updatephysicslink;
    unsigned char updatephysicslisted = 1;
    EntityList::iterator postrenderlink;
    unsigned char postrenderlisted = 1;
    OctreeNode* octreenode = nullptr;
    int cameradrawframe = 0;
    Vec4 color[3];
    float intensity[3] = {1.0f, 1.0f, 1.0f};
    AABB aabb;
    AABB localaabb;
    AABB recursiveaabb;
    unsigned char recursiveaabbdirty = 1;
    Entity* parent = nullptr;
    GraphicsDriver* occlusiondriver = nullptr;
    PhysicsDriver* physicsdriver = nullptr;
    EntityList kids;
    std::map<std::string, std::string> keys;
    unsigned char isskeletonmember = 0;
    unsigned char navigationmode = 0;
    int collisiontype = 1;
    unsigned char matrixlocked = 0;
    unsigned char occlusioncullingmode = 0;
    std::map<Camera*, OcclusionQuery*> occlusionqueries;
    int viewrange = MaxViewRange;
    unsigned char islight = 0;
    std::list<Light*> lights;
    unsigned char lightingmode = 0;
    unsigned char lightsdirty = 1;
    int shadowmode = 0;
    unsigned char drawflag = 0;
    Buffer* shadowbuffer = nullptr;
    Buffer* shadowblurbuffer = nullptr;
    Model* shadowmodel = nullptr;
    Component* component = nullptr;  // one reference held
    std::vector<NavTile*> navtiles;
    std::list<Joint*> joints;
    std::vector<std::vector<float>> animations;  // 7 floats per frame
    std::vector<Bone*> bones;
    unsigned char isskeletonroot = 0;
    Entity* skeletonroot = nullptr;
    Mat4 skinningmatrix[2];
    std::vector<int> animationlengths;
    PrefabBase* prefab = nullptr;
    int pickmode = 0;
    float pickradius = 0.5f;
    int drawframe = -1;
    unsigned char fromprefab = 0;
    std::string prefabpath;
    int siblingorder = 0;
    unsigned char renderable = 0;
    int renderablecount = 0;
    int physicsmode = RigidBodyPhysics;
    CharacterController* charactercontroller = nullptr;  // owned
    std::list<CharacterController*> followers;
    float charactercontrollerangle = 0.0f;
    std::list<Source*> sounds;  // newest first; each entry holds a reference
    int subtreecount = 0;
    Shape* shape = nullptr;  // one reference held
    unsigned char lightsunsorted = 1;
    unsigned char clipplaneenabled[6] = {};
    Plane clipplanes[6];
    Camera* shadowcamera = nullptr;  // owned
    unsigned char shadowdirty = 1;
    Mat4 texturematrix;
    unsigned char destructionbegun = 0;  // BeginDestruction has run
    // Set while the entity is being destroyed (from its last Release or Delete to the end of
    // its destructor): a release or delete asked for meanwhile, by its "Delete" function or by
    // what that function releases, belongs to the destruction under way and is skipped.
    unsigned char dying = 0;
    // Set while the reference the entity was made with is still counted. Its owners (the
    // script it was handed to, its parent, its World) share it, and it is given back once, by
    // whichever gives it back first: the script's last Release of it (of an entity of a world
    // the script holds no reference to, as one a map made, its Release), the parent's
    // destruction or a World's Clear. The others then give back nothing, so none of them
    // takes a reference that something else holds (an engine hold, a script's AddRef).
    unsigned char firstreference = 1;
    // The newest render-hold slot that names this entity (scene/RenderHolds.h), each slot
    // naming the entity's one before it; RenderHolds::None when there is none.
    size_t renderhold = static_cast<size_t>(-1);
    // The order in which entities are made: an entity's serial is greater than that of every
    // entity made before it.
    const unsigned long long serial = ++made;
    // The serial the next entity made gets.
    static unsigned long long NextSerial() { return made + 1; }
    // The level end that noted this entity (scene/LevelEnd.h), and its place there; null when
    // none did.
    LevelEnd* levelend = nullptr;
    size_t levelslot = 0;
    // The generation of an entity made while a level ended, in the scope that counted it (the
    // number of LevelEnd::id): one more than that of the entity whose "Delete" made it.
    unsigned long long generationscope = 0;
    unsigned generation = 0;
    // The scripts whose "Delete" made it and its forebears in that scope: a set the scope keeps,
    // shared by all that one "Delete" made (LevelEnd::Lineage); read only while that scope is open.
    const ScriptLineage* lineage = nullptr;

    Entity();
    ~Entity() override;

    // Object overrides.
    void AddHook(int id, void* function) override;
    // The last release runs BeginDestruction before the destructors; while the entity is
    // dying, a release of its last reference does nothing.
    int Release() override;
    std::string Debug() override;
    void WriteToStream(Stream* stream) override;
    void ReadFromStream(Stream* stream) override;

    // Virtual operations, in slot order.
    virtual bool HasScriptFunction(const std::string& name);
    virtual void DrawVisibleChildren(Camera* camera, bool flag);
    virtual void SortLights();
    virtual void AddToSubtreeCount(int n);
    virtual void UpdateSounds();
    virtual void EmitSound(Sound* sound, float range = 50, float volume = 1, float pitch = 1, bool loop = false);
    virtual bool GetCulled();
    virtual void SetOcclusionCullingMode(bool mode);
    virtual bool GetOcclusionCullingMode();
    virtual void SetCharacterControllerAngle(float angle);
    virtual float GetCharacterControllerAngle();
    virtual int GetPhysicsMode();
    virtual bool GetAirborne();
    virtual bool GetCrouched();
    virtual bool GoToPoint(const Vec3& point, float speed = 1.4f, float acceleration = 1.0f);
    virtual bool GoToPoint(float x, float y, float z, float speed = 1.4f, float acceleration = 1.0f);
    virtual bool Follow(Entity* target, float speed = 0, float acceleration = 0);
    virtual void Stop();
    virtual void SetInput(float angle, float move, float strafe = 0, float jump = 0, bool crouch = false,
                          float maxacceleration = 1.0f, float maxdeceleration = 0.5f);
    virtual void SetPhysicsMode(int mode);

    virtual void RemoveAnimationSequence(int sequence);
    virtual void AddRenderableCount(int n);
    virtual void RemoveFromOctree();
    virtual int ExtractAnimationSequence(int sequence, int start, int length);
    virtual void SetPickMode(int mode);
    virtual int GetPickMode();
    virtual void SetQuaternion(const Quat& q, bool global = false);
    virtual Quat GetQuaternion(bool global = false);
    virtual void CopyAnimations(Entity* source);
    virtual int LoadAnimation(const std::string& path);
    virtual Mat4 GetAnimationFrame(int frame, int sequence = 0);
    virtual int CountAnimations();
    virtual int GetAnimationLength(int sequence = 0, bool stored = true);
    virtual Bone* GetBone(int index);
    virtual void LockMatrix();
    virtual void UnlockMatrix();
    virtual void CollectBones(Entity* root);
    virtual Entity* GetParent();
    virtual Entity* FindBoneRoot();
    virtual void SetAnimationFrame(double frame, float blend = 1, int sequence = 0, bool recursive = true);
    virtual Component* GetComponent(const std::string& name);

    virtual void SetFriction(float staticfriction, float kineticfriction);
    virtual void UpdateShadowCamera();
    virtual float GetPickRadius();
    virtual void SetPickRadius(float radius);
    virtual bool GetGravityMode();
    virtual void SetGravityMode(bool mode);
    virtual void InterpolateMatrix(float t);
    virtual void SetSweptCollisionMode(bool mode);
    virtual bool GetSweptCollisionMode();
    virtual void BuildShape(bool a = false, bool b = false);
    virtual void SetMass(float mass);
    virtual float GetMass();
    virtual int GetViewRange();
    virtual void SetViewRange(int range);
    virtual void SetScriptString(const std::string& field, const std::string& value);
    virtual std::string GetScriptString(const std::string& field);
    virtual void SetScriptObject(const std::string& field, Object* value);
    virtual Object* GetScriptObject(const std::string& field);
    virtual void SetScriptNumber(const std::string& field, float value);
    virtual float GetScriptNumber(const std::string& field);
    virtual void DrawDebugGeometry(Camera* camera);
    virtual void UpdateDebugGeometry();
    virtual bool SetScript(const std::string& path, bool start = true);
    virtual void SetDrawFlag(bool flag);
    virtual bool GetDrawFlag();
    virtual void Delete();
    virtual void ReleaseChildren(Entity* target = nullptr);
    virtual bool Save(const std::string& path);
    virtual void WriteChildren(Stream* stream);
    virtual void ReadChildren(Stream* stream);

    virtual void UnlinkLights();
    virtual void LinkLights();
    virtual OcclusionQuery* GetOcclusionQuery(Camera* camera);
    virtual bool TestOcclusion(Camera* camera);
    virtual void QueueUpdate();
    virtual void AddForce(const Vec3& force, bool global = true);
    virtual void AddForce(float x, float y, float z, bool global = true);
    virtual void AddTorque(float x, float y, float z, bool global = true);
    virtual void AddTorque(const Vec3& torque, bool global = true);
    virtual void UpdateOctreeNode(bool immediate = false);
    virtual Vec3 GetVelocity(bool global = true);
    virtual Vec3 GetPointVelocity(float x, float y, float z);
    virtual Vec3 GetPointVelocity(const Vec3& point);
    virtual Vec3 GetOmega(bool global = true);
    virtual void SetVelocity(const Vec3& velocity, bool global = true);
    virtual void SetOmega(const Vec3& omega, bool global = true);
    virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0, bool closest = false,
                      bool recursive = false, int collisiontype = 0);

    virtual void SetPosition(float x, float y, float z, bool global = false);
    virtual void SetPosition(const Vec3& position, bool global = false);
    virtual void Translate(float x, float y, float z, bool global = false);
    virtual void OnCollision(Entity* other, const Vec3& position, const Vec3& normal, float speed);
    virtual void Turn(float x, float y, float z, bool global = false);
    virtual void Turn(const Vec3& angles, bool global = false);
    virtual bool CallCollisionFunction(const std::string& name, Entity* other, const Vec3& position, const Vec3& normal,
                                       float speed);
    virtual bool CallFunction(const std::string& name, Object* extra = nullptr);
    virtual void SetRotation(float x, float y, float z, bool global = false);
    virtual void SetRotation(const Quat& q, bool global = false);
    virtual void SetRotation(const Vec3& angles, bool global = false);
    virtual void SetScale(float x, float y, float z);
    virtual void SetScale(const Vec3& scale);
    virtual void SetScale(float s);
    virtual Vec3 GetPosition(bool global = false);
    virtual Vec3 GetRotation(bool global = false);
    virtual Vec3 GetScale(bool global = false);
    virtual Mat4 GetMatrix(bool global = true);
    virtual void SetCollisionType(int type);
    virtual int GetCollisionType();
    virtual void SetColor(const Vec4& color, int mode = 0, bool recursive = false);
    virtual void SetColor(float r, float g, float b, float a, int mode = 0, bool recursive = false);
    virtual void SetColor(float r, float g, float b);
    virtual Vec4 GetColor(int mode = 0);
    virtual void SetIntensity(float intensity, int mode = 0, bool recursive = false);
    virtual float GetIntensity(int mode = 0);
    virtual void Move(float x, float y, float z, bool global = false);
    virtual void Move(const Vec3& offset, bool global = false);
    virtual void AlignToVector(const Vec3& direction, int axis = 2, float rate = 1, float roll = 0);
    virtual void AlignToVector(float x, float y, float z, int axis = 2, float rate = 1, float roll = 0);
    virtual void Point(Entity* target, int axis = 2, float rate = 1, float roll = 0);
    virtual void SetMatrix(const Mat4& m, bool global = true);
    virtual AABB GetAABB(int mode = GlobalAABB);
    virtual void InvalidateRecursiveAABB();
    virtual void UpdateAABB(int flags);
    virtual void CopyTo(Entity* target, int mode);
    virtual Entity* Copy(bool recursive = true) = 0;
    virtual Entity* Instance(bool recursive = true) = 0;
    virtual void CopyKids(Entity* target, int mode);
    virtual void DrawChildren(Camera* camera, bool flag);
    virtual int CountKeys();
    virtual std::string GetKeyName(int index);
    virtual void Hide();
    virtual void Show();
    virtual void UpdateMatrix();
    virtual void UpdateFromMatrix();
    virtual void BuildMatrix();
    virtual void UpdateChildren();
    virtual void SetMaterial(Material* material, bool recursive = false);
    virtual Material* GetMaterial();
    virtual int CountChildren();
    virtual Entity* GetChild(int index);
    virtual void SetParent(Entity* parent, bool global = true);
    virtual bool Hidden();
    virtual void Draw(Camera* camera, bool recursive, bool flag);
    // Asks the processor to start loading what culling and drawing read, so that a walk over
    // many entities overlaps their cache misses instead of waiting on each in turn. Reads
    // nothing of the entity (its memory may still be on the way) and changes nothing.
    void Prefetch() const;
    // Held until the World render under way ends, whichever World it belongs to (true then):
    // a camera's batches and queues name what they collected without a reference.
    bool HoldUntilRenderEnds();
    virtual void PhysicsSetRotation(float pitch, float yaw, float roll, float strength = 0.5f);
    virtual void PhysicsSetPosition(float x, float y, float z, float strength = 0.5f);
    virtual void AddPointForce(const Vec3& force, const Vec3& point, bool global = true);
    virtual void AddPointForce(float fx, float fy, float fz, float px, float py, float pz, bool global = true);
    virtual void SetNavigationMode(bool mode, bool recursive = false);
    virtual bool GetNavigationMode();
    virtual void SetShape(Shape* shape, const Mat4& offset);
    virtual void SetShape(Shape* shape);
    virtual Shape* GetShape();
    virtual void SetShadowMode(int mode);
    virtual int GetShadowMode();
    virtual void DrawShadow();

    // Non-virtual operations.
    float GetDistanceToEntity(Entity* other);
    Entity* FindChild(const std::string& name);
    std::string GetKeyValue(const std::string& key, const std::string& defaultvalue = "");
    void SetKeyValue(const std::string& key, const std::string& value);
    void ClearKeys();
    // The turn rate (degrees per unit of time) that takes q0 to q1 in time.
    static Vec3 CalcAverageOmega(Quat q0, Quat q1, double time);

    // The first part of the destruction, run while the entity is still whole (every class's
    // part alive): it leaves the World's call lists and its script's "Delete" runs. Every
    // destruction runs it once, before the most-derived destructor when it goes through
    // Release, Delete, ReleaseChildren or World::Clear, else from ~Entity.
    void BeginDestruction();
    // The part of the destruction that may run scripts besides "Delete", run once the entity
    // is sure to die and before any class destructor: its children leave it and it gives back
    // their first references (their "Delete" functions meet a whole entity), then its prefab.
    void ReleaseBeforeDestructors();
    // Gives back the first reference (above) on behalf of one of its owners: true when it was
    // still counted, and the caller then releases it; false when another owner gave it back.
    bool TakeFirstReference();

protected:
    // Calls every native hook of the id with the entity as its one argument.
    void CallHooks(int id);

private:
    static inline unsigned long long made = 0;
    // Concern helpers, defined beside the concern they serve.
    void LeaveWorldUpdateLists();                                // Entity.cpp: destructor step 6
    void JoinWorldUpdateLists();                                 // Entity.cpp: an entity whose "Delete" kept it alive
    void DetachJoints();                                         // EntityPhysics.cpp: destructor step 11
    void ReleaseController();                                    // EntityPhysics.cpp: destructor step 4
    void LeaveCharacterMode();                                   // EntityPhysics.cpp: SetPhysicsMode from mode 2
    void InterpolateCharacter(float t);                          // EntityPhysics.cpp: InterpolateMatrix in mode 2
    void StopFollowers();                                        // EntityPhysics.cpp: destructor step 8
    void ControllerSetPosition(const Vec3& position);            // EntityPhysics.cpp
    void MergeShapeAABB();                                       // EntityPhysics.cpp: the body's shape box into aabb
    static float HalfDiagonal(const Vec3& size, const Mat4& m);  // EntityBounds.cpp
    void ReleaseComponent();                                     // EntityScript.cpp
    int ReleaseLast();                                           // Entity.cpp: the last Release
    void BeginRelease();                                         // Entity.cpp: a level of ReleaseLast
    void ReleasePrefab();                                        // Entity.cpp
    // Entity.cpp: the first child leaves; answers it when this entity is to release it.
    Entity* LetChildGo();
    // EntityTransform.cpp: SetParent's leaving of the old parent.
    void DetachFromParent(bool global);
    // EntityTransform.cpp: SetParent; without count, the new parent and those above it do not
    // take the entity's renderable and light counts (CopyKids adds them up once it is done).
    void JoinParent(Entity* newparent, bool global, bool count);
    // EntityTransform.cpp: SetParent(nullptr, true), the children's matrices kept as they are.
    void LeaveParent();
    void ReleaseSounds();           // EntityServices.cpp: destructor step 5
    void DeleteOcclusionQueries();  // Occlusion.cpp: they leave their cameras
};

// Reads an int32 class id and the entity record that follows; null (with an "Error: "
// line) for a class id it does not know.
Entity* ReadEntity(Stream* stream);

}  // namespace Corvantis
