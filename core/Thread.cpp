#include "core/Thread.h"

#include <system_error>

#include "core/Mutex.h"

namespace Corvantis {

Thread::Thread() : argument(nullptr), result(0), state(0), mutex(new Mutex), entry(nullptr) {}

Thread::~Thread() {
    Wait();
    if (mutex) {
        mutex->Release();
        mutex = nullptr;
    }
}

std::string Thread::GetClassName() { return "Thread"; }

Thread* Thread::Create(EntryFunction entry, void* argument) {
    Thread* thread = new Thread;
    thread->state = 1;
    thread->entry = entry;
    thread->argument = argument;
    try {
        // Every field is set before the thread exists, so it runs at once.
        thread->handle = std::thread(&Thread::ThreadEntry, thread);
    } catch (const std::system_error&) {
        thread->state = 0;
        delete thread;
        return nullptr;
    }
    return thread;
}

void Thread::ThreadEntry(Thread* thread) {
    int r = thread->entry(thread->argument);
    thread->result = r;
    thread->mutex->Lock();
    thread->state = 0;
    thread->mutex->Unlock();
}

void Thread::Wait() {
    // Joined exactly once; later calls find no joinable thread and return at once.
    if (handle.joinable()) handle.join();
    mutex->Lock();
    state = 0;
    mutex->Unlock();
}

int Thread::GetState() {
    mutex->Lock();
    int s = state;
    mutex->Unlock();
    return s;
}

int Thread::GetResult() {
    if (GetState() != 0) return 0;
    return result;
}

}  // namespace Corvantis
