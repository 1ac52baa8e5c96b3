#include "navigation/NavMesh.h"

#include <algorithm>

namespace Corvantis {

void NavTile::Invalidate()
{
    if (dirty) return;
    dirty = true;
    if (navmesh) navmesh->dirtytiles.push_back(this);
}

NavMesh::~NavMesh()
{
    for (auto& row : tiles)
        for (NavTile*& tile : row) {
            delete tile;
            tile = nullptr;
        }
}

NavMesh* NavMesh::Create(World* world, float sizex, float sizey, float sizez, float centerx, float centery,
                         float centerz, float agentradius, float agentheight, float maxclimb)
{
    NavMesh* mesh = new NavMesh;
    mesh->world = world;
    mesh->agentradius = agentradius;
    mesh->agentheight = agentheight;
    mesh->maxclimb = maxclimb;
    mesh->aabb = AABB(centerx - sizex * 0.5f, centery - sizey * 0.5f, centerz - sizez * 0.5f,
                      centerx + sizex * 0.5f, centery + sizey * 0.5f, centerz + sizez * 0.5f);
    const float w = sizex / TileCount, d = sizez / TileCount;
    for (int i = 0; i < TileCount; ++i)
        for (int j = 0; j < TileCount; ++j) {
            NavTile* tile = new NavTile;
            tile->navmesh = mesh;
            tile->x = i;
            tile->z = j;
            float x0 = mesh->aabb.min.x + i * w, z0 = mesh->aabb.min.z + j * d;
            tile->aabb = AABB(x0, mesh->aabb.min.y, z0, x0 + w, mesh->aabb.max.y, z0 + d);
            mesh->tiles[i][j] = tile;
        }
    return mesh;
}

void NavMesh::Invalidate(const AABB& box)
{
    AABB grown(box.min.x - 2 * agentradius, box.min.y, box.min.z - 2 * agentradius, box.max.x + 2 * agentradius,
               box.max.y, box.max.z + 2 * agentradius);
    for (auto& row : tiles)
        for (NavTile* tile : row)
            if (!tile->empty && tile->aabb.IntersectsAABB(grown)) tile->Invalidate();
}

void NavMesh::Update()
{
    // No tile geometry is built yet: a queued tile is taken off the queue as if its build
    // had finished at once.
    if (dirtytiles.empty()) return;
    NavTile* tile = dirtytiles.front();
    dirtytiles.pop_front();
    tile->dirty = false;
}

bool NavMesh::IsReady()
{
    for (auto& row : tiles)
        for (NavTile* tile : row)
            if (tile->thread) return false;
    return true;
}

}  // namespace Corvantis
