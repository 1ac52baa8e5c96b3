#include "window/Event.h"

#include <cmath>
#include <climits>
#include <unordered_map>
#include <unordered_set>

#include "window/NativeWindow.h"

namespace Corvantis {

namespace {

NativeWindow::EmitListener emitlistener = nullptr;

// Source object -> the records that name it (main thread only). A source carries one
// destroy hook while any record names it.
std::unordered_map<Object*, std::unordered_set<EventSource*>>& Named() {
    static std::unordered_map<Object*, std::unordered_set<EventSource*>> named;
    return named;
}

// Truncation toward zero; values outside the int range (and NaN) cannot be represented
// and are clamped (NaN gives 0) instead of being undefined.
int Truncate(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

void EventSource::Set(Object* o) {
    if (o == object) return;
    auto& named = Named();
    if (object) {
        auto it = named.find(object);
        if (it != named.end()) {
            it->second.erase(this);
            if (it->second.empty()) {
                named.erase(it);
                object->RemoveHook(DestroyHook, reinterpret_cast<void*>(&EventSource::Forget));
            }
        }
    }
    object = o;
    if (object) {
        auto& records = named[object];
        if (records.empty()) object->AddHook(DestroyHook, reinterpret_cast<void*>(&EventSource::Forget));
        records.insert(this);
    }
}

void EventSource::Forget(Object* deleted) {
    auto& named = Named();
    auto it = named.find(deleted);
    if (it == named.end()) return;
    for (EventSource* record : it->second) record->object = nullptr;
    named.erase(it);
}

Event::Event(int id_, Object* source_, int data_, float x_, float y_, float z_)
    : id(id_), source(source_), data(data_), x(Truncate(x_)), y(Truncate(y_)), z(Truncate(z_)) {}

std::string Event::GetClassName() { return "Event"; }

std::string Event::Debug() {
    return "{id=" + std::to_string(id) + ",source=" + Object::GetAddress(source) + ",data=" + std::to_string(data) +
           ",x=" + std::to_string(x) + ",y=" + std::to_string(y) + ",z=" + std::to_string(z) + "}";
}

void Event::Emit(Event& event) {
    if (emitlistener) emitlistener(event);
}

namespace NativeWindow {

void SetEmitListener(EmitListener listener) { emitlistener = listener; }
EmitListener GetEmitListener() { return emitlistener; }

}  // namespace NativeWindow

}  // namespace Corvantis
