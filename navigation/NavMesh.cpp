#include "navigation/NavMesh.h"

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

NavMesh* NavMesh::Create(World* world, float, float, float, float centerx, float centery, float centerz,
                         float agentradius, float agentheight, float maxclimb)
{
    NavMesh* mesh = new NavMesh;
    mesh->world = world;
    mesh->agentradius = agentradius;
    mesh->agentheight = agentheight;
    mesh->maxclimb = maxclimb;
    const float half = 512.0f;
    mesh->aabb = AABB(centerx - half, centery - half, centerz - half, centerx + half, centery + half,
                      centerz + half);
    const float side = 2 * half / TileCount;
    for (int i = 0; i < TileCount; ++i)
        for (int j = 0; j < TileCount; ++j) {
            NavTile* tile = new NavTile;
            tile->navmesh = mesh;
            tile->x = i;
            tile->z = j;
            float x0 = mesh->aabb.min.x + i * side, z0 = mesh->aabb.min.z + j * side;
            tile->aabb = AABB(x0, mesh->aabb.min.y, z0, x0 + side, mesh->aabb.max.y, z0 + side);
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
    // No tile geometry is built yet: a queued tile leaves the queue as if its build had
    // finished at once.
    if (dirtytiles.empty()) return;
    NavTile* tile = dirtytiles.front();
    dirtytiles.pop_front();
    tile->dirty = false;
}

void NavMesh::UpdateAgents(float) {}

NavPath* NavMesh::FindPath(const Vec3&, const Vec3&) { return nullptr; }

}  // namespace Corvantis
