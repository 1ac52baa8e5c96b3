#pragma once
// The navigation mesh of a World: a square grid of 32 x 32 tiles over a fixed 1024-unit
// region, built tile by tile with Recast on worker threads and queried with Detour. The
// mesh queues the tiles that changed geometry touches, starts at most one tile build and
// collects at most one finished build per Update, and commits finished tiles into its
// Detour mesh on the main thread. It also owns the path query (FindPath) and a crowd of
// at most 64 agents.
//
// Threads: NavTile::Build runs on the tile's own Thread and touches only the tile's Recast
// objects, its geometry list and the queued surfaces' vertex memory (read only). The main
// thread looks at a building tile only through Thread::GetState; it never prepares, clears
// or commits a tile while its thread exists. Nothing is locked.
//
// The Recast and Detour types appear here only as incomplete types: their headers stay in
// the navigation sources.
//
// NavMeshDebugger.h holds the DebugUtils drawer that turns a committed tile's polygons into
// surfaces. The scene reaches this only through scene/Navigation.h, answered by
// navigation/RecastNavigation (installed by RegisterDefaultBackends): Invalidate (changed
// entities, World::UpdateNavigation, destructors), the agents of character controllers, the
// debug surfaces; before each fixed physics step World::StepPhysics runs UpdateAgents and
// Update. A tile's geometry is the surface of each navigating entity's body shape, referenced
// on the main thread when it is queued. Commits, debug drawing, queries and the crowd stay on
// the main thread. -DCORVANTIS_TSAN=ON builds everything under ThreadSanitizer for the
// tile-thread tests (README).
//
// Agents. An agent the crowd placed where no polygon lay (made before the tile under it was
// committed, or left when its tile emptied) is never moved by the crowd, whatever it is asked:
// UpdateAgents first lets each such agent rejoin the crowd at its place once a polygon lies
// there (Agent::Rejoin, asking for its target again). A walking character whose agent is such a
// one (made in the air, too far above the floor for the crowd to place it) moves it along with
// itself each step (Navigation::AgentOnMesh, then PlaceAgent) and falls as an untold character
// does, until the agent lands by a polygon and the crowd moves it. An agent made while the
// crowd's 64 slots are taken has none (index -1), and its GoToPoint answers false: the
// controller's walk is refused and the controller drops the agent, and asked again it makes a
// new one, which takes a slot freed meanwhile (a slot is freed only when its agent is deleted:
// the character released, cleared with its World, or come to rest after a Stop; a character
// that arrived keeps its slot until it is stopped, and one without a mass, which never comes to
// rest, keeps it while it has none). A walk whose target polygon went and for which no
// polygon lies near the target any more (Agent::KeepTarget asking again fails, or, for an agent
// off the mesh, the target's polygon is no longer valid) clears the agent's `moving`; the
// controller, seeing that (Navigation::AgentHasTarget), stops navigating, so the next
// GoToPoint to that point asks the mesh again instead of answering true. Within its last two
// radii of its target an agent walks without the crowd's separation (KeepTarget turns the flag
// off and on), else two agents whose targets lie a few metres apart stand short of them.
#include <list>
#include <vector>

#include "core/AABB.h"
#include "core/Mat4.h"
#include "core/Object.h"
#include "core/Vec3.h"

class rcContext;
struct rcConfig;
struct rcHeightfield;
struct rcCompactHeightfield;
struct rcContourSet;
struct rcPolyMesh;
struct rcPolyMeshDetail;
class dtNavMesh;
class dtNavMeshQuery;
class dtCrowd;
struct dtCrowdAgentParams;

namespace Corvantis {

class Agent;
class NavMesh;
class NavMeshDebugger;
class NavPath;
class Entity;
class Surface;
class Thread;
class World;

// One surface queued for a tile build, placed by the owning entity's global matrix at the
// time it was queued. The collector's reference on the surface is released by the tile.
class NavGeom {
public:
    Surface* surface = nullptr;
    Mat4 matrix;

    NavGeom(Surface* surface, const Mat4& matrix) : surface(surface), matrix(matrix) {}
    virtual ~NavGeom() = default;
};

class NavTile : public Object {
public:
    int x = 0, z = 0;  // place in the grid
    AABB aabb;         // the tile's square, the mesh's whole height
    rcHeightfield* heightfield = nullptr;
    rcConfig* config = nullptr;    // owned: the mesh's configuration with this tile's bounds
    rcContext* context = nullptr;  // owned: builds running at once share no context
    rcCompactHeightfield* compactheightfield = nullptr;
    rcContourSet* contourset = nullptr;
    rcPolyMesh* polymesh = nullptr;
    rcPolyMeshDetail* detailmesh = nullptr;
    NavMesh* navmesh = nullptr;  // the owner
    NavMeshDebugger* debugger = nullptr;
    unsigned char* tiledata = nullptr;  // the Detour tile of the last build, until committed
    int tiledatasize = 0;
    Thread* thread = nullptr;     // the running build, null otherwise
    int dirty = 0;                // from Invalidate until the build starts
    unsigned int tileref = 0;     // the tile's tile in the Detour mesh, 0 for none
    std::list<NavGeom> geometry;  // queued for the next build, newest first
    unsigned char queued = 0;     // on the mesh's dirty list

    NavTile();
    ~NavTile() override;
    std::string GetClassName() override { return "NavTile"; }

