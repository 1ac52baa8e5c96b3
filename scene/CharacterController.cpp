#include "scene/CharacterController.h"

#include "core/Math.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/Time.h"
#include "scene/Body.h"
#include "scene/Entity.h"
#include "scene/Navigation.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

Vec3 Translation(const Mat4& m) { return Vec3(m.t.x, m.t.y, m.t.z); }

// The navigation hand-off: the controller's agent in its World's crowd, through the
// navigation back end that made the World's mesh.
Agent* MakeAgent(NavMesh* mesh, const Vec3& p) {
    Navigation* n = Navigation::Get();
    return n ? n->CreateAgent(mesh, p) : nullptr;
}
void DeleteAgent(Agent* a) {
    if (a) Navigation::Get()->DeleteAgent(a);
}
Vec3 PositionOf(Agent* a) { return Navigation::Get()->AgentPosition(a); }
bool OnMesh(Agent* a) { return Navigation::Get()->AgentOnMesh(a); }
void PlaceAgent(Agent* a, const Vec3& p) { Navigation::Get()->PlaceAgent(a, p); }
bool RequestMove(Agent* a, const Vec3& p) { return Navigation::Get()->MoveAgent(a, p); }
bool HasTarget(Agent* a) { return Navigation::Get()->AgentHasTarget(a); }
void HoldAgent(Agent* a) { Navigation::Get()->StopAgent(a); }
void SetAgentSpeed(Agent* a, float speed, float acceleration) {
    Navigation::Get()->SetAgentSpeed(a, speed, acceleration);
}

}  // namespace

CharacterController* CharacterController::Create(Entity* entity, float radius, float height, float stepheight,
                                                 float maxslope, float crouchheight) {
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    if (!driver || !entity) return nullptr;
    CharacterController* c =
        driver->CreateCharacterController(entity, radius, height, stepheight, maxslope, crouchheight);
    if (!c) return nullptr;
    c->entity = entity;
    entity->UpdateOctreeNode(false);
    entity->SetCollisionType(PhysicsDriver::Character);
    const Mat4& m = entity->mat;
    c->angle = Math::ATan2(-m.k.z, m.k.x) - 90.0f;
    c->rotation = Quat(Vec3(0.0f, c->angle, 0.0f));
    c->prevrotation = c->rotation;
    Vec3 p = Translation(m);
    c->pose.SetTranslation(p);
    c->prevpose.SetTranslation(p);
    c->SetPosition(p.x, p.y, p.z);
    return c;
}

CharacterController::~CharacterController() {
    Stop();
    if (standingshape) standingshape->Release();
    if (crouchedshape) crouchedshape->Release();
    if (entityshape) entityshape->Release();
    standingshape = crouchedshape = cylinder = entityshape = nullptr;
    if (world) world->charactercontrollers.erase(worldlink);
    world = nullptr;
    DeleteAgent(agent);
    agent = nullptr;
    entity = nullptr;
}

void CharacterController::LinkToWorld(World* w) {
    if (!w) return;
    world = w;
    w->charactercontrollers.push_front(this);
    worldlink = w->charactercontrollers.begin();
}

void CharacterController::SetPosition(float x, float y, float z) {
    pose.SetTranslation(x, y, z);
    prevpose.SetTranslation(x, y, z);
    if (agent && entity) PlaceAgent(agent, Translation(entity->mat));
}

void CharacterController::SetEntityMatrix(const Mat4& matrix) {
    if (entity) entity->SetMatrix(matrix, true);
    if (agent) PlaceAgent(agent, Translation(matrix));
}

void CharacterController::SetRotation(float pitch, float yaw, float roll, bool global) {
    angle = yaw;
    if (entity) entity->SetRotation(pitch, yaw, roll, global);
}

void CharacterController::Interpolate(float) {
    if (!entity) return;
    Mat4 m;
    m.SetTransform(entity->GetPosition(true), entity->GetQuaternion(true), entity->mat.GetScale());
    Body* body = entity->body;
    Agent* a = DetachAgent();
    CharacterController* self = entity->charactercontroller;
    entity->body = nullptr;
    entity->charactercontroller = nullptr;
    entity->SetMatrix(m, true);
    entity->body = body;
    entity->charactercontroller = self;
    RestoreAgent(a);
}

