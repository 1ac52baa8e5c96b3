/*
 * One process-wide game clock kept in file-level variables and advanced by calling Step or Update
 * once a frame. Both read the millisecond counter, subtract the time spent paused and compare with
 * the previous frame. Step adds a fixed frame length and sleeps off what is left, while Update
 * follows real time and smooths the speed factor. Neither moves the clock during a pause, and
 * Resume adds the length of the pause to the total they subtract.
 */
#include "core/Time.h"

#include <cmath>

#include "core/platform/Platform.h"

namespace Corvantis {

namespace {
int (*millisource)() = nullptr;
void (*delaysink)(int) = nullptr;

bool started = false;
bool paused = false;
int starttime = 0;
int previoustime = 0;
int currenttime = 0;
int pausedtotal = 0;
int pausestart = 0;
float speed = 1.0f;

// Differences of the wrapping millisecond counter.
int Sub(int a, int b) { return static_cast<int>(static_cast<unsigned int>(a) - static_cast<unsigned int>(b)); }
int Add(int a, int b) { return static_cast<int>(static_cast<unsigned int>(a) + static_cast<unsigned int>(b)); }

void Start() {
    started = true;
    starttime = previoustime = Time::Millisecs();
    currenttime = 0;
}
}  // namespace

int Time::Millisecs() { return millisource ? millisource() : Platform::Millisecs(); }

void Time::Delay(int ms) {
    if (ms <= 0) return;
    if (delaysink) {
        delaysink(ms);
    } else {
        Platform::Sleep(ms);
    }
}

void Time::Step(int framerate) {
    if (!started) Start();
    float frametime = static_cast<float>(1000.0 / framerate);
    if (paused) return;
    int now = Millisecs();
    if (previoustime == 0) {
        currenttime = 0;
        previoustime = now;
        return;
    }
    now = Sub(now, pausedtotal);
    int elapsed = Sub(now, previoustime);
    if (frametime > static_cast<float>(elapsed)) {
        // At 60 frames a second a frame lasts 16.67 ms; with 10 ms elapsed the wait is 6 ms.
        double wait = std::trunc(static_cast<double>(frametime) - elapsed);
        // A frame rate of 0 or below gives no sensible wait: skip the sleep.
        if (std::isfinite(wait) && wait > 0.0 && wait < 2147483647.0) {
            int w = static_cast<int>(wait);
            Delay(w);
            // Advanced by the requested wait instead of read again, so oversleeping counts as
            // elapsed time in the next frame and shortens its wait.
            now = Add(now, w);
        }
    }
    double next = std::trunc(static_cast<double>(static_cast<float>(currenttime + frametime)));
    if (std::isfinite(next) && next >= -2147483648.0 && next <= 2147483647.0) {
        currenttime = static_cast<int>(next);
    }
    speed = 1.0f;
    previoustime = now;
}

void Time::Update(int framerate) {
    float frametime = static_cast<float>(1000.0 / framerate);
    if (paused) return;
    int now = Millisecs();
    if (!started) {
        Start();
        return;
    }
    now = Sub(now, pausedtotal);
    int elapsed = Sub(now, previoustime);
    // With a positive frame rate this keeps the speed above zero, which UPS divides by.
    if (elapsed < 1) elapsed = 1;
    currenttime = Sub(now, starttime);
    // Half the old speed plus half the new ratio: at 60 frames a second, a 33 ms frame after speed
    // 1 gives 0.5 + 0.5 * 1.98 = 1.49.
    speed = speed * 0.5f + (1.0f - 0.5f) * (static_cast<float>(elapsed) / frametime);
    previoustime = now;
}

void Time::Pause() {
    if (!started) Start();
    if (!paused) {
        paused = true;
        pausestart = Millisecs();
    }
}

void Time::Resume() {
    if (paused) {
        paused = false;
        pausedtotal = Add(pausedtotal, Sub(Millisecs(), pausestart));
    }
}

float Time::GetSpeed() { return speed; }

int Time::GetCurrent() { return currenttime; }

float Time::UPS(int framerate) { return static_cast<float>(framerate) / speed; }

void Time::SetSource(int (*millisecs)(), void (*delay)(int ms)) {
    millisource = millisecs;
    delaysink = delay;
}

void Time::Reset() {
    started = paused = false;
    starttime = previoustime = currenttime = pausedtotal = pausestart = 0;
    speed = 1.0f;
}

}  // namespace Corvantis
