// The event record and the desktop answers of Device.
#include <gtest/gtest.h>

#include <cmath>

#include "window/Device.h"
#include "window/Event.h"

using namespace Corvantis;

// Builds event records by hand and checks what they store, what they print and what happens when
// the object they name goes away, then reads Device's answers. The record keeps a link to its
// source without counting a reference, so the lifetime test depends on the order in which sources
// and records are released. Device's orientation is shared static state, put back before its test
// ends.
TEST(Event, ConstructorStoresItsFieldsAndTruncatesCoordinates) {
    Event defaults;
    EXPECT_EQ(defaults.id, 0);
    EXPECT_EQ(defaults.source, nullptr);
    EXPECT_EQ(defaults.data, 0);
    EXPECT_EQ(defaults.x, 0);
    EXPECT_EQ(defaults.y, 0);
    EXPECT_EQ(defaults.z, 0);

    Event key(8, nullptr, 65);
    EXPECT_EQ(key.id, Event::KeyDown);
    EXPECT_EQ(key.data, 65);
    EXPECT_EQ(key.source, nullptr);
    EXPECT_EQ(key.x + key.y + key.z, 0);

    // Coordinates drop their fraction toward zero, so -2.9 gives -2 and not -3. NaN becomes 0 and
    // 1e20 stops at the largest int, two inputs for which a plain C++ cast to int is undefined.
    struct Case {
        float in;
        int out;
    } cases[] = {{2.9f, 2}, {-2.9f, -2}, {0.5f, 0}, {-0.5f, 0}, {65535.0f, 65535}, {NAN, 0}, {1e20f, 2147483647}};
    for (const Case& c : cases) {
        Event e(0, nullptr, 0, c.in, c.in, c.in);
        EXPECT_EQ(e.x, c.out) << c.in;
        EXPECT_EQ(e.y, c.out) << c.in;
        EXPECT_EQ(e.z, c.out) << c.in;
    }
}

TEST(Event, TextsAndIds) {
    Event e(8, nullptr, 65, 1.5f, -2.5f, 3);
    EXPECT_EQ(e.GetClassName(), "Event");
    EXPECT_EQ(e.Debug(), "{id=8,source=0x00000000,data=65,x=1,y=-2,z=3}");
    Object source;
    Event withsource(Event::WindowClose, &source);
    EXPECT_EQ(withsource.Debug(), "{id=4,source=" + Object::GetAddress(&source) + ",data=0,x=0,y=0,z=0}");
    EXPECT_EQ(source.GetRefCount(), 1);  // the record holds no reference

    const int ids[] = {Event::TouchDown,  Event::TouchMove,      Event::TouchUp,          Event::WindowClose,
                       Event::WindowSize, Event::WindowActivate, Event::WindowDeactivate, Event::KeyDown,
                       Event::KeyUp,      Event::MouseDown,      Event::MouseUp,          Event::MouseMove,
                       Event::WindowMove};
    // The list is in numeric order, so index i holds id i + 1: KeyDown, at index 7, is 8.
    for (int i = 0; i < 13; ++i) EXPECT_EQ(ids[i], i + 1);
}

TEST(Event, TheSourceIsForgottenWhenItIsDeleted) {
    // The record holds no reference, so its source may go first: it then reads null
    // instead of pointing at a deleted object.
    Object* source = new Object;
    Object* other = new Object;
    Event* event = new Event(Event::KeyDown, source, 65);
    Event later(Event::KeyUp, source);
    Event copy(later);
    EXPECT_EQ(source->GetRefCount(), 1);
    // Moved to another object before the old source dies, so this record must keep other while
    // later and copy are cleared.
    event->source = other;
    source->Release();
    EXPECT_EQ(later.source, nullptr);
    EXPECT_EQ(copy.source, nullptr);
    EXPECT_EQ(event->source, other);
    event->Release();  // a record deleted first leaves nothing behind in its source
    other->Release();

    Object kept;
    Event assigned;
    assigned.source = &kept;
    assigned.source = nullptr;
    EXPECT_EQ(assigned.source, nullptr);
    // The record goes out of scope while it is its own source, so its destruction must cope with a
    // link to itself.
    assigned.source = &assigned;  // its own source
}

TEST(Device, DesktopAnswers) {
    EXPECT_EQ(Device::Landscape, 0);
    EXPECT_EQ(Device::Portrait, 1);
    EXPECT_EQ(Device::GetOrientation(), Device::Landscape);
    Device::SetOrientation(Device::Portrait);
    EXPECT_EQ(Device::GetOrientation(), Device::Portrait);
    Device::SetOrientation(Device::Landscape);
    EXPECT_EQ(Device::GetOrientation(), Device::Landscape);
    Vec3 a = Device::GetAcceleration();
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(a.z, 0.0f);
}