void CharacterController::SetInput(float a, float move, float strafe, float jump, bool crouch, float accel,
                                   float decel) {
    float offset = entity ? entity->GetCharacterControllerAngle() : 0.0f;
    if (idle && (Math::Abs(move) > 0.01f || Math::Abs(strafe) > 0.01f || Math::Abs(jump) > 0.01f ||
                 Math::Abs(a + offset - angle) > 0.05f))
        AddAgent();
    acceleration = accel;
    deceleration = decel;
    angle = a + offset;
    input.x = strafe;
    input.z = move;
    input.y = Math::Max(input.y, jump);
    crouched = crouch;
}

void CharacterController::RemoveAgent() {
    idle = true;
    DeleteAgent(agent);
    agent = nullptr;
}

// A controller whose entity is in no World gets no agent.
void CharacterController::AddAgent() {
    idle = false;
    if (agent || !entity || !entity->world || !entity->world->navmesh) return;
    agent = MakeAgent(entity->world->navmesh, Translation(entity->mat));
}

Vec3 CharacterController::AgentPosition() const { return agent ? PositionOf(agent) : Vec3(0.0f, 0.0f, 0.0f); }

bool CharacterController::AgentOnMesh() const { return agent && OnMesh(agent); }

Agent* CharacterController::DetachAgent() {
    Agent* a = agent;
    agent = nullptr;
    return a;
}

void CharacterController::AgentGoToPoint(const Vec3& point) {
    if (agent) RequestMove(agent, point);
}

// A new walk starts from a fresh agent at the character: the one kept while it stood made
// no walk may stand on no polygon (made before the tiles under it were built), and the crowd
// never moves such an agent.
bool CharacterController::GoToPoint(float x, float y, float z, float speed, float accel) {
    if (!navigating && agent) {
        DeleteAgent(agent);
        agent = nullptr;
    }
    AddAgent();
    if (agent) SetAgentSpeed(agent, speed, accel);
    navigating = agent && RequestMove(agent, Vec3(x, y, z));
    target = Vec3(x, y, z);
    if (followed) {
        followed->followers.remove(this);
        followed = nullptr;
    }
    if (!navigating) RemoveAgent();
    return navigating;
}

bool CharacterController::Follow(Entity* t, float speed, float accel) {
    if (!t) {
        Stop();
        return false;
    }
    if (t == followed) return false;
    if (followed) {
        followed->followers.remove(this);
        followed = nullptr;
    }
    acceleration = accel;
    if (!GoToPoint(t->GetPosition(true).x, t->GetPosition(true).y, t->GetPosition(true).z, speed, accel)) return false;
    followed = t;
    t->followers.push_back(this);
    return true;
}

void CharacterController::Stop() {
    if (followed) {
        followed->followers.remove(this);
        followed = nullptr;
    }
    navigating = false;
    if (agent) HoldAgent(agent);
}

void CharacterController::Update() {
    if (!navigating && !followed) return;
    if (!entity) return;
    // A walk whose target went from the mesh (its floor released or unmarked) has ended: the
    // character stops, and the next GoToPoint to that point asks the mesh again (false while
    // no polygon lies near it) instead of answering true for a walk that goes nowhere.
    if (navigating && agent && !HasTarget(agent)) {
        navigating = false;
        HoldAgent(agent);
        if (!followed) return;
    }
    Vec3 p = Translation(entity->mat);
    // An agent the crowd cannot move (made while the character was in the air, no polygon
    // near it) goes with the character until it stands by a polygon, and walks from there.
    if (agent && (AgentPosition().DistanceToPoint(p) > 1.0f || !OnMesh(agent))) PlaceAgent(agent, p);
    int now = Time::GetCurrent();
    if (followed && now - nextrepathtime > 1000) {
        nextrepathtime = now + static_cast<int>(Math::Random(-250.0f, 250.0f));
        Vec3 t = followed->GetPosition(true);
        if (t.DistanceToPoint(target) > 1.0f) {
            navigating = agent && RequestMove(agent, t);
            target = t;
        }
    }
}

}  // namespace Corvantis
