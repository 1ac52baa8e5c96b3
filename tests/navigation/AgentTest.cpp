// Crowd agents on a built floor, and agents and paths that outlive their mesh.
#include <DetourCrowd.h>

#include "tests/navigation/NavTestSupport.h"

using namespace NavTest;

namespace {

// Puts agents on a tiled floor, steps the crowd by hand and checks where they end and what index,
// targetpoly and moving say. The fixture builds and settles the floor before a test makes agents,
// because walking needs polygons; the test that wants a tile missing uses NavWorld directly and
// holds one back. An index of -1 marks an agent without a crowd slot, either because the crowd is
// full or because the mesh is gone.
class AgentTest : public NavWorld {
protected:
    void SetUp() override {
        NavWorld::SetUp();
        TileFloor();
        Settle();
        // A tileref of 0 means the tile is not in the mesh yet. A fatal failure here keeps the
        // test body from running on a missing floor.
        ASSERT_NE(mesh->tiles[16][16]->tileref, 0u);
    }
    void Steps(int count) {
        for (int i = 0; i < count; ++i) mesh->UpdateAgents(1.0f / 60);
    }
};

// Agents stand eight to a row, 2.5 apart, with i / 8 as integer division: agent 63 is asked for at
// (21.5, 21.5), and agent 64, one too many, starts a ninth row at (4, 24).
TEST_F(AgentTest, TheCrowdHoldsSixtyFourAndLeavesTheRestAlone) {
    std::vector<Agent*> agents;
    for (int i = 0; i < NavMesh::MaxAgents + 1; ++i)
        agents.push_back(new Agent(mesh, Vec3(4 + i % 8 * 2.5f, 0, 4 + i / 8 * 2.5f)));
    EXPECT_EQ(agents[63]->index, 63);
    Agent* last = agents.back();
    EXPECT_EQ(last->index, -1);
    EXPECT_EQ(mesh->agents.front(), last);
    EXPECT_EQ(last->GoToPoint(20, 0, 20), false) << "a polygon is there; the crowd has no slot to ask";
    EXPECT_EQ(last->moving, 0);
    Steps(10);
    // Without a slot, the point given to the constructor does not show in position, which stays at
    // the origin.
    EXPECT_EQ(last->position.ToString(), Vec3(0, 0, 0).ToString());
    EXPECT_NE(agents[0]->position.ToString(), Vec3(0, 0, 0).ToString()) << "crowd members take their place";
    // Freed slots are taken again by a teleport.
    delete agents[0];
    // The deleted agent leaves the list so that the loop below does not delete it twice.
    agents.erase(agents.begin());
    last->SetPosition(24, 0, 24);
    EXPECT_NE(last->index, -1);
    for (Agent* a : agents) delete a;
    EXPECT_TRUE(mesh->agents.empty());
}

TEST_F(AgentTest, TeleportsRequestTheTargetAgainOnlyWhileMoving) {
    Agent agent(mesh, Vec3(6, 0, 6));
    Steps(1);
    const int index = agent.index;
    // A made-up value that no request produced: if it survives, SetPosition returned without
    // touching the target.
    agent.targetpoly = 12345;
    agent.SetPosition(agent.position.x, agent.position.y, agent.position.z);
    EXPECT_EQ(agent.index, index) << "a teleport to its own place changes nothing";
    EXPECT_EQ(agent.targetpoly, 12345u);

    agent.SetPosition(8, 0, 8);
    EXPECT_EQ(agent.targetpoly, 0u) << "standing: no new request";
    EXPECT_EQ(agent.position.ToString(), Vec3(8, 0, 8).ToString());

    ASSERT_TRUE(agent.GoToPoint(24, 0, 24));
    EXPECT_TRUE(agent.moving);
    const unsigned int target = agent.targetpoly;
    ASSERT_NE(target, 0u);
    agent.SetPosition(10, 0, 10);
    EXPECT_EQ(agent.targetpoly, target) << "moving: the target is asked for again";
    EXPECT_TRUE(agent.moving);
    // No crowd update has run since the teleport, so Detour still shows the new request as
    // waiting.
    EXPECT_EQ(mesh->crowd->getAgent(agent.index)->targetState, DT_CROWDAGENT_TARGET_REQUESTING);

    EXPECT_FALSE(agent.GoToPoint(100, 0, 100)) << "no polygon near the point";
    EXPECT_FALSE(agent.moving);
}

TEST_F(AgentTest, AnAgentArrivesAndAStoppedAgentHoldsItsPlace) {
    Agent agent(mesh, Vec3(5, 0, 5));
    ASSERT_TRUE(agent.GoToPoint(27, 0, 26));
    // 900 steps are 15 s for about 30.4 units, so the agent must average a little over 2 units a
    // second.
    Steps(60 * 15);
    EXPECT_NEAR(agent.position.x, 27, 0.5);
    EXPECT_NEAR(agent.position.z, 26, 0.5);

    ASSERT_TRUE(agent.GoToPoint(5, 0, 5));
    Steps(30);
    agent.Stop();
    EXPECT_FALSE(agent.moving);
    const Vec3 held = agent.position;
    // Two more seconds at that pace would carry it about 4 units, far beyond the 0.5 allowed.
    Steps(120);
    EXPECT_NEAR(agent.position.x, held.x, 0.5);
    EXPECT_NEAR(agent.position.z, held.z, 0.5);
}

// The losing order of a walk asked for while the mesh builds: the tile under the agent is
// held in its build while the target's tile commits, so the agent joins the crowd where no
// polygon lies yet and the move request is accepted all the same.
TEST_F(NavWorld, AnAgentSentOffBeforeItsTileIsBuiltWalksOnceItIs) {
    // The gated tile goes in before the floor is marked, so that its first build is already held.
    GatedTile* held = Replace<GatedTile>(15, 16);
    Navigable(Floor(0, 0, 0, 14), 0, 0, 16);  // x in [-14, 14]: over tiles 15 and 16
    world->ProcessChangedEntities();
    // Gives up after at least 40 s of sleeping (200000 times 200 microseconds), and the assertion
    // below then fails.
    for (int i = 0; i < 200000 && !mesh->tiles[16][16]->tileref; ++i) {
        mesh->Update();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_NE(mesh->tiles[16][16]->tileref, 0u);
    ASSERT_NE(held->thread, nullptr) << "the tile under the agent is still building";

    Agent agent(mesh, Vec3(-8, 0, 16));
    // The agent has a slot, but Detour found no polygon under it.
    ASSERT_EQ(mesh->crowd->getAgent(agent.index)->state, DT_CROWDAGENT_STATE_INVALID);
    ASSERT_TRUE(agent.GoToPoint(8, 0, 16)) << "the target's tile is there";
    for (int i = 0; i < 10; ++i) mesh->UpdateAgents(1.0f / 60);
    EXPECT_NEAR(agent.position.x, -8, 0.01) << "no polygon to walk from yet";

    // The gate opens before the scheduler runs, so that the held build can finish. GoToPoint is
    // not called again: the walk below comes from the request accepted earlier.
    held->open = true;
    RunScheduler();
    ASSERT_NE(held->tileref, 0u);
    for (int i = 0; i < 60 * 10; ++i) mesh->UpdateAgents(1.0f / 60);
    EXPECT_NEAR(agent.position.x, 8, 0.5) << agent.position.ToString();
    EXPECT_NEAR(agent.position.z, 16, 0.5) << agent.position.ToString();
    // Arriving does not clear moving.
    EXPECT_TRUE(agent.moving);
}

TEST_F(AgentTest, AgentsAndPathsOutliveTheirMesh) {
    Agent* agent = new Agent(mesh, Vec3(6, 0, 6));
    NavPath* path = mesh->FindPath(Vec3(5, 0, 5), Vec3(25, 0, 25));
    ASSERT_NE(path, nullptr);
    world->Release();
    // Cleared so that the released world is not used again through the fixture.
    world = nullptr;
    EXPECT_EQ(agent->navmesh, nullptr);
    EXPECT_EQ(agent->index, -1);
    EXPECT_EQ(path->navmesh, nullptr);
    // With navmesh null, these calls and both deletes must work without reaching into the
    // destroyed mesh.
    EXPECT_FALSE(agent->GoToPoint(6, 0, 6));
    agent->SetPosition(1, 2, 3);
    agent->Stop();
    delete agent;
    delete path;
}

}  // namespace
