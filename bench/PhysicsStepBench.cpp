// Unit boxes falling onto a static floor (a grid 1.1 apart), through World::Update on the
// Bullet driver, against the same scene built directly on Bullet (same solver, gravity,
// margins, damping and sleep settings: the engine's sleeping speeds, raised for bodies that
// touch one another) in the same run: 1,000 and 10,000 boxes, as pivots with a box shape and
// as Model::Box() bodies, on a box floor and on a polygon-mesh floor (Shape::PolyMesh of 40 x 40
// squares of 1, two triangles each; on Bullet a btBvhTriangleMeshShape of the same triangles
// with the same internal-edge map and contact adjustment the engine's meshes get). Only the
// steps are counted, and only on the thread that runs them (a sound mixer beside it is left
// out). Prints instructions per step of both (user-space count; CPU time where the counter is
// unavailable; --callgrind counts through callgrind) and their ratio, the same with every box
// swept (both sides by the same rule) on either floor, then the cost of each dispatched record
// when every box has a "Collision" script function. Then 1,000 standing cylinders
// (Shape::Cylinder, on Bullet a btCylinderShape of the same size) and 1,000 hulls of a ball of
// 62 points (Shape::ConvexHull of a surface of those points, on Bullet a btConvexHullShape of the
// same hull's points with the engine's hull margin) falling the same way onto either floor:
// `--solids` runs only these and their boxes.
// Last figures (--callgrind, instructions a step; b3bbfd3 is this file built on that tree and
// linked with its libraries, run beside 69846fa's; raw Bullet as 69846fa's run counted it):
//   bodies floor  boxes   b3bbfd3 engine   69846fa engine          raw Bullet  69846fa/raw
//   pivots box    1000       32,420,008       32,422,000 1.000x    29,177,839  1.111x
//   models box    1000       32,708,229       32,710,158 1.000x    29,177,839  1.121x
//   pivots box   10000      257,069,820      257,089,792 1.000x   226,495,802  1.135x
//   models box   10000      260,089,988      260,109,887 1.000x   226,495,802  1.148x
//   swept  box    1000       32,742,494       32,746,503 1.000x    29,225,444  1.120x
//   pivots mesh   1000       41,403,922       34,078,975 0.823x    38,430,676  0.887x
//   models mesh   1000       41,708,088       34,384,878 0.824x    38,430,676  0.895x
//   pivots mesh  10000      266,959,662      259,618,786 0.973x   235,819,293  1.101x
//   models mesh  10000      270,003,478      262,685,096 0.973x   235,819,293  1.114x
//   swept  mesh   1000       41,752,167       34,464,166 0.825x    38,443,176  0.896x
//   a Collision record                   15,371           15,368 1.000x
// The swept rows' boxes fall onto one another, hardly ever at a sweeping speed: sleepcosts.sh's
// swept rows, dropped from 20 m, count the sweeps and their rays.
// The solids (--callgrind --solids, instructions a step, 60 steps of the fall, the landing and
// the settling; b3bbfd3 is this file built on that tree and linked with its libraries, run
// beside b5f2e80's, whose cylinders and hulls lying flat on a mesh triangle are held by their
// face's corners there; raw Bullet as b5f2e80's run counted it):
//   solids     floor  count   b3bbfd3 engine   b5f2e80 engine          raw Bullet  b5f2e80/raw
//   boxes      box     1000       32,420,009       32,421,994 1.000x    29,177,839  1.111x
//   cylinders  box     1000       88,491,313       88,491,529 1.000x    96,361,732  0.918x
//   hulls      box     1000      208,932,216      208,934,420 1.000x   206,816,253  1.010x
//   boxes      mesh    1000       41,409,825       34,137,965 0.824x    38,430,662  0.888x
//   cylinders  mesh    1000      102,569,355       92,084,649 0.898x   111,954,673  0.823x
//   hulls      mesh    1000      223,577,467      235,213,929 1.052x   221,001,052  1.064x
// The engine's cylinder is Bullet's lying along X, turned upright in a compound of one child.
#include <benchmark/benchmark.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/DefaultBackends.h"
#include "app/Interpreter.h"
#include "app/ScriptHost.h"
#include "bench/InstructionCounter.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/Time.h"
#include "graphics/GraphicsSeams.h"
#include "graphics/Surface.h"
#include "physics/BulletInternal.h"
#include "scene/Model.h"
#include "scene/Pivot.h"
#include "scene/SceneSeams.h"
#include "scene/World.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

