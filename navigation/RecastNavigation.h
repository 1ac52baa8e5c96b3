#pragma once
// The navigation back end on Recast and Detour: what the scene asks of a World's mesh, its
// tiles and its crowd agents (scene/Navigation.h), answered by NavMesh, NavTile and Agent.
#include "scene/Navigation.h"

namespace Corvantis {

class RecastNavigation : public Navigation {
public:
    NavMesh* CreateMesh(World* world) override;
    void DeleteMesh(NavMesh* mesh) override;
    void Invalidate(NavMesh* mesh, const AABB& box) override;
    void InvalidateTile(NavTile* tile) override;
    void UpdateAgents(NavMesh* mesh, float timestep) override;
    void UpdateTiles(NavMesh* mesh) override;
    bool IsBuilding(NavMesh* mesh) override;
    void ForEachDebugSurface(NavMesh* mesh, void (*callback)(Surface* surface, void* extra), void* extra) override;

    Agent* CreateAgent(NavMesh* mesh, const Vec3& position) override;
    void DeleteAgent(Agent* agent) override;
    Vec3 AgentPosition(Agent* agent) override;
    bool AgentOnMesh(Agent* agent) override;
    void PlaceAgent(Agent* agent, const Vec3& position) override;
    bool MoveAgent(Agent* agent, const Vec3& target) override;
    bool AgentHasTarget(Agent* agent) override;
    void StopAgent(Agent* agent) override;
    void SetAgentSpeed(Agent* agent, float speed, float acceleration) override;

    // Installs this back end as the scene's navigation.
    static void Register();
};

}  // namespace Corvantis
