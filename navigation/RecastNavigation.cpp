/*
 * Forwards the scene's navigation requests to the mesh, tile or agent they concern, and holds no
 * state of its own. Most calls are a single delegation; IsBuilding and ForEachDebugSurface walk
 * the mesh's tile lists themselves. Register must run before the scene can reach this back end.
 */
#include "navigation/RecastNavigation.h"

#include <algorithm>

#include "navigation/NavMesh.h"

namespace Corvantis {

// Every World's mesh covers 1024 units on each axis around the centre, for agents of
// radius 0.5, height 1.8 and climb 0.5.
NavMesh* RecastNavigation::CreateMesh(World* world) {
    return NavMesh::Create(world, 1024, 1024, 1024, 0, 0, 0, 0.5f, 1.8f, 0.5f);
}

void RecastNavigation::DeleteMesh(NavMesh* mesh) { delete mesh; }

void RecastNavigation::Invalidate(NavMesh* mesh, const AABB& box) { mesh->Invalidate(box); }

void RecastNavigation::InvalidateTile(NavTile* tile) { tile->Invalidate(); }

void RecastNavigation::UpdateAgents(NavMesh* mesh, float timestep) { mesh->UpdateAgents(timestep); }

void RecastNavigation::UpdateTiles(NavMesh* mesh) { mesh->Update(); }

// A tile invalidated during its build is on the dirty list again: the building list holds
// every tile whose thread exists.
bool RecastNavigation::IsBuilding(NavMesh* mesh) {
    // A tile that is only waiting on the dirty list does not count as building.
    return std::any_of(mesh->buildingtiles.begin(), mesh->buildingtiles.end(),
                       [](NavTile* tile) { return tile->thread != nullptr; });
}

void RecastNavigation::ForEachDebugSurface(NavMesh* mesh, void (*callback)(Surface*, void*), void* extra) {
    // The cap keeps both indexes below TileCount even when the mesh has more tiles per side.
    const int count = std::min(mesh->tilespersize, static_cast<int>(NavMesh::TileCount));
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            NavTile* tile = mesh->tiles[i][j];
            if (!tile) continue;
            // The callback borrows each surface. It must not commit or clear the tile, since that
            // would empty the list being walked.
            for (Surface* surface : tile->DebugSurfaces()) callback(surface, extra);
        }
    }
}

// The caller owns the agent and gives it back through DeleteAgent.
Agent* RecastNavigation::CreateAgent(NavMesh* mesh, const Vec3& position) { return new Agent(mesh, position); }

void RecastNavigation::DeleteAgent(Agent* agent) { delete agent; }

Vec3 RecastNavigation::AgentPosition(Agent* agent) { return agent->position; }

bool RecastNavigation::AgentOnMesh(Agent* agent) { return agent->OnMesh(); }

void RecastNavigation::PlaceAgent(Agent* agent, const Vec3& p) { agent->SetPosition(p.x, p.y, p.z); }

// Returns GoToPoint's answer, so a caller can tell whether the request was accepted.
bool RecastNavigation::MoveAgent(Agent* agent, const Vec3& p) { return agent->GoToPoint(p.x, p.y, p.z); }

bool RecastNavigation::AgentHasTarget(Agent* agent) { return agent->moving != 0; }

void RecastNavigation::StopAgent(Agent* agent) { agent->Stop(); }

void RecastNavigation::SetAgentSpeed(Agent* agent, float speed, float acceleration) {
    agent->SetSpeed(speed, acceleration);
}

void RecastNavigation::Register() {
    // Navigation receives a pointer, so the object has to outlive this call. The static is built
    // on the first call, and later calls install the same one again.
    static RecastNavigation navigation;
    Navigation::Set(&navigation);
}

}  // namespace Corvantis