namespace {

int Steps = 60;
// Every box swept, on both sides by the same rule: a box of 1 sweeps a sphere of 0.25 once it
// moves more than 0.25 in a step.
bool Swept = false;
// The floor a polygon mesh instead of a box.
bool MeshFloor = false;
// What falls: unit boxes, cylinders 1 across and 1 high standing, or hulls of a ball 1 across.
enum class Solid { Box, Cylinder, Hull };
Solid Kind = Solid::Box;
const char* KindName(Solid kind) {
    return kind == Solid::Box ? "boxes" : kind == Solid::Cylinder ? "cylinders" : "hulls";
}

// A ball 1 across of 62 points: its poles and five rings of 12, 30 degrees apart.
std::vector<float> RockPoints() {
    std::vector<float> points = {0, 0.5f, 0, 0, -0.5f, 0};
    for (int ring = -2; ring <= 2; ++ring)
        for (int k = 0; k < 12; ++k) {
            float up = SIMD_PI / 6 * ring, around = SIMD_PI / 6 * k;
            points.insert(points.end(), {0.5f * std::cos(up) * std::cos(around), 0.5f * std::sin(up),
                                         0.5f * std::cos(up) * std::sin(around)});
        }
    return points;
}

// The mesh floor's top at 0.5, where the box floor's is: 41 x 41 points 1 apart.
struct FloorMesh {
    std::vector<float> vertices;
    std::vector<int> indices;
    FloorMesh() {
        const int n = 40;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) vertices.insert(vertices.end(), {i - n * 0.5f, 0.5f, j - n * 0.5f});
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                int a = i * (n + 1) + j;
                indices.insert(indices.end(), {a, a + 1, a + n + 1, a + 1, a + n + 2, a + n + 1});
            }
    }
};
const FloorMesh& Mesh() {
    static FloorMesh mesh;
    return mesh;
}

// Counts the instructions this thread runs in user space; falls back to CPU time.
struct Counter : InstructionCounter {
    Counter() : InstructionCounter(false, true) {}
};

// The boxes' grid: 10 x 10 x 10 for 1,000, 25 x 16 x 25 for 10,000.
struct Grid {
    int nx, ny, nz;
    explicit Grid(int count) : nx(count >= 10000 ? 25 : 10), ny(count >= 10000 ? 16 : 10), nz(nx) {}
    template <class F>
    void ForEach(F f) const {
        for (int x = 0; x < nx; ++x)
            for (int y = 0; y < ny; ++y)
                for (int z = 0; z < nz; ++z)
                    f((x - (nx - 1) * 0.5f) * 1.1f, 2.0f + y * 1.1f, (z - (nz - 1) * 0.5f) * 1.1f);
    }
};

int fakenow = 0;

// Models with surfaces that never reach a GPU.
struct Graphics : CorvantisTest::TestGraphicsDriver {
    Model* CreateModel() override { return new Model; }
};

// A folder with the error script and a box script whose "Collision" function does nothing.
void PrepareScripts() {
    static bool ready = false;
    if (ready) return;
    std::string dir = "/tmp/corvantis-bench-physics";
    std::string cmd = "mkdir -p " + dir + "/Scripts && printf 'function LuaErrorHandler(m) return m end' > " + dir +
                      "/Scripts/Error.lua && printf 'function Script:Collision(o, p, n, s) end' > " + dir +
                      "/Scripts/Box.lua";
    if (std::system(cmd.c_str()) != 0 || chdir(dir.c_str()) != 0) std::abort();
    Interpreter::Reset();
    ready = true;
}

