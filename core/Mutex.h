#pragma once
// A recursive lock between threads: the thread that holds it may take it again, and
// must unlock it as often as it locked it.
#include <mutex>
#include <string>

#include "core/Object.h"

namespace Corvantis {

class Mutex : public Object {
public:
    Mutex();
    virtual ~Mutex();
    virtual std::string GetClassName();
    virtual void Lock();
    virtual void Unlock();

    std::recursive_mutex criticalsection;
};

}  // namespace Corvantis
