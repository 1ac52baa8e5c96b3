// The Window, Event, Key and Device script classes.
#include "app/Interpreter.h"
#include "tests/support/ScriptTest.h"
#include "tests/window/WindowTestSupport.h"

using namespace Corvantis;
using namespace WindowTest;

namespace {

// Drives the script bindings with Lua snippets: Run executes one, Eval gives an expression's value
// as text and ErrorOf gives the message of a failing one. Lua globals carry objects from one
// snippet to the next within a test. The window tests ask for a display before the base set-up,
// while the key, event and device tests run without one. Where a test injects SDL events, Global
// fetches the engine window behind the Lua value, so that the events and the script calls act on
// the same object.
class WindowScript : public CorvantisTest::ScriptTest {
protected:
    void SetUp() override {
        CORVANTIS_REQUIRE(NativeWindow::HasDisplay(), CorvantisTest::NoDisplay);
        ScriptTest::SetUp();
    }
    // The engine window behind a script global.
    Window* Global(const std::string& name) {
        // GetGlobal leaves the value on the interpreter's stack, so the old size is put back
        // before returning. The cast is unchecked: name must be a global that holds a window.
        int saved = Interpreter::GetStackSize();
        Interpreter::GetGlobal(name);
        Window* w = static_cast<Window*>(Interpreter::ToObject(-1));
        Interpreter::SetStackSize(saved);
        return w;
    }
};

// Constants and event records need no display.
class InputScript : public CorvantisTest::ScriptTest {};

}  // namespace

TEST_F(InputScript, KeyHasTheVirtualKeyCodes) {
    // Counts the entries of the class's getter table, so a key constant added or lost fails here
    // even when the sample below does not list it.
    EXPECT_EQ(Eval("(function() local n = 0 for k in pairs(Key['.get']) do n = n + 1 end return n end)()"), "101");
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"A", "65"},          {"D0", "48"},      {"NumPad0", "96"},    {"F1", "112"},
        {"F12", "123"},       {"Alt", "18"},     {"ControlKey", "17"}, {"RControlKey", "17"},
        {"Shift", "16"},      {"Escape", "27"},  {"Subtract", "189"},  {"NumPadSubtract", "109"},
        {"WindowsKey", "91"}, {"LButton", "1"},  {"RButton", "2"},     {"MButton", "4"},
        {"XButton1", "5"},    {"XButton2", "6"}, {"Tilde", "192"},     {"NumPadAddition", "107"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(std::string("Key.") + c.name), c.value) << c.name;
}

TEST_F(InputScript, EventRecordsFromScripts) {
    EXPECT_EQ(Eval("Event.WindowMove"), "13");
    EXPECT_EQ(Eval("Event.MouseMove"), "12");
    EXPECT_EQ(Eval("Event.TouchDown"), "1");
    EXPECT_EQ(Eval("Event.KeyDown"), "8");

    ASSERT_TRUE(Run("e = Event:new(8, nil, 65)"));
    EXPECT_EQ(Eval("e.id"), "8");
    EXPECT_EQ(Eval("e.data"), "65");
    EXPECT_EQ(Eval("e.source"), "nil");
    EXPECT_EQ(Eval("e:Debug()"), "{id=8,source=0x00000000,data=65,x=0,y=0,z=0}");
    EXPECT_EQ(Eval("e:GetClassName()"), "Event");
    EXPECT_EQ(Eval("e.x"), "nil");  // the coordinates are not script-visible
    EXPECT_TRUE(Run("e:Release()"));

    // The float arguments lose their fraction toward zero on the way into the record: 2.9 gives 2
    // and -2.9 gives -2.
    EXPECT_EQ(Eval("Event(0, nil, 0, 2.9, -2.9, 0.5):Debug()"), "{id=0,source=0x00000000,data=0,x=2,y=-2,z=0}");
    EXPECT_EQ(Eval("Event:new():Debug()"), "{id=0,source=0x00000000,data=0,x=0,y=0,z=0}");
    // Assigned numbers are truncated too, 3.9 to 3 and -7.5 to -7. The source sits in the global
    // o, which keeps it reachable while e.source is read below.
    ASSERT_TRUE(Run("e = Event(Event.KeyUp) e.id = 3.9 e.data = -7.5 o = Event() e.source = o"));
    EXPECT_EQ(Eval("e.id"), "3");
    EXPECT_EQ(Eval("e.data"), "-7");
    EXPECT_EQ(Eval("e.source:GetClassName()"), "Event");

    // The record holds no reference to its source: once the source is gone it reads nil.
    ASSERT_TRUE(Run("src = Event:new() e = Event(Event.KeyDown, src, 65) src:Release()"));
    EXPECT_EQ(Eval("e.source"), "nil");

    // Three kinds of misuse, each with its own message: an instance field read through the class,
    // a value of the wrong type assigned, and a constructor argument of the wrong type.
    EXPECT_NE(ErrorOf("return Event.id").find("invalid 'self' in accessing variable 'id'"), std::string::npos);
    EXPECT_NE(ErrorOf("e.data = 'x'").find("invalid type in variable assignment."), std::string::npos);
    EXPECT_NE(ErrorOf("Event:new('x')").find("error in function 'new'."), std::string::npos);
}