// The engine: a World, a floor and the boxes as pivots with shapes or as box models; one
// step per frame. records: the collision records dispatched per step, on average.
double EngineRun(Counter& counter, int count, bool models, bool scripts = false, double* records = nullptr) {
    if (scripts) PrepareScripts();
    Graphics graphics;
    Time::Reset();
    Time::SetSource([]() { return fakenow; }, [](int ms) { fakenow += ms; });
    fakenow = 1000;
    Time::Update();
    fakenow += 1000;
    Time::Update();
    World* world = World::Create();
    std::vector<Entity*> entities;
    Pivot* floor = Pivot::Create();
    Shape* floorshape = nullptr;
    if (MeshFloor) {
        Surface* surface = Surface::Create();
        const FloorMesh& mesh = Mesh();
        for (size_t i = 0; i < mesh.vertices.size(); i += 3)
            surface->AddVertex(mesh.vertices[i], mesh.vertices[i + 1], mesh.vertices[i + 2]);
        for (size_t i = 0; i < mesh.indices.size(); i += 3)
            surface->AddTriangle(mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]);
        floorshape = Shape::PolyMesh(surface);
        surface->Release();
    } else {
        floorshape = Shape::Box(0, 0, 0, 0, 0, 0, 40, 1, 40);
    }
    floor->SetShape(floorshape);
    floorshape->Release();
    entities.push_back(floor);
    Shape* box = nullptr;
    if (Kind == Solid::Box) {
        box = Shape::Box();
    } else if (Kind == Solid::Cylinder) {
        box = Shape::Cylinder();
    } else {
        Surface* surface = Surface::Create();
        std::vector<float> points = RockPoints();
        for (size_t i = 0; i < points.size(); i += 3) surface->AddVertex(points[i], points[i + 1], points[i + 2]);
        box = Shape::ConvexHull(surface);
        surface->Release();
    }
    Grid(count).ForEach([&](float x, float y, float z) {
        Entity* e = models ? static_cast<Entity*>(Model::Box()) : Pivot::Create();
        e->SetShape(box);
        e->SetMass(1);
        e->SetPosition(x, y, z, true);
        if (scripts) e->SetScript("Scripts/Box.lua");
        if (Swept) e->SetSweptCollisionMode(true);
        entities.push_back(e);
    });
    box->Release();
    world->Update();
    fakenow += 17;
    Time::Update();
    world->Update();  // bodies built, first step
    long long dispatched = 0;
    double measured = 0;
    for (int i = 0; i < Steps; ++i) {
        fakenow += 17;
        Time::Update();
        counter.Start();
        world->Update();
        measured += counter.Stop();
        dispatched += PhysicsDriver::GetCurrent()->collisioncount[0];
    }
    if (records) *records = static_cast<double>(dispatched) / Steps;
    world->Release();
    Time::SetSource(nullptr, nullptr);
    Time::Reset();
    return measured / Steps;
}

// Bullet's world with the engine's sleeping rule: bodies touching one another get the stacked
// sleeping speeds for the step.
struct SleepingWorld : btDiscreteDynamicsWorld {
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void solveConstraints(btContactSolverInfo& info) override {
        btDispatcher* dispatcher = getDispatcher();
        for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
            const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            if (manifold->getNumContacts() == 0) continue;
            if (!manifold->getBody0()->isActive() && !manifold->getBody1()->isActive()) continue;
            KeepStackedSleepingSpeeds(manifold);
        }
        btDiscreteDynamicsWorld::solveConstraints(info);
    }
};

// Bullet's own smoothing of a mesh's inner edges (a box's contact with it has the mesh as B).
bool AdjustEdges(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int, const btCollisionObjectWrapper* b,
                 int partb, int indexb) {
    btAdjustInternalEdgeContacts(point, b, a, partb, indexb);
    return false;
}

