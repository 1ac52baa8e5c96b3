#include "core/ObjectCensus.h"

#include <mutex>
#include <unordered_set>

#include "core/Object.h"

namespace Corvantis {

namespace ObjectCensus {

bool on = false;

namespace {

// Made by Start and never deleted: objects destroyed by the static destructors after main
// still find it.
struct Registry {
    std::mutex lock;
    std::unordered_set<Object*> live;
};

Registry* registry = nullptr;

}  // namespace

void Start() {
    if (on) return;
    registry = new Registry;
    on = true;
}

void Add(Object* object) {
    std::lock_guard<std::mutex> guard(registry->lock);
    registry->live.insert(object);
}

void Remove(Object* object) {
    std::lock_guard<std::mutex> guard(registry->lock);
    registry->live.erase(object);
}

std::map<std::string, int> Count() {
    std::map<std::string, int> counts;
    if (!on) return counts;
    std::lock_guard<std::mutex> guard(registry->lock);
    for (Object* object : registry->live) ++counts[object->GetClassName()];
    return counts;
}

}  // namespace ObjectCensus

}  // namespace Corvantis