    // Queues the tile once at the end of its mesh's dirty list.
    virtual void Invalidate();
    // Main thread, after the build: runs the committed hooks, drops the queued geometry and
    // swaps the built tile into the Detour mesh (or just removes the old one).
    virtual bool Commit();
    virtual void ClearBuildData();
    // A new tile with the same place, bounds, debug colour and mesh.
    virtual NavTile* Copy();
    // The surfaces the last committed build drew its polygon mesh into, in drawing order
    // (what a camera in navigation debug mode draws).
    const std::vector<Surface*>& DebugSurfaces() const;
    // Main thread: fresh Recast objects for the next build; false when one cannot be made.
    virtual bool PrepareBuild();
    // Worker thread: rasterises the surface's triangles that come near the tile.
    virtual void RasterizeSurface(Surface* surface, const Mat4& matrix);
    // Worker thread: the Recast chain up to the Detour tile data.
    virtual bool Build();

    // The worker's entry: Build on the tile.
    static int BuildThreadEntry(void* tile);
};

class NavMesh : public Object {
public:
    static constexpr int TileCount = 32;      // tiles per side
    static constexpr int CellsPerTile = 128;  // cells per tile side
    static constexpr int MaxAgents = 64;
    static constexpr int WalkableArea = 63;

    std::list<Agent*> agents;  // newest first
    float maxslope = 45.0f;
    float agentheight = 0.0f;
    float maxclimb = 0.0f;
    AABB aabb;
    float agentradius = 0.0f;
    rcContext* context = nullptr;  // owned
    rcConfig* config = nullptr;    // owned: shared by every tile build
    NavTile* tiles[TileCount][TileCount] = {};
    int tilespersize = TileCount;
    int cellspertile = CellsPerTile;
    World* world = nullptr;  // the owner, no reference
    dtNavMesh* navmesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    float cellsize = 0.25f;
    std::list<NavPath*> paths;  // newest first
    dtCrowd* crowd = nullptr;
    std::list<NavTile*> dirtytiles;     // waiting for a build, oldest first
    std::list<NavTile*> buildingtiles;  // builds started, in start order
    unsigned int commits = 0;           // tiles committed so far: the mesh's changes

    ~NavMesh() override;
    std::string GetClassName() override { return "NavMesh"; }

    // The tile scheduler: starts at most one tile build and collects at most one finished
    // build.
    virtual void Update();
    // The crowd step, after each agent stranded off the mesh rejoined where it can; each
    // agent with a crowd slot takes its new position.
    virtual void UpdateAgents(float timestep);
    // Grows the box by twice the agent radius in x and z and queues every tile it meets
    // that is not dirty already.
    virtual void Invalidate(const AABB& box);
    virtual bool IsValid() { return true; }
    // The corners of a complete path, one unit above the mesh, or null. The caller owns it.
    virtual NavPath* FindPath(const Vec3& start, const Vec3& end);

    // The scene query callback of a tile's geometry collection (extra is the tile).
    static void CollectTileGeometry(Entity* entity, Object* tile);

    // The mesh is always 1024 units on each axis around the centre; the sizes are not used.
    static NavMesh* Create(World* world, float sizex, float sizey, float sizez, float centerx, float centery,
                           float centerz, float agentradius, float agentheight, float maxclimb);
};

// One member of a mesh's crowd. Character controllers own one each.
class Agent {
public:
    NavMesh* navmesh = nullptr;  // null once unlinked
    int index = -1;              // the crowd slot, -1 for none
    Vec3 position;
    std::list<Agent*>::iterator link;
    unsigned int targetpoly = 0;
    dtCrowdAgentParams* params = nullptr;  // owned
    Vec3 target;
    unsigned char moving = 0;
    unsigned char settled = 0;  // the partial path to the target was looked at
    unsigned int asked = 0;     // the mesh's commits when the target was asked for

    Agent(NavMesh* mesh, const Vec3& position);
    virtual ~Agent();
    // Asks the crowd to hold the agent's place; clears moving.
    virtual void Stop();
    // A teleport: a fresh crowd slot at the place, the target requested again when moving.
    virtual void SetPosition(float x, float y, float z);
    // False when no polygon lies near the point, or when the agent has no crowd slot.
    virtual bool GoToPoint(float x, float y, float z);
    // The crowd's speed and acceleration for the agent, with obstacle avoidance on.
    void SetSpeed(float speed, float acceleration);
    // The crowd never moves a member that it placed where no polygon lay (an agent made or
    // teleported before the tile under it was built, or left when its tile went), though
    // its move requests succeed. Once a polygon lies near its place, such an agent joins the
    // crowd again there and asks for its target again when moving; true when it did.
    bool Rejoin();
    // True while the agent has a crowd slot on a polygon: the crowd moves it.
    bool OnMesh() const;
    // After a crowd step, for a moving agent: asks again for a target the crowd dropped (its
    // tile was rebuilt and the crowd's own small search found no polygon there), and when no
    // polygon lies near it any more the walk ends there (moving clears); ends a path
    // that cannot reach its target polygon at the nearest point it can reach, and asks for the
    // target again once the mesh changed.
    void KeepTarget();
};

// A path found by NavMesh::FindPath: its corners and a line surface for drawing it.
class NavPath {
public:
    NavMesh* navmesh = nullptr;  // null once the mesh is gone
    Surface* surface = nullptr;  // owned, null without a graphics driver
    std::vector<Vec3> points;
    std::list<NavPath*>::iterator link;

    virtual ~NavPath();
};

}  // namespace Corvantis