// The same scene on Bullet alone.
double RawRun(Counter& counter, int count) {
    gDeactivationTime = 1.0f;
    ContactAddedCallback engines = gContactAddedCallback;
    gContactAddedCallback = AdjustEdges;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    SleepingWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -20, 0));
    btBoxShape floorbox(btVector3(20, 0.5f, 20));
    const FloorMesh& mesh = Mesh();
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(mesh.indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh.indices.data());
    part.m_triangleIndexStride = 3 * sizeof(int);
    part.m_numVertices = static_cast<int>(mesh.vertices.size() / 3);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh.vertices.data());
    part.m_vertexStride = 3 * sizeof(btScalar);
    btTriangleIndexVertexArray triangles;
    triangles.addIndexedMesh(part, PHY_INTEGER);
    btBvhTriangleMeshShape floormesh(&triangles, true);
    btTriangleInfoMap edges;
    if (MeshFloor) btGenerateInternalEdgeInfo(&floormesh, &edges);
    btBoxShape cube(btVector3(0.5f, 0.5f, 0.5f));
    btCylinderShape cylinder(btVector3(0.5f, 0.5f, 0.5f));
    // The engine's hull: the points on the ball's hull, its margin 0.01.
    btConvexHullShape hull;
    {
        std::vector<float> points = RockPoints();
        btConvexHullComputer computer;
        computer.compute(points.data(), 3 * sizeof(float), static_cast<int>(points.size() / 3), 0, 0);
        for (int i = 0; i < computer.vertices.size(); ++i) hull.addPoint(computer.vertices[i], false);
        hull.recalcLocalAabb();
        hull.setMargin(0.01f);
    }
    btCollisionShape* box = Kind == Solid::Box        ? static_cast<btCollisionShape*>(&cube)
                            : Kind == Solid::Cylinder ? static_cast<btCollisionShape*>(&cylinder)
                                                      : &hull;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    auto add = [&](btCollisionShape* shape, float mass, const btVector3& at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btMatrix3x3::getIdentity(), at)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        info.m_linearSleepingThreshold = SleepingLinearSpeed;
        info.m_angularSleepingThreshold = SleepingAngularSpeed;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        if (mass > 0) bodies.back()->setDamping(0.1f, 0.1f);
        if (mass > 0 && Swept) {
            bodies.back()->setCcdMotionThreshold(0.25f);
            bodies.back()->setCcdSweptSphereRadius(0.25f);
        }
        world.addRigidBody(bodies.back().get());
    };
    add(MeshFloor ? static_cast<btCollisionShape*>(&floormesh) : &floorbox, 0, btVector3(0, 0, 0));
    if (MeshFloor)
        bodies.back()->setCollisionFlags(bodies.back()->getCollisionFlags() |
                                         btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    Grid(count).ForEach([&](float x, float y, float z) { add(box, 1, btVector3(x, y, z)); });
    // Each step starts from the bodies' own sleeping speeds.
    auto step = [&](float dt) {
        for (auto& b : bodies)
            if (b->getInvMass() > 0) b->setSleepingThresholds(SleepingLinearSpeed, SleepingAngularSpeed);
        world.stepSimulation(dt, 0);
    };
    step(1.0f / 60.0f);
    counter.Start();
    for (int i = 0; i < Steps; ++i) step(0.016666668f);
    double measured = counter.Stop();
    for (auto& b : bodies) world.removeRigidBody(b.get());
    gContactAddedCallback = engines;
    return measured / Steps;
}

