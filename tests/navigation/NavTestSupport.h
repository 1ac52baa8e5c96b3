#pragma once
// A World on the display-free graphics back end and the Bullet driver, with helpers that
// make navigation geometry and run the tile scheduler until every queued tile is built.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/Thread.h"
#include "graphics/Surface.h"
#include "navigation/NavMesh.h"
#include "scene/Pivot.h"
#include "scene/World.h"
#include "tests/support/TestGraphicsDriver.h"

namespace NavTest {

using namespace Corvantis;

// An upward-facing square of two triangles around (cx, y, cz): the engine's normal
// (V1 - V0) x (V2 - V0) of both points up.
inline Surface* Floor(float cx, float y, float cz, float half) {
    Surface* s = Surface::Create();
    s->AddVertex(Vec3(cx - half, y, cz - half));
    s->AddVertex(Vec3(cx - half, y, cz + half));
    s->AddVertex(Vec3(cx + half, y, cz - half));
    s->AddVertex(Vec3(cx + half, y, cz + half));
    s->AddTriangle(0, 1, 2);
    s->AddTriangle(2, 1, 3);
    return s;
}

// A tile whose worker waits for the test to open its gate, so that "while it builds" is a
// state the test holds rather than a race it hopes to win.
struct GatedTile : NavTile {
    std::atomic<bool> open{false};
    ~GatedTile() override {
        open = true;
        if (thread) thread->Wait();
    }
    bool Build() override {
        while (!open) std::this_thread::sleep_for(std::chrono::microseconds(100));
        return NavTile::Build();
    }
};

class NavWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(PhysicsDriver::GetCurrent(), nullptr);
        world = World::Create();
        mesh = world->navmesh;
    }
    void TearDown() override {
        if (world) world->Release();
        world = nullptr;
    }

    // A navigating pivot whose shape is a poly mesh of the surface (released here), placed at
    // (x, y, z).
    Pivot* Navigable(Surface* surface, float x = 0, float y = 0, float z = 0) {
        Shape* shape = Shape::PolyMesh(surface);
        surface->Release();
        Pivot* p = Pivot::Create();
        p->SetShape(shape);
        shape->Release();
        p->SetPosition(x, y, z, true);
        p->SetNavigationMode(true);
        return p;
    }
    // Puts a tile of class T in place of the idle tile at (x, z); geometry that knew the
    // old tile must forget it.
    template <class T>
    T* Replace(int x, int z) {
        NavTile* old = mesh->tiles[x][z];
        T* tile = new T;
        tile->navmesh = mesh;
        tile->x = x;
        tile->z = z;
        tile->aabb = old->aabb;
        tile->tileref = old->tileref;
        mesh->tiles[x][z] = tile;
        old->Release();
        return tile;
    }
    // An open gated tile at (x, z), made before any geometry knows the tile there.
    GatedTile* Gate(int x, int z) {
        GatedTile* tile = Replace<GatedTile>(x, z);
        tile->open = true;
        return tile;
    }
    // The 28 x 28 floor over the one tile whose square is x and z in [0, 32].
    Pivot* TileFloor() { return Navigable(Floor(0, 0, 0, 14), 16, 0, 16); }

    // Drains the changed entities, then runs the scheduler until no tile is queued or
    // building.
    void Settle() {
        world->ProcessChangedEntities();
        RunScheduler();
    }
    // Runs the scheduler alone until no tile is queued or building.
    void RunScheduler() {
        for (int i = 0; i < 200000 && !(mesh->dirtytiles.empty() && mesh->buildingtiles.empty()); ++i) {
            mesh->Update();
            if (!mesh->buildingtiles.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(mesh->dirtytiles.empty() && mesh->buildingtiles.empty());
    }

    CorvantisTest::TestGraphicsDriver graphics;
    World* world = nullptr;
    NavMesh* mesh = nullptr;
};

}  // namespace NavTest
