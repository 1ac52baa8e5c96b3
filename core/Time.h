#pragma once
// The game clock: raw milliseconds, a fixed-step frame limiter, a smoothed speed factor
// for variable steps, and pause and resume. All times in milliseconds.

namespace Corvantis {

class Time {
public:
    // The monotonic millisecond counter as a wrapping 32-bit value; pauses not subtracted.
    static int Millisecs();
    // Sleeps for ms milliseconds; 0 or negative does not sleep.
    static void Delay(int ms);
    // Fixed steps: advances the current time by exactly 1000/framerate (truncated) and
    // sleeps to the frame rate.
    static void Step(int framerate = 60);
    // Real time with a smoothed speed factor.
    static void Update(int framerate = 60);
    static void Pause();
    static void Resume();
    static float GetSpeed();
    static int GetCurrent();
    static float UPS(int framerate = 60);

    // Replaces the clock source and the sleep (for tests); null restores the system ones.
    static void SetSource(int (*millisecs)(), void (*delay)(int ms));
    // Puts the clock back into its initial, not started state.
    static void Reset();
};

}  // namespace Corvantis
