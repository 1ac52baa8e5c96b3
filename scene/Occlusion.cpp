// Occlusion culling of entities and octree nodes: one query per camera and owner, made on
// first need by the graphics driver, listed by the camera. A query that dies (with its owner
// or its camera) leaves its owner's map, the camera's list and the camera's queue.
#include <algorithm>

#include "core/GraphicsDriver.h"
#include "graphics/OcclusionQuery.h"
#include "scene/Camera.h"
#include "scene/Entity.h"
#include "scene/OctreeNode.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// A new query of the driver for the camera, listed by the camera; null when the driver
// makes none.
OcclusionQuery* MakeQuery(GraphicsDriver* driver, Camera* camera) {
    if (!driver || !camera) return nullptr;
    OcclusionQuery* query = driver->CreateOcclusionQuery();
    if (!query) return nullptr;
    query->camera = camera;
    camera->occlusionqueries.push_front(query);
    return query;
}

// Deletes every query of a map (each leaves the map as it goes).
void DeleteQueries(std::map<Camera*, OcclusionQuery*>& queries) {
    while (!queries.empty()) {
        OcclusionQuery* query = queries.begin()->second;
        queries.erase(queries.begin());
        query->ownerentity = nullptr;
        query->ownernode = nullptr;
        delete query;
    }
}

// Queues the query for this render's occlusion pass over the box when it is idle.
void QueueWhenIdle(OcclusionQuery* query, Camera* camera, const AABB& box) {
    int status = query->GetStatus();
    if (status == OcclusionQuery::NeverRun || status == OcclusionQuery::Available) {
        camera->occlusionqueue.push_back(query);
        query->box = box;
    }
}

int Frame(Camera* camera) { return camera->world ? camera->world->frame : 0; }

}  // namespace

OcclusionQuery* Entity::GetOcclusionQuery(Camera* camera) {
    auto found = occlusionqueries.find(camera);
    if (found != occlusionqueries.end()) return found->second;
    if (!Driver::IsLive(occlusiondriver)) return nullptr;
    OcclusionQuery* query = MakeQuery(occlusiondriver, camera);
    if (!query) return nullptr;
    query->ownerentity = this;
    occlusionqueries[camera] = query;
    return query;
}

bool Entity::TestOcclusion(Camera* camera) {
    if (!occlusioncullingmode) return false;
    OcclusionQuery* query = GetOcclusionQuery(camera);
    if (!query) return false;
    // Reset when not used in the previous frame (compared unsigned: a query never used, at
    // -1, is not reset).
    int frame = Frame(camera);
    if (static_cast<unsigned>(query->lastframe) < static_cast<unsigned>(frame - 1)) query->Reset();
    query->lastframe = frame;
    if (recursiveaabb.IntersectsPoint(camera->GetPosition(true), 0)) {
        query->Reset();
        return false;
    }
    QueueWhenIdle(query, camera, recursiveaabb);
    // Fewer than 5 samples passed: occluded.
    return query->GetResult() < 5;
}

void Entity::DeleteOcclusionQueries() { DeleteQueries(occlusionqueries); }

OcclusionQuery* OctreeNode::GetCell(Camera* camera) {
    auto found = occlusionqueries.find(camera);
    if (found != occlusionqueries.end()) return found->second;
    if (!Driver::IsLive(graphicsdriver)) return nullptr;
    OcclusionQuery* query = MakeQuery(graphicsdriver, camera);
    if (!query) return nullptr;
    query->ownernode = this;
    occlusionqueries[camera] = query;
    return query;
}

bool OctreeNode::OcclusionSkips(OctreeNode* child, Camera* camera, const Vec3& eye, int frame) {
    OcclusionQuery* query = child->GetCell(camera);
    if (!query) return false;
    if (query->lastframe < frame - 1) query->Reset();
    query->lastframe = frame;
    if (child->aabb.IntersectsPoint(eye, 0)) {
        query->Reset();
        return false;
    }
    QueueWhenIdle(query, camera, child->aabb);
    return query->GetResult() < 1;
}

void OctreeNode::DeleteOcclusionQueries() { DeleteQueries(occlusionqueries); }

void Camera::DeleteOcclusionQueries() {
    while (!occlusionqueries.empty()) delete occlusionqueries.front();
    occlusionqueue.clear();
}

}  // namespace Corvantis
