// Occlusion culling of entities and octree nodes: one query per camera, made on first need.
// The graphics driver makes no queries yet, so nothing is ever occluded.
#include "scene/Camera.h"
#include "scene/Entity.h"
#include "scene/OctreeNode.h"

namespace Corvantis {

OcclusionQuery* Entity::GetOcclusionQuery(Camera*) { return nullptr; }

bool Entity::TestOcclusion(Camera*) { return false; }

OcclusionQuery* OctreeNode::GetCell(Camera*) { return nullptr; }

bool OctreeNode::OcclusionSkips(OctreeNode*, Camera*, const Vec3&, int) { return false; }

void OctreeNode::DeleteOcclusionQueries() {}

}  // namespace Corvantis
