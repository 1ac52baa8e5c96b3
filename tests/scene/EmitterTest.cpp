// Particle emitters: release timing, particle life and its curves, emission shapes, the
// quads written into the surface, copies, and the emitter records of scene files.
#include <cmath>
#include <string>
#include <vector>

#include "core/platform/Random.h"
#include "graphics/Batch.h"
#include "graphics/Surface.h"
#include "scene/Emitter.h"
#include "scene/Pivot.h"
#include "scene/files/Map.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

// Drives emitters directly from C++ and inspects their particles, surface and world registration.
// A particle's age carries its state: negative while it waits, from zero while it lives, and at or
// past the duration once expired. Update moves the ages on by 1000/60 ms, and Draw steps the
// emitter too and writes four vertices for the particle's slot. The graphics member exists before
// any emitter, since creation fails without a driver, and SetUp makes the world that lists them.
// The tests release their own emitters, as several check that list or the entity count.
class EmitterTest : public SceneFixture {
protected:
    SceneGraphics graphics;
    World* world = nullptr;

    void SetUp() override {
        SceneFixture::SetUp();
        world = MakeWorld();
    }

    // An emitter that releases its particles where it stands and keeps them there.
    static Emitter* Still(int count) {
        Emitter* e = Emitter::Create(count);
        // The default velocity is (0, 0.3, 0), so without this the particles would drift upwards
        // and the position checks would fail.
        e->SetVelocity(0, 0, 0);
        e->SetEmissionVolume(0, 0, 0);
        return e;
    }
    // Steps the emitter without a camera or a draw. At 1000/60 ms a step, the default 300 ms
    // interval is 18 steps and the 3000 ms life is 180.
    static void Steps(Emitter* e, int n) {
        for (int i = 0; i < n; ++i) e->Update();
    }
};

TEST_F(EmitterTest, CreateMakesOneQuadPerParticle) {
    Emitter* e = Emitter::Create(10);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetClass(), EmitterClass);
    EXPECT_EQ(e->GetClassName(), "Emitter");
    EXPECT_EQ(e->renderablecount, 1);
    EXPECT_FLOAT_EQ(e->GetInterval(), 300);
    // A quad takes four vertices and two triangles: 10 particles give 40 and 20.
    EXPECT_EQ(e->surface->CountVertices(), 40);
    EXPECT_EQ(e->surface->CountTriangles(), 20);
    EXPECT_EQ(e->CountAlphaControlPoints(), 4);
    EXPECT_EQ(e->CountScaleControlPoints(), 0);
    EXPECT_TRUE(e->surface->arrays[Surface::Positions]->dynamic);
    ASSERT_EQ(world->emitters.size(), 1u);
    EXPECT_EQ(world->emitters.front(), e);
    // Every quad slot is taken once, in a shuffled order; particle i waits i intervals.
    std::vector<int> slots(10, 0);
    for (int i = 0; i < 10; ++i) {
        // at() throws for a slot outside 0 to 9, so ten counts of exactly one prove that the slots
        // are a permutation.
        ++slots.at(e->particles[i].slot);
        EXPECT_FLOAT_EQ(e->particles[i].age, -300.0f * i);
    }
    EXPECT_EQ(slots, std::vector<int>(10, 1));
    e->Release();
    // The shuffle is Fisher-Yates over the engine's generator: draws 41, 18467, 6334 swap
    // only the last two of four.
    RandomGenerator::Seed(1);
    // The seed is set just before because creation itself draws the numbers. The expected order
    // fits swap partners 41 % 2 = 1 and 18467 % 3 = 2, which leave entries 1 and 2 in place, and
    // 6334 % 4 = 2, which swaps entry 3 with 2.
    Emitter* four = Emitter::Create(4);
    EXPECT_EQ(four->particles[2].slot, 3);
    EXPECT_EQ(four->particles[3].slot, 2);
    four->Release();
    EXPECT_TRUE(world->emitters.empty());

    // A negative count is clamped to zero and still gives a working emitter with an empty surface,
    // while a count above MaxParticles gives no emitter.
    Emitter* none = Emitter::Create(-3);
    EXPECT_EQ(none->GetParticleCount(), 0);
    EXPECT_EQ(none->surface->CountVertices(), 0);
    none->Update();
    none->Release();
    EXPECT_EQ(Emitter::Create(Emitter::MaxParticles + 1), nullptr);
    {
        NoGraphicsDriver off;
        EXPECT_EQ(Emitter::Create(10), nullptr);
    }
    // Zero here also shows that the refused creations left no half-made entity in the world.
    EXPECT_EQ(world->CountEntities(), 0);
}