void BM_EngineSteps(benchmark::State& state) {
    Counter counter;
    for (auto _ : state) state.counters["per_step"] = EngineRun(counter, 1000, false);
}
BENCHMARK(BM_EngineSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RawBulletSteps(benchmark::State& state) {
    Counter counter;
    for (auto _ : state) state.counters["per_step"] = RawRun(counter, 1000);
}
BENCHMARK(BM_RawBulletSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Corvantis::RegisterDefaultBackends();
    Corvantis::InstallScriptHost();
    Corvantis::InstallSceneSeams();
    Corvantis::InstallGraphicsSeams();
    bool quick = false, solids = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--callgrind") == 0) {
            int status = InstructionCounter::RunUnderCallgrind(argc, argv, "--callgrind", true);
            if (status >= 0) return status;
            std::printf("callgrind is not available: measuring without it\n");
        }
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;    // 1,000 boxes only
        if (std::strcmp(argv[i], "--solids") == 0) solids = true;  // the solids' rows only
    }
    Counter counter;
    // Callgrind counts exactly: one run of each is enough, and fewer steps at 10,000.
    int repeats = counter.Callgrind() ? 1 : 3;
    if (!counter.Callgrind()) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
    }
    std::printf("%s per step, the thread running the steps only\n", counter.Unit());
    if (!solids)
        std::printf("%-8s %-5s %7s %6s %14s %14s %7s\n", "bodies", "floor", "boxes", "steps", "engine", "raw Bullet",
                    "ratio");
    for (bool mesh : {false, true}) {
        if (solids) break;
        MeshFloor = mesh;
        const char* floor = mesh ? "mesh" : "box";
        for (int count : {1000, 10000}) {
            if (quick && count > 1000) continue;
            Steps = count > 1000 && counter.Callgrind() ? 20 : 60;
            double raw = 1e300;
            for (int i = 0; i < repeats; ++i) raw = std::min(raw, RawRun(counter, count));
            for (bool models : {false, true}) {
                double engine = 1e300;
                for (int i = 0; i < repeats; ++i) engine = std::min(engine, EngineRun(counter, count, models));
                std::printf("%-8s %-5s %7d %6d %14.0f %14.0f %6.3fx\n", models ? "models" : "pivots", floor, count,
                            Steps, engine, raw, engine / raw);
            }
        }
        Steps = 60;
        Swept = true;
        double raw = 1e300, engine = 1e300;
        for (int i = 0; i < repeats; ++i) {
            raw = std::min(raw, RawRun(counter, 1000));
            engine = std::min(engine, EngineRun(counter, 1000, false));
        }
        std::printf("%-8s %-5s %7d %6d %14.0f %14.0f %6.3fx\n", "swept", floor, 1000, Steps, engine, raw, engine / raw);
        Swept = false;
    }
    // 1,000 pivots of each solid, falling in layers onto either floor.
    Steps = 60;
    std::printf("%-10s %-5s %7s %6s %14s %14s %7s\n", "solids", "floor", "count", "steps", "engine", "raw Bullet",
                "ratio");
    for (bool mesh : {false, true}) {
        MeshFloor = mesh;
        for (Solid kind : {Solid::Box, Solid::Cylinder, Solid::Hull}) {
            Kind = kind;
            double raw = 1e300, engine = 1e300;
            for (int i = 0; i < repeats; ++i) {
                raw = std::min(raw, RawRun(counter, 1000));
                engine = std::min(engine, EngineRun(counter, 1000, false));
            }
            std::printf("%-10s %-5s %7d %6d %14.0f %14.0f %6.3fx\n", KindName(kind), mesh ? "mesh" : "box", 1000, Steps,
                        engine, raw, engine / raw);
        }
    }
    Kind = Solid::Box;
    MeshFloor = false;
    if (solids) return 0;
    double plain = 1e300, records = 0, scripted = 1e300;
    for (int i = 0; i < repeats; ++i) {
        plain = std::min(plain, EngineRun(counter, 1000, false));
        scripted = std::min(scripted, EngineRun(counter, 1000, false, true, &records));
    }
    std::printf("1,000 pivots with Collision functions: %.0f per step, %.0f records per step, %.0f per record\n",
                scripted, records, (scripted - plain) / records);
    return 0;
}