TEST_F(InputScript, DeviceAnswers) {
    EXPECT_EQ(Eval("Device.Landscape"), "0");
    EXPECT_EQ(Eval("Device.Portrait"), "1");
    EXPECT_EQ(Eval("Device:GetOrientation()"), "0");
    ASSERT_TRUE(Run("Device:SetOrientation(Device.Portrait)"));
    EXPECT_EQ(Eval("Device:GetOrientation()"), "1");
    // 0.9 truncates to 0, which is Landscape; this also leaves the shared orientation as the test
    // found it.
    ASSERT_TRUE(Run("Device:SetOrientation(0.9)"));
    EXPECT_EQ(Eval("Device:GetOrientation()"), "0");
}

TEST_F(WindowScript, CreateDefaultsAndTheTitleForm) {
    ASSERT_TRUE(Run("w = Window:Create()"));
    EXPECT_EQ(Eval("w:Debug()"), "{title=\"Corvantis\",shape=_{0,0,1024,768}}");
    EXPECT_EQ(Eval("w:GetClassName()"), "Window");
    EXPECT_EQ(Eval("rawequal(Window:GetCurrent(), w)"), "true");
    ASSERT_NE(Global("w"), nullptr);
    EXPECT_EQ(Global("w")->GetStyle(), Window::Titlebar);

    // Given a title, Create returns two values, the window and then the title, so t receives the
    // string.
    ASSERT_TRUE(Run("h, t = Window:Create('Hello', 5, 6, 300, 200, Window.Hidden + Window.Titlebar)"));
    EXPECT_EQ(Eval("t"), "Hello");
    // The shape printed by Debug starts at 0,0 although the window was asked for at 5,6: it
    // carries the size, not the position.
    EXPECT_EQ(Eval("h:Debug()"), "{title=\"Hello\",shape=_{0,0,300,200}}");
    // A hidden window does not become current, so w still is.
    EXPECT_EQ(Eval("rawequal(Window:GetCurrent(), w)"), "true");
    ASSERT_TRUE(Run("t2, t3 = Window:Create('Alone', 0, 0, 300, 200, Window.Hidden)"));
    EXPECT_EQ(Eval("t3"), "Alone");

    // A full-screen size the display lacks: nil, then the title.
    ASSERT_TRUE(Run("f, ft = Window:Create('f', 0, 0, 1001, 555, Window.FullScreen)"));
    EXPECT_EQ(Eval("f"), "nil");
    EXPECT_EQ(Eval("ft"), "f");

    // The joined text reads as 1, 2, 16, 32 and 64. These are separate bits, which is why scripts
    // may combine styles with +, as above, as long as no flag is added twice.
    EXPECT_EQ(Eval("Window.Titlebar .. Window.Resizable .. Window.Center .. Window.Hidden .. Window.FullScreen"),
              "12163264");
    EXPECT_NE(ErrorOf("Window:Create(true)").find("error in function 'Create'."), std::string::npos);
    EXPECT_NE(ErrorOf("Window:Create('x', 'y')").find("error in function 'Create'."), std::string::npos);
    // f is nil and has nothing to release. Once w is gone no other window takes its place as the
    // current one.
    EXPECT_TRUE(Run("w:Release() h:Release() t2:Release()"));
    EXPECT_EQ(Eval("Window:GetCurrent()"), "nil");
}

