// The seams the scene fills for the layers below it (scene/SceneSeams.h).
#include "scene/SceneSeams.h"

#include <algorithm>

#include "core/Source.h"
#include "core/Transform.h"
#include "graphics/Batch.h"
#include "graphics/Context.h"
#include "graphics/OcclusionQuery.h"
#include "graphics/Surface.h"
#include "scene/Bone.h"
#include "scene/Camera.h"
#include "scene/Entity.h"
#include "scene/OctreeNode.h"
#include "scene/PickInfo.h"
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

// The entity forms of Transform read global matrices from here.
Mat4 EntityMatrix(Entity* entity) { return entity->mat; }

// A batch's first instance of a render puts the batch on the rendering camera's list.
void ListBatch(Camera* camera, Batch* batch) { camera->batches.push_back(batch); }

// A dying surface leaves the pick records that name it.
void ForgetSurface(Surface* surface) { PickInfo::Forget(surface); }

// What skinning reads of a skeleton root: the root's matrix and each bone's global and
// inverse bind matrix.
void DescribeSkeleton(Entity* model, Surface::Skeleton& skeleton) {
    if (!model) return;
    skeleton.matrix = model->mat;
    skeleton.bones.resize(model->bones.size());
    for (size_t b = 0; b < model->bones.size(); ++b) {
        Bone* bone = model->bones[b];
        if (!bone) continue;
        skeleton.bones[b].exists = true;
        skeleton.bones[b].global = bone->mat;
        skeleton.bones[b].inversebind = bone->bonematrix;
    }
}

}  // namespace

void InstallSceneSeams() {
    Context::scenestats = &CurrentWorldStats;
    OcclusionQuery::unlinker = &UnlinkQuery;
    Source::RemoveFromEmitter = &RemoveEmittedSource;
    Transform::SetEntityMatrix(&EntityMatrix);
    Batch::SetCameraList(&ListBatch);
    Surface::SetDestroyFunction(&ForgetSurface);
    Surface::SetSkeletonFunction(&DescribeSkeleton);
}

}  // namespace Corvantis
