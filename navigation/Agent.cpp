// Crowd agents and found paths.
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>

#include <cmath>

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
    // The crowd's target is the polygon's point: what it walks to (the end of a path that
    // cannot reach the polygon goes as near to that point as the mesh does) and what it finds
    // again, within its own small box, when the target's tile is rebuilt.
    navmesh->crowd->requestMoveTarget(index, ref, nearest);
    target = Vec3(x, y, z);
    moving = 1;
    settled = 0;
    asked = navmesh->commits;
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

void Agent::KeepTarget() {
    dtCrowd* crowd = navmesh->crowd;
    const dtCrowdAgent* member = crowd->getAgent(index);
    if (member->state != DT_CROWDAGENT_STATE_WALKING) {
        // The crowd never looks at the target of an agent it does not move (one off the mesh):
        // a target whose polygon went is asked for here, and the walk ends when none lies near
        // it any more.
        if (targetpoly && !navmesh->navmesh->isValidPolyRef(targetpoly)) GoToPoint(target.x, target.y, target.z);
        return;
    }
    // Within its last slowing-down stretch an agent walks to its point: the crowd's separation
    // would otherwise hold two agents whose points lie a few metres apart short of them.
    {
        const float dx = member->targetPos[0] - member->npos[0], dz = member->targetPos[2] - member->npos[2];
        const bool near = dx * dx + dz * dz < 4 * params->radius * params->radius;
        const bool separating = (params->updateFlags & DT_CROWD_SEPARATION) != 0;
        if (near == separating && member->targetState == DT_CROWDAGENT_TARGET_VALID) {
            params->updateFlags ^= DT_CROWD_SEPARATION;
            crowd->updateAgentParameters(index, params);
        }
    }
    if (member->targetState == DT_CROWDAGENT_TARGET_NONE) {
        // Left alone, the crowd would keep the agent going at its last velocity.
        if (!GoToPoint(target.x, target.y, target.z)) crowd->resetMoveTarget(index);
        return;
    }
    // A path found on a mesh that has changed since may reach further now.
    if (settled) {
        if (asked != navmesh->commits) GoToPoint(target.x, target.y, target.z);
        return;
    }
    if (member->targetState != DT_CROWDAGENT_TARGET_VALID || !member->partial) return;
    if (asked != navmesh->commits) {
        GoToPoint(target.x, target.y, target.z);
        return;
    }
    // The path ends in the polygon whose entry lay nearest the target, which may be a
    // polygon's length round from the point of the mesh nearest it (a block's foot seen from
    // the far side). The polygons reachable from that end and touching the circle through it
    // hold the nearest point the agent can reach; unless the target's polygon is among them
    // (the search gave up on a long way round), the walk ends there and the crowd stops
    // asking every second for a path to a polygon it cannot reach.
    const dtPolyRef last = member->corridor.getLastPoly();
    const float* end = member->corridor.getTarget();
    const float goal[3] = {member->targetPos[0], member->targetPos[1], member->targetPos[2]};
    const float radius = std::hypot(end[0] - goal[0], end[2] - goal[2]) + 0.01f;
    if (radius > 12) return;
    constexpr int MaxPolys = 64;
    dtPolyRef polys[MaxPolys];
    int count = 0;
    const dtQueryFilter* filter = crowd->getFilter(params->queryFilterType);
    if (dtStatusFailed(navmesh->query->findPolysAroundCircle(last, goal, radius, filter, polys, nullptr, nullptr,
                                                             &count, MaxPolys)))
        count = 0;
    dtPolyRef best = last;
    float point[3] = {end[0], end[1], end[2]};
    float nearest = dtVdistSqr(point, goal);
    settled = 1;  // once: the crowd's path stands, or gives way to the nearest reachable point
    for (int i = 0; i < count; ++i) {
        if (polys[i] == member->targetRef) return;
        float p[3];
        if (dtStatusFailed(navmesh->query->closestPointOnPoly(polys[i], goal, p, nullptr))) continue;
        const float d = dtVdistSqr(p, goal);
        if (d < nearest) {
            nearest = d;
            best = polys[i];
            dtVcopy(point, p);
        }
    }
    targetpoly = best;
    crowd->requestMoveTarget(index, best, point);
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
