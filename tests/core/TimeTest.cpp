/*
 * Drives the frame timer with a fake clock, so exact values can be expected without real waiting.
 * The fixture installs two functions, one that reads a counter and one that logs each sleep and
 * moves the counter on; tests add to the counter to imitate work done in a frame. Step advances
 * game time by a fixed amount and sleeps off what is left of the frame, while Update follows the
 * elapsed time and smooths a speed factor. One last test uses the real clock.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/Time.h"

using namespace Corvantis;

namespace {

// A fake clock: sleeping advances it.
int fakenow = 0;
std::vector<int> delays;
int FakeMillisecs() { return fakenow; }
void FakeDelay(int ms) {
    delays.push_back(ms);
    fakenow += ms;
}

class TimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A start other than zero shows that GetCurrent counts from the reset and not from the raw
        // clock.
        fakenow = 5000;
        delays.clear();
        Time::Reset();
        Time::SetSource(&FakeMillisecs, &FakeDelay);
    }
    void TearDown() override {
        // Null for both functions puts the real clock back, which the test at the end of this file
        // needs.
        Time::SetSource(nullptr, nullptr);
        Time::Reset();
    }
};

TEST_F(TimeTest, StepAdvancesFixedAmountsAndSleepsToTheFrameRate) {
    struct Case {
        int framerate;
        int advance;
    };
    // The advance is the frame time cut to whole milliseconds: 1000 / 60 = 16.67 gives 16, and
    // 1000 / 30 = 33.3 gives 33.
    for (const Case c : {Case{60, 16}, Case{30, 33}}) {
        // Starts the second rate from a fresh clock; the fixture itself calls SetUp only once per
        // test.
        SetUp();
        for (int i = 1; i <= 5; ++i) {
            Time::Step(c.framerate);
            EXPECT_EQ(Time::GetCurrent(), c.advance * i);
            EXPECT_EQ(Time::GetSpeed(), 1.0f);
        }
        // Each tight step sleeps the rest of the frame time, truncated.
        for (int d : delays) EXPECT_EQ(d, c.advance);
        EXPECT_EQ(delays.size(), 5u);
    }
}

TEST_F(TimeTest, SlowFrameDoesNotSleepButStillAdvances) {
    Time::Step(60);
    // 40 ms is more than the 16 ms frame, so no time is left to sleep. Game time still grows by
    // one step, to 32, and does not catch up.
    fakenow += 40;
    delays.clear();
    Time::Step(60);
    EXPECT_TRUE(delays.empty());
    EXPECT_EQ(Time::GetCurrent(), 32);
}

TEST_F(TimeTest, StepWithoutSensibleFrameRateNeverSleeps) {
    Time::Step(0);
    Time::Step(0);
    // 1000 / -5 is -200, which is the whole total, as the two calls above add nothing.
    Time::Step(-5);
    EXPECT_TRUE(delays.empty());
    // An infinite frame time leaves the clock; a negative one runs it backwards.
    EXPECT_EQ(Time::GetCurrent(), -200);
}

TEST_F(TimeTest, UpdateSpeedFactor) {
    Time::Update(60);  // only starts the clock
    EXPECT_EQ(Time::GetCurrent(), 0);
    EXPECT_EQ(Time::GetSpeed(), 1.0f);

    Time::Update(60);  // same millisecond: counts 1 ms
    // The new speed is half the old one plus half the ratio of elapsed to nominal time: 0.5 + 0.5
    // * 1 / 16.67 = 0.53. The 1 ms minimum affects only the speed; current time stays at 0.
    EXPECT_FLOAT_EQ(Time::GetSpeed(), 0.5f + 0.5f * (1.0f / static_cast<float>(1000.0 / 60)));
    EXPECT_EQ(Time::GetCurrent(), 0);

    Time::Reset();
    Time::Update(50);
    fakenow += 60;  // three nominal frames of 20 ms: 1.0 * 0.5 + 0.5 * 3
    Time::Update(50);
    EXPECT_EQ(Time::GetSpeed(), 2.0f);
    // At speed 2 each update covers two nominal frames, so 60 / 2 = 30.
    EXPECT_EQ(Time::UPS(60), 30.0f);
    EXPECT_EQ(Time::GetCurrent(), 60);
    EXPECT_TRUE(delays.empty());
}

TEST_F(TimeTest, PauseHidesThePausedSpan) {
    Time::Update(50);
    fakenow += 20;
    Time::Update(50);
    EXPECT_EQ(Time::GetCurrent(), 20);
    Time::Pause();
    fakenow += 1000;
    Time::Update(50);  // paused: nothing moves
    EXPECT_EQ(Time::GetCurrent(), 20);
    Time::Resume();
    fakenow += 20;
    Time::Update(50);
    EXPECT_EQ(Time::GetCurrent(), 40);
    EXPECT_EQ(Time::GetSpeed(), 1.0f);
    // Millisecs reads the raw clock, so it includes the pause: 20 + 1000 + 20 = 1040.
    EXPECT_EQ(Time::Millisecs(), 5000 + 1040);

    // Step follows the same paused total.
    Time::Reset();
    Time::Step(60);
    Time::Pause();
    fakenow += 500;
    Time::Resume();
    delays.clear();
    Time::Step(60);
    // If the 500 ms pause counted as elapsed, the frame would look late and no sleep would be
    // logged.
    EXPECT_EQ(delays, std::vector<int>{16});
    EXPECT_EQ(Time::GetCurrent(), 32);
}

TEST(TimeRealClockTest, DelayAndMillisecs) {
    int a = Time::Millisecs();
    Time::Delay(-5);  // negative: no sleep
    Time::Delay(0);
    int b = Time::Millisecs();
    EXPECT_LT(b - a, 100);
    Time::Delay(20);
    int c = Time::Millisecs();
    // One millisecond of slack allows for both readings being cut to whole milliseconds.
    EXPECT_GE(c - b, 19);
}

}  // namespace
