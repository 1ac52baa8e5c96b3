#pragma once
// The record of one window or input event: what happened, on which object, one integer
// of data and a position. Windows build one for every notification and input message
// they handle and hand it to Event::Emit.
#include <string>

#include "core/Object.h"

namespace Corvantis {

// The object an event concerns: a plain pointer that holds no reference. When that object
// is deleted before the record, the pointer becomes null instead of dangling.
class EventSource {
public:
    EventSource(Object* object = nullptr) { Set(object); }
    EventSource(const EventSource& other) { Set(other.object); }
    EventSource& operator=(const EventSource& other) {
        Set(other.object);
        return *this;
    }
    EventSource& operator=(Object* o) {
        Set(o);
        return *this;
    }
    ~EventSource() { Set(nullptr); }

    operator Object*() const { return object; }
    Object* operator->() const { return object; }

private:
    void Set(Object* o);
    // Destroy hook of a source object: every record that names it forgets it.
    static void Forget(Object* deleted);

    Object* object = nullptr;
};

class Event : public Object {
public:
    // Event ids.
    static constexpr int TouchDown = 1;
    static constexpr int TouchMove = 2;
    static constexpr int TouchUp = 3;
    static constexpr int WindowClose = 4;
    static constexpr int WindowSize = 5;
    static constexpr int WindowActivate = 6;
    static constexpr int WindowDeactivate = 7;
    static constexpr int KeyDown = 8;
    static constexpr int KeyUp = 9;
    static constexpr int MouseDown = 10;
    static constexpr int MouseUp = 11;
    static constexpr int MouseMove = 12;
    static constexpr int WindowMove = 13;

    // x, y and z are truncated toward zero.
    Event(int id = 0, Object* source = nullptr, int data = 0, float x = 0, float y = 0, float z = 0);

    std::string GetClassName() override;
    // {id=<id>,source=<address>,data=<data>,x=<x>,y=<y>,z=<z>}
    std::string Debug() override;

    // The single exit of window events. Nothing in the engine subscribes: the event is
    // neither stored nor forwarded.
    static void Emit(Event& event);

    int id;
    EventSource source;  // not counted; null once the object is deleted
    int data;
    int x;
    int y;
    int z;
};

}  // namespace Corvantis
