// Particle emitters on screen: the base particle material draws each alive particle as a
// soft round dot of its colour, through the camera's depth-sorted pass; waiting particles
// draw nothing.
#include <gtest/gtest.h>

#include "scene/Emitter.h"
#include "tests/renderer_gl2/SceneRenderSupport.h"

using namespace Corvantis;
using CorvantisTest::Frame;

namespace {

class EmitterRender : public CorvantisTest::SceneRender {};

TEST_F(EmitterRender, AliveParticlesDrawRoundDotsOfTheirColour) {
    // One particle of half size 1 at the origin, 3 units in front of the camera.
    Emitter* e = Emitter::Create(1);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->GetMaterial(), nullptr);
    e->SetVelocity(0, 0, 0);
    e->SetEmissionVolume(0, 0, 0);
    e->SetParticleColor(1, 0, 0, 1, 0);
    e->SetParticleColor(1, 0, 0, 1, 1);
    e->SetMaxScale(10);
    e->Pause();  // nothing alive: it keeps restarting and draws nothing
    Frame idle = Render();
    EXPECT_EQ(idle.Count(CorvantisTest::Reddish), 0);

    e->Play();
    Frame frame;
    for (int i = 0; i < 20; ++i) frame = Render();  // two steps a frame: 40 steps, full alpha
    EXPECT_EQ(e->alivecount, 1);
    EXPECT_TRUE(frame.Is(80, 60, 255, 0, 0, 24));
    EXPECT_TRUE(frame.Is(2, 2, 0, 0, 255));
    // A round dot: the quad's corners stay background, its edge midpoints do not reach red.
    EXPECT_TRUE(frame.Is(80 + 18, 60 + 18, 0, 0, 255, 24));
    const int red = frame.Count([](CorvantisTest::Rgb p) { return p.r > 200 && p.b < 60; });
    EXPECT_GT(red, 200);
    EXPECT_LT(red, 40 * 40);
}

}  // namespace