TEST_F(WindowScript, ArgumentsAreTruncatedAndDefaultsAsSpecified) {
    ASSERT_TRUE(Run("w = Window:Create('t', 0, 0, 320, 240, Window.Hidden)"));
    Window* w = Global("w");
    ASSERT_NE(w, nullptr);
    PushKey(w, SDL_SCANCODE_A, true);
    // 65.9 is cut to 65, the code of A.
    EXPECT_EQ(Eval("w:KeyDown(65.9)"), "true");
    EXPECT_EQ(Eval("w:KeyHit(Key.A)"), "true");
    // The first KeyHit used up the press, so the second finds none.
    EXPECT_EQ(Eval("w:KeyHit(Key.A)"), "false");
    // Codes just outside 0 to 255 answer false instead of raising a script error.
    EXPECT_EQ(Eval("w:KeyDown(-1)"), "false");
    EXPECT_EQ(Eval("w:KeyDown(256)"), "false");

    // MouseHit() asks for button 2, MouseDown() for button 1.
    PushButton(w, SDL_BUTTON_RIGHT, true);
    EXPECT_EQ(Eval("w:MouseDown()"), "false");
    EXPECT_EQ(Eval("w:MouseHit()"), "true");
    PushButton(w, SDL_BUTTON_LEFT, true);
    // The right button's hit was read above, and the left press does not count for the default
    // button 2; it stays waiting for MouseHit(1) below.
    EXPECT_EQ(Eval("w:MouseHit()"), "false");
    EXPECT_EQ(Eval("w:MouseDown()"), "true");
    EXPECT_EQ(Eval("w:MouseHit(1)"), "true");
    EXPECT_EQ(Eval("w:MouseDown(6)"), "false");
    // An explicit nil is not the same as an argument left out: it is an error, not button 1.
    EXPECT_NE(ErrorOf("w:MouseDown(nil)").find("error in function 'MouseDown'."), std::string::npos);

    PushWindowEvent(w, SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(Eval("w:Closed()"), "true");
    EXPECT_EQ(Eval("w:Closed()"), "false");

    // SetLayout shows the window (which then takes the focus), so it comes after the input.
    ASSERT_TRUE(Run("w:SetLayout(10.7, 20.2, 800.9, 600.5)"));
    int x, y;
    SDL_GetWindowPosition(static_cast<SDL_Window*>(NativeWindow::GetHandle(w)), &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // 800.9 by 600.5 is truncated like the position, not rounded up to 801.
    EXPECT_EQ(Eval("w:GetWidth() .. 'x' .. w:GetHeight()"), "800x600");
    EXPECT_EQ(Eval("w:GetClientWidth() .. 'x' .. w:GetClientHeight()"), "800x600");

    EXPECT_EQ(Eval("w:MouseZ()"), "0");
    EXPECT_EQ(Eval("w:TouchDown(0)"), "false");
    EXPECT_EQ(Eval("w:TouchHit(0)"), "false");
    ASSERT_TRUE(Run("w:Minimize()"));
    EXPECT_EQ(Eval("w:Minimized()"), "true");
    ASSERT_TRUE(Run("w:Maximize()"));
    EXPECT_EQ(Eval("w:Maximized()"), "true");
    ASSERT_TRUE(Run("w:Restore() w:FlushKeys() w:FlushMouse() w:Show() w:Hide()"));
    EXPECT_EQ(Eval("w:Maximized()"), "false");

    // Members the scripts do not reach.
    EXPECT_EQ(Eval("w.HasFocus"), "nil");
    EXPECT_EQ(Eval("w.Activate"), "nil");
    EXPECT_EQ(Eval("w.GetClientX"), "nil");

    // Called with a dot, so nil takes the place of the window and 1 that of the key.
    EXPECT_NE(ErrorOf("w.KeyHit(nil, 1)").find("invalid 'self' in function 'KeyHit'"), std::string::npos);
    // The fourth number has no default, unlike the arguments of Create.
    EXPECT_NE(ErrorOf("w:SetLayout(1, 2, 3)").find("error in function 'SetLayout'."), std::string::npos);

    // A released window's script value fails instead of reaching freed memory.
    ASSERT_TRUE(Run("w:Release()"));
    EXPECT_NE(ErrorOf("w:GetWidth()").find("invalid 'self' in function 'GetWidth'"), std::string::npos);
}

TEST_F(WindowScript, VectorResultsAreNewCollectedValues) {
    ASSERT_TRUE(Run("w = Window:Create('t', 0, 0, 320, 240, Window.Hidden)"));
    EXPECT_EQ(Eval("w:GetTouchPosition(0):GetClassName()"), "Vec2");
    EXPECT_EQ(Eval("w:GetTouchPosition(0).x + w:GetTouchPosition(0).y"), "0");
    EXPECT_EQ(Eval("w:GetMousePosition():GetClassName()"), "Vec3");
    EXPECT_EQ(Eval("w:GetMousePosition().z"), "0");
    // Two calls give two separate objects, so a script may keep or change one without touching the
    // other.
    EXPECT_EQ(Eval("rawequal(w:GetMousePosition(), w:GetMousePosition())"), "false");
    EXPECT_EQ(Eval("Device:GetAcceleration():GetClassName()"), "Vec3");
    // Writing to a returned vector must not reach the engine's answer, which still sums to 0 on
    // the next call.
    ASSERT_TRUE(Run("a = Device:GetAcceleration() a.x = 5"));
    EXPECT_EQ(Eval("Device:GetAcceleration().x + Device:GetAcceleration().y + Device:GetAcceleration().z"), "0");
    ASSERT_TRUE(Run("w:Release()"));
}