TEST_F(EmitterTest, IntervalFollowsCountQuantityAndDuration) {
    // The interval is duration * quantity / count: 3000 * 1 / 10 = 300, and 1500 with quantity 5.
    // Quantity and duration are clamped to at least 1, so duration 0 gives 1 / 10 = 0.1. A
    // negative count becomes 0 and the interval infinite, while a count that is too large is
    // ignored. SetInterval overrides the derived value and leaves the other settings alone.
    struct Case {
        const char* name;
        void (*change)(Emitter*);
        float interval;
        int quantity, count, duration;
    } cases[] = {
        {"quantity 5", [](Emitter* e) { e->SetReleaseQuantity(5); }, 1500, 5, 10, 3000},
        {"quantity 0", [](Emitter* e) { e->SetReleaseQuantity(0); }, 300, 1, 10, 3000},
        {"count 20", [](Emitter* e) { e->SetParticleCount(20); }, 150, 1, 20, 3000},
        {"count -1", [](Emitter* e) { e->SetParticleCount(-1); }, INFINITY, 1, 0, 3000},
        {"count too large", [](Emitter* e) { e->SetParticleCount(Emitter::MaxParticles + 1); }, 300, 1, 10, 3000},
        {"duration 6000", [](Emitter* e) { e->SetDuration(6000); }, 600, 1, 10, 6000},
        {"duration 0", [](Emitter* e) { e->SetDuration(0); }, 0.1f, 1, 10, 1},
        {"interval 50", [](Emitter* e) { e->SetInterval(50); }, 50, 1, 10, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Emitter* e = Emitter::Create(10);
        c.change(e);
        EXPECT_FLOAT_EQ(e->GetInterval(), c.interval);
        EXPECT_EQ(e->GetReleaseQuantity(), c.quantity);
        EXPECT_EQ(e->GetParticleCount(), c.count);
        EXPECT_EQ(e->GetDuration(), c.duration);
        // The surface has to be resized with the particle count, or slots would point past its
        // vertices.
        EXPECT_EQ(e->surface->CountVertices(), 4 * c.count);
        e->Release();
    }
    // Five particles per release: two groups, the second one interval later.
    Emitter* e = Emitter::Create(10);
    e->SetReleaseQuantity(5);
    // The age is minus the group number times the interval: particles 0 to 4 are in group 0 and
    // start at 0, particles 5 to 9 in group 1 and start at -1500.
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(e->particles[i].age, i < 5 ? 0.0f : -1500.0f);
    e->Release();
}

TEST_F(EmitterTest, CurvesAndColours) {
    Emitter* e = Emitter::Create(1);
    // Times outside the curve take the value of the nearest end point, so -1 and 2 both read 0.
    // The times 1/12 and 5/6 lie on the rising and falling ramps, where the alpha is half.
    struct Case {
        float t, alpha;
    } alpha[] = {{-1, 0}, {0, 0}, {1.0f / 12, 0.5f}, {0.5f, 1}, {5.0f / 6, 0.5f}, {1, 0}, {2, 0}};
    for (const Case& c : alpha) EXPECT_NEAR(e->GetAlphaAtTime(c.t), c.alpha, 1e-5) << c.t;
    EXPECT_FLOAT_EQ(e->GetScaleAtTime(0.3f), 1);  // empty curve
    e->AddScaleControlPoint(0.5f, 4);
    e->AddScaleControlPoint(1, 2);
    EXPECT_FLOAT_EQ(e->GetScaleAtTime(0), 4);
    // 0.75 is halfway between the points (0.5, 4) and (1, 2), which gives 3. Time 0 lies before
    // the first point and takes its value, 4.
    EXPECT_FLOAT_EQ(e->GetScaleAtTime(0.75f), 3);
    EXPECT_FLOAT_EQ(e->GetScaleAtTime(3), 2);
    EXPECT_FLOAT_EQ(e->GetScaleControlPointTime(1), 1);
    EXPECT_FLOAT_EQ(e->GetScaleControlPointValue(0), 4);
    EXPECT_FLOAT_EQ(e->GetAlphaControlPointTime(9), 0);  // outside the curve
    EXPECT_FLOAT_EQ(e->GetAlphaControlPointValue(-1), 0);

    // Hue is in degrees from 0 to 360, saturation runs from 0 to 1 and value from 0 to 255, so
    // grey 0.5 has value 127.5. Greys and black have no hue and store 0, which keeps the
    // conversion free of a division by zero.
    struct Colour {
        float r, g, b;
        float hue, saturation, value;
    } colours[] = {{1, 0, 0, 0, 1, 255},   {0, 0, 1, 240, 1, 255},
                   {0, 1, 0, 120, 1, 255}, {0.5f, 0.5f, 0.5f, 0, 0, 127.5f},
                   {1, 0, 1, 300, 1, 255}, {0, 0, 0, 0, 0, 0}};
    for (const Colour& c : colours) {
        SCOPED_TRACE(c.hue);
        e->SetParticleColor(c.r, c.g, c.b, 0.5f, 1);
        Vec4 hsv = e->hsvcolors[1];
        EXPECT_NEAR(hsv.x, c.hue, 1e-3);
        EXPECT_NEAR(hsv.y, c.saturation, 1e-5);
        EXPECT_NEAR(hsv.z, c.value, 1e-3);
        EXPECT_EQ(hsv.w, 0.5f);
        // Converting back must return the input colour, because particles blend in HSV and the
        // result ends up as a vertex colour.
        Vec3 rgb = Emitter::HSVToRGB(hsv.x, hsv.y, hsv.z);
        ExpectVec(rgb, c.r, c.g, c.b, 1e-5f);
        EXPECT_EQ(e->GetParticleColor(1).x, c.r);
    }
    // Indices other than 0 and 1 change nothing and read as zero.
    e->SetParticleColor(0.2f, 0.2f, 0.2f, 1, 2);
    e->SetVelocity(9, 9, 9, -1);
    EXPECT_EQ(e->GetParticleColor(2).w, 0);
    ExpectVec(e->GetVelocity(5), 0, 0, 0);
    ExpectVec(e->GetVelocity(0), 0, 0.3f, 0);
    EXPECT_EQ(e->GetParticleColor(0).x, 1);
    e->Release();
}

TEST_F(EmitterTest, ParticlesLiveLoopAndPause) {
    // Particle i is released after i intervals of 300 ms, at one step of 1000/60 ms per update.
    struct Case {
        int steps;
        int alive;
    } cases[] = {{0, 0}, {1, 1}, {20, 2}, {100, 6}, {150, 9}};
    for (const Case& c : cases) {
        Emitter* e = Still(10);
        Steps(e, c.steps);
        EXPECT_EQ(e->alivecount, c.alive) << c.steps;
        e->Release();
    }

    // Looping, expired particles are reborn at once; without, they stay expired.
    Emitter* looping = Still(10);
    Emitter* once = Still(10);
    once->SetLoopMode(false);
    EXPECT_FLOAT_EQ(once->particles[3].age, -900);  // setting it off does not restart
    // 400 steps are 6667 ms. The last of ten particles starts at 2700 ms and expires at 5700 ms,
    // so without looping nothing is left alive.
    Steps(looping, 400);
    Steps(once, 400);
    EXPECT_GE(looping->alivecount, 9);
    EXPECT_EQ(once->alivecount, 0);
    for (const Particle& p : once->particles) EXPECT_GE(p.age, 3000);
    Camera* camera = Camera::Create();
    // Expired particles keep their slots, so drawing has to collapse their quads to a single
    // point, or the last visible frame would stay in the surface.
    once->Draw(camera, false, false);
    for (int v = 0; v < 40; ++v) ExpectVec(once->surface->GetVertexPosition(v), 0, 0, 0);
    // An age of -5 does not occur after a restart for particle 0, so reading 0 below proves that
    // SetLoopMode(true) caused one.
    looping->particles[0].age = -5;
    looping->SetLoopMode(true);
    EXPECT_FLOAT_EQ(looping->particles[0].age, 0);  // setting it on restarts

    // Paused: waiting particles keep their age, alive ones keep ageing and count that time.
    Emitter* e = Still(10);
    // 20 steps leave particles 0 and 1 alive and particle 2 waiting, so one pause shows both
    // behaviours.
    Steps(e, 20);
    const float waiting = e->particles[2].age;
    e->Pause();
    EXPECT_TRUE(e->GetPaused());
    Steps(e, 10);
    EXPECT_FLOAT_EQ(e->particles[2].age, waiting);
    // The age covers the 20 steps before the pause and the 10 during it; pausedtime counts just
    // those 10.
    EXPECT_NEAR(e->particles[0].age, 30 * 1000.0 / 60, 1e-2);
    EXPECT_NEAR(e->particles[0].pausedtime, 10 * 1000.0 / 60, 1e-2);
    e->Play();

    // Paused with nothing alive: every update restarts it, nothing moves.
    Emitter* idle = Still(4);
    idle->Pause();
    Steps(idle, 5);
    // With four particles the interval is 3000 / 4 = 750 ms, so unchanged ages stay at -750 * i.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(idle->particles[i].age, -750.0f * i);
    EXPECT_EQ(idle->alivecount, 0);
    for (Emitter* x : {looping, once, e, idle}) x->Release();
    camera->Release();
}

TEST_F(EmitterTest, ParticlesSpawnInsideTheEmissionShape) {
    // Volume (4, 3, 2) around an emitter at (1, 2, 3); each shape's own equation.
    struct Case {
        // The volume gives half extents, so x reaches 4, y 3 and z 2 either side of the emitter.
        // Shape 0 fills a box, 1 covers the surface of an ellipsoid, 2 fills an upright elliptic
        // cylinder and 3 covers its side. Shape 9 stands for an unknown number, which is stored as
        // given but spawns at the emitter.
        int shape;
        bool (*inside)(const Vec3& o);
    } cases[] = {
        {0, [](const Vec3& o) { return std::fabs(o.x) <= 4 && std::fabs(o.y) <= 3 && std::fabs(o.z) <= 2; }},
        {1, [](const Vec3& o) { return std::fabs(o.x * o.x / 16 + o.y * o.y / 9 + o.z * o.z / 4 - 1) < 1e-4; }},
        {2, [](const Vec3& o) { return o.x * o.x / 16 + o.z * o.z / 4 <= 1 + 1e-4 && std::fabs(o.y) <= 3; }},
        {3, [](const Vec3& o) { return std::fabs(o.x * o.x / 16 + o.z * o.z / 4 - 1) < 1e-4 && std::fabs(o.y) <= 3; }},
        {4,
         [](const Vec3& o) {
             // A torus: ring is the signed distance from a circle of radius 4 in the xz plane, and
             // the tube around it is an ellipse 2 wide and 3 high from its centre. The point (6,
             // 0, 0) gives ring = 2 and 4 / 4 = 1, so it lies on the surface.
             float ring = std::sqrt(o.x * o.x + o.z * o.z) - 4;
             return std::fabs(ring * ring / 4 + o.y * o.y / 9 - 1) < 1e-4;
         }},
        {5,
         [](const Vec3& o) {
             // The side of a cone with its tip at the emitter, opening downwards. At y = -3 the
             // cross section is the full 4 by 2 ellipse; at y = -1.5 the right side is 0.25, so
             // the ellipse is half that size.
             return o.y <= 0 && o.y >= -3 && std::fabs(o.x * o.x / 16 + o.z * o.z / 4 - o.y * o.y / 9) < 1e-4;
         }},
        {9, [](const Vec3& o) { return o.x == 0 && o.y == 0 && o.z == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        Emitter* e = Emitter::Create(50);
        e->SetPosition(1, 2, 3);
        // No Update runs in this test, so the setters themselves have to recompute the spawn
        // points of particles not yet released.
        e->SetEmissionVolume(4, 3, 2);
        e->SetEmissionShape(c.shape);
        EXPECT_EQ(e->GetEmissionShape(), c.shape);
        float spread = 0;
        for (const Particle& p : e->particles) {
            EXPECT_TRUE(c.inside(p.spawnoffset)) << p.spawnoffset.x << "," << p.spawnoffset.y << "," << p.spawnoffset.z;
            ExpectVec(p.spawnposition - p.spawnoffset, 1, 2, 3);
            // An offset of zero would satisfy the box, the filled cylinder and the cone, so the
            // sum checks that the particles really spread out.
            spread += p.spawnoffset.Length();
        }
        EXPECT_EQ(spread > 0, c.shape != 9);
        // No volume: every shape spawns at the emitter.
        e->SetEmissionVolume(Vec3(0, 0, 0));
        for (const Particle& p : e->particles) ExpectVec(p.spawnposition, 1, 2, 3);
        e->Release();
    }
}

TEST_F(EmitterTest, WaitingParticlesFollowTheEmitterAndReleasedOnesFly) {
    Emitter* e = Emitter::Create(10);
    e->SetEmissionVolume(0, 0, 0);
    e->SetVelocity(0, 6, 0);
    e->SetAcceleration(0, -60, 0);
    // The first step releases particle 0 at the emitter and the second is the first to move it, so
    // the position covers one step of flight.
    Steps(e, 2);
    // One step of 1000/60 ms: velocity gains acceleration / 60, then moves by velocity / 60.
    ExpectVec(e->particles[0].position, 0, (6 - 1) / 60.0f, 0);
    ExpectVec(e->particles[0].velocity, 0, 5, 0);
    // 20 steps in total are 333 ms: particle 0 is in flight, while particle 2, due at 600 ms,
    // still waits. Moving the emitter must therefore shift just the second one.
    Steps(e, 18);
    const Vec3 flying = e->particles[0].position;
    e->SetPosition(5, 0, 0);
    ExpectVec(e->particles[0].position, flying.x, flying.y, flying.z);
    ExpectVec(e->particles[2].position, 5, 0, 0);
    // The emitter's own turn carries its velocity into world space at release.
    e->SetRotation(0, 0, 90);
    // A released particle keeps the velocity it started with, so a restart is needed to see the
    // new direction. A turn of 90 degrees about z takes (0, 6, 0) to (-6, 0, 0).
    e->Reset();
    ExpectVec(e->particles[0].velocity, -6, 0, 0);
    e->Release();

    // Hues take the shorter way round: 350 to 10 passes 360 at half life.
    Emitter* h = Still(1);
    // The HSV colours are written directly to get exact hues without going through the RGB
    // conversion.
    h->hsvcolors[0] = Vec4(350, 1, 255, 1);
    h->hsvcolors[1] = Vec4(10, 1, 255, 1);
    Particle& p = h->particles[0];
    // Life is 3000 ms and the short way from 350 to 10 is 20 degrees. Age 750 gives 350 + 5 = 355,
    // and age 2250 gives 365, which wraps to 5. Exactly 360 is not wrapped to 0.
    for (auto [age, hue] : {std::pair<float, float>{1500, 360}, {750, 355}, {2250, 5}, {2999, 9.99f}}) {
        p.age = age;
        p.Update();
        EXPECT_NEAR(p.color.x, hue, 1e-2) << age;
    }
    h->Release();
}

TEST_F(EmitterTest, DrawWritesCameraFacingQuads) {
    graphics.UseBuffer(64, 64);
    Camera* camera = Camera::Create();
    camera->SetPosition(0, 0, -10);
    Emitter* e = Still(3);
    e->SetParticleColor(1, 0, 0, 1, 0);
    e->SetParticleColor(1, 0, 0, 1, 1);
    // Draw steps the emitter itself, so no Update is needed. 40 steps are 667 ms and the interval
    // of three particles is 1000 ms, so particle 0 is alive and particle 2 still waits.
    for (int i = 0; i < 40; ++i) e->Draw(camera, false, false);
    auto* batch = static_cast<CorvantisTest::TestBatch*>(e->surface->batch);
    EXPECT_EQ(batch->draws.size(), 40u);
    const auto& m = batch->matrices[batch->draws.back().first];
    // The vertices are written in their final place, so a transform of the emitter's own in this
    // matrix would be applied twice.
    EXPECT_EQ(m.t.w, 1);  // the identity, instance colour white
    EXPECT_EQ(m.i.x, 1);
    EXPECT_EQ(m.i.w, 1);

    const Particle& alive = e->particles[0];
    const Particle& waiting = e->particles[2];
    // Vertices are found through the shuffled slot, not the particle's index.
    const int a = 4 * alive.slot, w = 4 * waiting.slot;
    const float corners[4][2] = {{0.1f, 0.1f}, {0.1f, -0.1f}, {-0.1f, -0.1f}, {-0.1f, 0.1f}};
    const float uv[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const float alpha = e->GetAlphaAtTime(alive.age / 3000);
    for (int k = 0; k < 4; ++k) {
        ExpectVec(e->surface->GetVertexPosition(a + k), corners[k][0], corners[k][1], 0);
        ExpectVec(e->surface->GetVertexPosition(w + k), 0, 0, 0);
        Vec4 c = e->surface->GetVertexColor(a + k);
        EXPECT_NEAR(c.x, 1, 0.01);
        EXPECT_NEAR(c.y, 0, 0.01);
        EXPECT_NEAR(c.w, alpha, 0.01);
        EXPECT_EQ(e->surface->GetVertexTexCoords(a + k).x, uv[k][0]);
        // The second set of texture coordinates belongs to the next animation frame; without a
        // sprite sheet it equals the first.
        EXPECT_EQ(e->surface->GetVertexTexCoords(a + k, 1).y, uv[k][1]);
    }
    // Scale and maximum scale size the quad.
    e->SetScale(2, 1, 1);
    e->SetMaxScale(3);
    e->Draw(camera, false, false);
    // The half size is 0.1 times the emitter's scale times the maximum scale: 0.1 * 2 * 3 = 0.6
    // across and 0.1 * 1 * 3 = 0.3 up.
    ExpectVec(e->surface->GetVertexPosition(a), 0.6f, 0.3f, 0);
    // The box follows the alive particles.
    EXPECT_TRUE(e->boundsvalid);
    ExpectVec(e->GetAABB().max, 0.1f, 0.1f, 0.1f);

    // Mode 2 faces the set direction; the stored direction is normalised.
    e->SetViewMode(2);
    e->SetFacingDirection(0, 5, 0);
    ExpectVec(e->GetFacingDirection(), 0, 1, 0);
    e->Draw(camera, false, false);
    // A quad facing along y lies flat, so its corner has no height; facing the camera, it had 0.3.
    EXPECT_NEAR(std::fabs(e->surface->GetVertexPosition(a).y), 0, 1e-4);

    // Sprite sheets: 2 x 2 cells walked row by row over the life.
    e->SetAnimationRows(2);
    e->SetAnimationColumns(2);
    Particle& p = e->particles[0];
    // Four cells share 3000 ms, 750 ms each, and the ages are the middles of those spans. Age 1875
    // falls in cell 2, which is column 0 of row 1.
    struct Cell {
        float age;
        float column, row;
    } cells[] = {{375, 0, 0}, {1125, 1, 0}, {1875, 0, 1}, {2625, 1, 1}};
    for (const Cell& c : cells) {
        p.age = c.age;
        p.UpdateVertices(camera);
        // Vertex 3 has the texture corner (0, 0), so its coordinates are the cell's origin: column
        // / 2 and row / 2.
        Vec2 t = e->surface->GetVertexTexCoords(a + 3);
        EXPECT_FLOAT_EQ(t.x, c.column / 2) << c.age;
        EXPECT_FLOAT_EQ(t.y, c.row / 2) << c.age;
    }
    // The last cell's next frame is itself with one cycle; zero rows draw without failing.
    EXPECT_FLOAT_EQ(e->surface->GetVertexTexCoords(a + 3, 1).x, 0.5f);
    e->SetAnimationRows(0);
    p.UpdateVertices(camera);

    // A sorting material queues the emitter for the sorted pass, which draws it.
    Material* sorted = new PlainMaterial;
    sorted->SetSortMode(true);
    e->SetMaterial(sorted);
    EXPECT_EQ(e->surface->GetMaterial(), sorted);
    // This gives up the test's own reference; the draws below still use the material through the
    // emitter.
    sorted->Release();
    const size_t before = batch->draws.size();
    e->Draw(camera, false, false);
    ASSERT_EQ(camera->queuedentities.size(), 1u);
    EXPECT_EQ(camera->queuedentities[0].entity, e);
    // The distance for sorting runs from the camera at z = -10 to the emitter at the origin.
    EXPECT_NEAR(camera->queuedentities[0].distance, 10, 1e-4);
    EXPECT_EQ(batch->draws.size(), before);
    camera->DrawQueuedEntities();
    EXPECT_EQ(batch->draws.size(), before + 1);
    e->Release();
    camera->Release();
}

TEST_F(EmitterTest, CopiesTakeTheSettingsAndStartAtTheirOwnPlace) {
    Emitter* e = Emitter::Create(6);
    e->SetDuration(2000);
    e->SetVelocity(1, 2, 3);
    e->SetEmissionVolume(0, 0, 0);
    e->SetParticleColor(0, 0, 1, 1, 1);
    e->SetAnimationRows(4);
    e->SetFacingDirection(1, 0, 0);
    e->AddScaleControlPoint(0, 3);
    e->SetPosition(5, 0, 0);
    Pivot::Create(e);
    // 30 steps are 500 ms and the interval is 2000 / 6 = 333 ms, so the source has live particles.
    // An alive count of 0 in a copy therefore shows a restart, not copied state.
    Steps(e, 30);
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy);
        for (bool recursive : {true, false}) {
            // Copy and Instance must give the same result here. An instance cannot share the
            // source's surface, because each emitter writes its own particles into its vertices.
            auto* c = static_cast<Emitter*>(copy ? e->Copy(recursive) : e->Instance(recursive));
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->GetDuration(), 2000);
            ExpectVec(c->GetVelocity(), 1, 2, 3);
            EXPECT_EQ(c->GetParticleColor(1).z, 1);
            EXPECT_EQ(c->CountScaleControlPoints(), 1);
            EXPECT_EQ(c->GetAnimationRows(), 1);  // the copy keeps its own sheet and facing
            ExpectVec(c->GetFacingDirection(), 0, -1, 0);
            EXPECT_NE(c->surface, e->surface);
            EXPECT_EQ(c->surface->CountVertices(), 24);
            EXPECT_EQ(c->CountChildren(), recursive ? 1 : 0);
            // Restarted, at the copy's place (the source's).
            EXPECT_EQ(c->alivecount, 0);
            for (const Particle& p : c->particles) {
                // A particle points back at its emitter, so a plain copy of the particle list
                // would leave the copy's particles tied to the source.
                EXPECT_EQ(p.emitter, c);
                ExpectVec(p.spawnposition, 5, 0, 0);
            }
            c->Release();
        }
    }
    e->Release();
}

TEST_F(EmitterTest, SceneFileRecordsMakeEmitters) {
    CorvantisTest::ScratchDir dir{"emitter-map"};
    // Map::Load is given a path relative to the scratch directory. Being declared after dir, this
    // object is destroyed before it.
    CorvantisTest::ScopedChdir in{dir.Path()};
    SceneFile::Writer w(16);
    SceneFile::Record r = SceneFile::EmitterRecord(8);
    r.name = "smoke";
    CorvantisTest::WriteFile(dir / "e.map", w.File({r}));
    ASSERT_TRUE(Map::Load("e.map", 0));
    ASSERT_EQ(world->emitters.size(), 1u);
    auto* e = static_cast<Emitter*>(world->emitters.front());
    EXPECT_EQ(e->GetKeyValue("name"), "smoke");
    EXPECT_EQ(e->GetParticleCount(), 8);
    EXPECT_FALSE(e->GetPaused());
    EXPECT_TRUE(e->GetLoopMode());
    EXPECT_EQ(e->GetDuration(), 2000);
    EXPECT_EQ(e->GetRotationSpeed(), 45);
    ExpectVec(e->GetVelocity(0), 3, 2, 1);
    ExpectVec(e->GetAcceleration(), 0, -1, 0);
    EXPECT_EQ(e->GetEmissionShape(), 2);
    EXPECT_TRUE(e->GetRotationByVelocityMode());
    EXPECT_EQ(e->GetViewMode(), 2);
    Vec4 c0 = e->GetParticleColor(0), c1 = e->GetParticleColor(1);
    EXPECT_EQ(c0.x, 1);
    EXPECT_EQ(c0.w, 1);
    EXPECT_EQ(c1.z, 1);
    EXPECT_EQ(c1.w, 0.5f);
    ASSERT_EQ(e->CountAlphaControlPoints(), 2);
    EXPECT_EQ(e->GetAlphaControlPointTime(1), 0.5f);
    EXPECT_EQ(e->GetAlphaControlPointValue(1), 1);
    EXPECT_EQ(e->GetMaxScale(), 2);
    EXPECT_EQ(e->CountScaleControlPoints(), 0);
    EXPECT_EQ(e->GetReleaseQuantity(), 2);
    EXPECT_EQ(e->GetAnimationColumns(), 3);
    EXPECT_EQ(e->GetAnimationRows(), 2);
    world->Clear(true);

    // Malformed: a curve count past the record, or a particle count no emitter can have.
    // From version 10 the record is skipped with its children; below, the load fails.
    SceneFile::Record child;
    child.name = "under";
    SceneFile::Record kept;
    kept.name = "kept";
    // The three records have a curve count that is far too large, one that is negative, and a
    // particle count above MaxParticles.
    for (const SceneFile::Record& malformed :
         {SceneFile::EmitterRecord(8, 1 << 30), SceneFile::EmitterRecord(8, -1), SceneFile::EmitterRecord(1 << 30)}) {
        // Versions 16 and 9 lie on either side of the change at version 10, so the same bytes of
        // damage are tried under both rules.
        for (int version : {16, 9}) {
            SCOPED_TRACE(version);
            SceneFile::Writer v(version);
            SceneFile::Record bad = malformed;
            bad.children = {child};
            CorvantisTest::WriteFile(dir / "bad.map", v.File({bad, kept}));
            PrintLines capture;
            // The error line is printed in both cases, and just the return value tells a skipped
            // record from a failed load.
            EXPECT_EQ(Map::Load("bad.map", 0), version >= 10);
            EXPECT_TRUE(capture.Has("Error: Invalid emitter record in map file.")) << capture.lines.size();
            EXPECT_TRUE(world->emitters.empty());
            if (version >= 10) {
                // A count of one shows that the child went with its malformed parent and that
                // reading found the start of the next record.
                ASSERT_EQ(world->CountEntities(), 1);
                EXPECT_EQ(world->GetEntity(0)->GetKeyValue("name"), "kept");
            }
            // Empties the world so that entities of this load do not count in the next.
            world->Clear(true);
        }
    }
}

}  // namespace
