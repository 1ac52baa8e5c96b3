// The seams the scene fills for the layers below it (scene/SceneSeams.h).
#include "scene/SceneSeams.h"

#include <algorithm>

#include "core/Source.h"
#include "graphics/Context.h"
#include "graphics/OcclusionQuery.h"
#include "scene/Camera.h"
#include "scene/Entity.h"
#include "scene/OctreeNode.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// The statistics of the current world's last frame, for Context's script members; false
// without a world.
bool CurrentWorldStats(Context::SceneStats& stats) {
    World* world = World::GetCurrent();
    if (!world) return false;
    stats = {world->polygons, world->batches, world->drawcalls, world->rendertime, world->updatetime};
    return true;
}

// A dying occlusion query leaves its owner's map, the camera's list and the camera's queue.
void UnlinkQuery(OcclusionQuery* query) {
    Camera* camera = query->camera;
    if (query->ownerentity) query->ownerentity->occlusionqueries.erase(camera);
    if (query->ownernode) query->ownernode->occlusionqueries.erase(camera);
    camera->occlusionqueries.remove(query);
    auto& queue = camera->occlusionqueue;
    queue.erase(std::remove(queue.begin(), queue.end(), query), queue.end());
}

// A source an entity emitted leaves the entity's list when the sound driver releases it.
void RemoveEmittedSource(Entity* entity, Source* source) { entity->sounds.remove(source); }

}  // namespace

void InstallSceneSeams() {
    Context::scenestats = &CurrentWorldStats;
    OcclusionQuery::unlinker = &UnlinkQuery;
    Source::RemoveFromEmitter = &RemoveEmittedSource;
}

}  // namespace Corvantis
