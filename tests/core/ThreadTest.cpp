/*
 * Tests the thread and mutex wrappers with real threads. A Gate shared by the test and its worker
 * holds the worker inside its entry function until the test opens it, so the running state can be
 * checked without a race. Waits on the gate and on the thread state are bounded to 20 seconds, so
 * a failure shows up as a failed check and not as a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/Mutex.h"
#include "core/Thread.h"

using namespace Corvantis;

namespace {

// The test sets open and the worker sets done just before it returns. Both are atomic because two
// threads use them without a lock.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> done{false};
};

int GatedEntry(void* arg) {
    Gate* g = static_cast<Gate*>(arg);
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g->open && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    g->done = true;
    return 7;
}

// Polls with a bounded wait.
bool WaitFinished(Thread* t) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // State 0 means the entry function has finished; a running thread reports 1.
    while (t->GetState() != 0) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(ThreadTest, StateAndResult) {
    Gate gate;
    Thread* t = Thread::Create(&GatedEntry, &gate);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetClassName(), "Thread");
    EXPECT_EQ(t->GetState(), 1);
    // The gate is still closed here, so the result must be 0 and the call must not wait for the
    // thread. A blocking call would return 7 once the worker's time limit ran out.
    EXPECT_EQ(t->GetResult(), 0);  // still running
    gate.open = true;
    ASSERT_TRUE(WaitFinished(t));
    EXPECT_EQ(t->GetResult(), 7);
    t->Wait();
    t->Wait();  // harmless twice
    EXPECT_EQ(t->GetState(), 0);
    EXPECT_EQ(t->Release(), 0);
}

TEST(ThreadTest, DestroyingARunningThreadWaitsForIt) {
    Gate gate;
    Thread* t = Thread::Create(&GatedEntry, &gate);
    ASSERT_NE(t, nullptr);
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.open = true;
    });
    // The gate is still closed when Release is called, so it has to block until the opener lets
    // the worker finish. Returning early would leave the worker using a Gate on a stack frame that
    // is about to go away.
    t->Release();
    EXPECT_TRUE(gate.done);
    // Joined before the function ends, because destroying a joinable std::thread terminates the
    // process.
    opener.join();
}

TEST(ThreadTest, MutexIsRecursive) {
    Mutex* m = new Mutex;
    EXPECT_EQ(m->GetClassName(), "Mutex");
    std::atomic<bool> taken{false};
    m->Lock();
    m->Lock();
    std::thread other([&] {
        m->Lock();
        taken = true;
        m->Unlock();
    });
    // One of two locks is undone, so the other thread must still be blocked. The short sleep gives
    // it a chance to get in wrongly; if it is merely slow to start, the check still passes.
    m->Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken);  // still held once
    m->Unlock();
    other.join();
    EXPECT_TRUE(taken);
    m->Release();
}

}  // namespace
