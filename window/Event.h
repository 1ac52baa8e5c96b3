#pragma once
// The record of one window or input event: what happened, on which object, one integer
// of data and a position. Windows build one for every notification and input message
// they handle and hand it to Event::Emit.
#include <string>

#include "core/Object.h"

namespace Corvantis {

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
    Object* source;  // not counted
    int data;
    int x;
    int y;
    int z;
};

}  // namespace Corvantis
