// Crowd agents and found paths.
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>

#include "graphics/Surface.h"
#include "navigation/NavMesh.h"

namespace Corvantis {

Agent::Agent(NavMesh* mesh, const Vec3& where) : navmesh(mesh), params(new dtCrowdAgentParams{}) {
    dtCrowdAgentParams& p = *params;
    p.radius = mesh->agentradius;
    p.height = mesh->agentheight;
    p.maxAcceleration = 8;
    p.maxSpeed = 3.5f;
    p.collisionQueryRange = p.radius * 12;
    p.pathOptimizationRange = p.radius * 30;
    p.separationWeight = 1;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_SEPARATION;
    p.obstacleAvoidanceType = 0;
    p.userData = nullptr;
    const float pos[3] = {where.x, where.y, where.z};
    index = mesh->crowd->addAgent(pos, params);
    mesh->agents.push_front(this);
    link = mesh->agents.begin();
}

Agent::~Agent() {
    if (navmesh) {
        if (index != -1) navmesh->crowd->removeAgent(index);
        navmesh->agents.erase(link);
        navmesh = nullptr;
    }
    delete params;
}

void Agent::Stop() {
    GoToPoint(position.x, position.y, position.z);
    moving = 0;
}

void Agent::SetPosition(float x, float y, float z) {
    if (x == position.x && y == position.y && z == position.z) return;
    if (navmesh) {
        if (index != -1) navmesh->crowd->removeAgent(index);
        const float pos[3] = {x, y, z};
        index = navmesh->crowd->addAgent(pos, params);
        targetpoly = 0;
        if (moving) GoToPoint(target.x, target.y, target.z);
    }
    position = Vec3(x, y, z);
}

bool Agent::GoToPoint(float x, float y, float z) {
    moving = 0;
    // Without a crowd slot (the crowd was full when the agent was made) nothing would move
    // the agent: the request is refused.
    if (!navmesh || index == -1) return false;
    dtQueryFilter filter;
    filter.setIncludeFlags(1);
    filter.setExcludeFlags(0);
    const float extents[3] = {1.01f * navmesh->agentradius, 2.01f * navmesh->agentheight, 1.01f * navmesh->agentradius};
    const float pos[3] = {x, y, z};
    dtPolyRef ref = 0;
    float nearest[3];
    if (!dtStatusSucceed(navmesh->query->findNearestPoly(pos, extents, &filter, &ref, nearest)) || !ref) return false;
    targetpoly = ref;
    if (index != -1) navmesh->crowd->requestMoveTarget(index, ref, pos);
    target = Vec3(x, y, z);
    moving = 1;
    return true;
}

bool Agent::Rejoin() {
    if (!navmesh || index == -1) return false;
    dtCrowd* crowd = navmesh->crowd;
    const dtCrowdAgent* member = crowd->getAgent(index);
    if (!member || !member->active || member->state != DT_CROWDAGENT_STATE_INVALID) return false;
    // The crowd's own placement test: what it finds here, addAgent finds too.
    const float place[3] = {member->npos[0], member->npos[1], member->npos[2]};
    dtPolyRef ref = 0;
    float nearest[3];
    if (dtStatusFailed(navmesh->query->findNearestPoly(place, crowd->getQueryHalfExtents(),
                                                       crowd->getFilter(params->queryFilterType), &ref, nearest)) ||
        !ref)
        return false;
    crowd->removeAgent(index);
    index = crowd->addAgent(place, params);
    targetpoly = 0;
    if (moving) GoToPoint(target.x, target.y, target.z);
    return true;
}

bool Agent::OnMesh() const {
    if (!navmesh || index == -1) return false;
    const dtCrowdAgent* member = navmesh->crowd->getAgent(index);
    return member && member->active && member->state != DT_CROWDAGENT_STATE_INVALID;
}

void Agent::SetSpeed(float speed, float acceleration) {
    params->maxSpeed = speed;
    params->maxAcceleration = acceleration;
    params->updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
    if (navmesh && index != -1) navmesh->crowd->updateAgentParameters(index, params);
}

NavPath::~NavPath() {
    delete surface;
    surface = nullptr;
    if (navmesh) {
        navmesh->paths.erase(link);
        navmesh = nullptr;
    }
}

}  // namespace Corvantis
