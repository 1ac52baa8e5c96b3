#pragma once
// What the scene asks of the navigation back end: a World's navigation mesh, the tiles an
// entity's geometry went into, and the crowd agents of character controllers. The scene
// holds these objects by pointer only (NavMesh, NavTile and Agent stay incomplete here) and
// reaches them through the installed Navigation; with none installed a World has no
// navigation mesh, and nothing asks for an agent or a tile.
#include "core/AABB.h"
#include "core/Vec3.h"

namespace Corvantis {

class Agent;
class NavMesh;
class NavTile;
class Surface;
class World;

class Navigation {
public:
    virtual ~Navigation() = default;

    // The World's mesh (null when it cannot be made); the World deletes it through DeleteMesh.
    virtual NavMesh* CreateMesh(World* world) = 0;
    virtual void DeleteMesh(NavMesh* mesh) = 0;
    // Queues the tiles the box meets for a rebuild.
    virtual void Invalidate(NavMesh* mesh, const AABB& box) = 0;
    // Queues one tile an entity's geometry went into.
    virtual void InvalidateTile(NavTile* tile) = 0;
    // The crowd's step of the given length.
    virtual void UpdateAgents(NavMesh* mesh, float timestep) = 0;
    // The tile scheduler: starts at most one build and collects at most one finished build.
    virtual void UpdateTiles(NavMesh* mesh) = 0;
    // True while a tile build's thread exists.
    virtual bool IsBuilding(NavMesh* mesh) = 0;
    // Each surface the committed tiles were drawn into, tile by tile, in drawing order.
    virtual void ForEachDebugSurface(NavMesh* mesh, void (*callback)(Surface* surface, void* extra), void* extra) = 0;

    // A crowd agent at the place; the caller owns it and deletes it through DeleteAgent.
    virtual Agent* CreateAgent(NavMesh* mesh, const Vec3& position) = 0;
    virtual void DeleteAgent(Agent* agent) = 0;
    virtual Vec3 AgentPosition(Agent* agent) = 0;
    // False while the agent stands where the crowd cannot move it: no polygon near its place
    // (a character in the air), or no crowd slot.
    virtual bool AgentOnMesh(Agent* agent) = 0;
    // A teleport.
    virtual void PlaceAgent(Agent* agent, const Vec3& position) = 0;
    // False when no polygon lies near the point, or when the agent has no place in the crowd
    // (it was full when the agent was made).
    virtual bool MoveAgent(Agent* agent, const Vec3& target) = 0;
    // True while the agent holds a target it was given: false once a walk has ended because
    // no polygon lies near its target any more (the mesh there went), and after StopAgent.
    virtual bool AgentHasTarget(Agent* agent) = 0;
    virtual void StopAgent(Agent* agent) = 0;
    virtual void SetAgentSpeed(Agent* agent, float speed, float acceleration) = 0;

    // The installed back end, null for none. The back end keeps the object for the process.
    static Navigation* Get();
    static void Set(Navigation* navigation);
};

}  // namespace Corvantis
