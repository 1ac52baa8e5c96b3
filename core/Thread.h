#pragma once
// A worker thread running one function with one argument. The creating thread polls
// GetState and collects the result; destroying a running Thread waits for it.
#include <string>
#include <thread>

#include "core/Object.h"

namespace Corvantis {

class Mutex;

class Thread : public Object {
public:
    typedef int (*EntryFunction)(void* argument);

    // A running thread calling entry(argument), or null when it cannot be started.
    static Thread* Create(EntryFunction entry, void* argument);

    Thread();
    virtual ~Thread();
    virtual std::string GetClassName();
    // Blocks until the thread has ended, then marks it finished.
    virtual void Wait();
    // 1 while the entry function runs, 0 once it has returned.
    virtual int GetState();
    // The entry function's return value once GetState() is 0; 0 before.
    virtual int GetResult();

    void* argument;
    int result;
    int state;
    std::thread handle;
    Mutex* mutex;
    EntryFunction entry;

private:
    static void ThreadEntry(Thread* thread);
};

}  // namespace Corvantis
