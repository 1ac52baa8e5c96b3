// The first game of the guide (examples/first), as its reader runs it: the executable opens
// its window and shows the line of text over the background, and the window's close button
// ends it cleanly. The frame is read from the screen of an X server of the test's own; the
// close button is the window manager's message to the window, sent by the test.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/renderer_gl2/SampleSupport.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

constexpr int W = 640, H = 480;

// The top-level window whose title is `title`, or None.
::Window FindWindow(Display* display, ::Window under, const std::string& title) {
    XTextProperty name;
    if (XGetWMName(display, under, &name)) {
        bool match = name.value && std::string(reinterpret_cast<char*>(name.value), name.nitems) == title;
        if (name.value) XFree(name.value);
        if (match) return under;
    }
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ::Window found = None;
    if (XQueryTree(display, under, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == None; ++i) found = FindWindow(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

// The window's area of the screen as 0xRRGGBB values, top row first; empty when unreadable.
std::vector<long> Capture(Display* display, ::Window window) {
    int x = 0, y = 0;
    ::Window child;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return {};
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, W, H, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<long> pixels(size_t(W) * H);
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) pixels[size_t(j) * W + i] = static_cast<long>(XGetPixel(image, i, j) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// What the close button of a window manager sends.
void Close(Display* display, ::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

bool Near(long pixel, int r, int g, int b) {
    auto close = [](long v, int want) { return v >= want - 3 && v <= want + 3; };
    return close((pixel >> 16) & 0xFF, r) && close((pixel >> 8) & 0xFF, g) && close(pixel & 0xFF, b);
}

}  // namespace

TEST(FirstGame, ShowsItsTextAndEndsWhenTheWindowIsClosed) {
    OwnDisplay screen;
    CORVANTIS_REQUIRE(screen.Started(), screen.Error());
    Display* display = XOpenDisplay(screen.Name().c_str());
    ASSERT_NE(display, nullptr) << screen.Name();
    // A window can go between listing it and asking for its name (the engine's start-up makes
    // and destroys windows of its own): such a request fails and the search goes on, where
    // Xlib's own handler would end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ScratchDir game{"first"};
    CopyBaseAssets(game.Path());
    CopySample("first", game.Path());

    RunResult run;
    std::thread engine([&] { run = screen.RunEngine(game.Path(), {}, 60); });
    // The background (0.1, 0.2, 0.4) at a corner, then the text's pale yellow (1, 1, 0.6)
    // in the band it is drawn into, with the background between the letters.
    std::vector<long> frame;
    ::Window window = None;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        if (window == None) window = FindWindow(display, DefaultRootWindow(display), "First game");
        if (window != None) {
            frame = Capture(display, window);
            if (!frame.empty() && Near(frame[size_t(H - 5) * W + 5], 26, 51, 102)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The text's pixels and the box around them; the background inside that box.
    int text = 0, background = 0, left = W, right = -1, top = H, bottom = -1;
    for (int y = 0; y < H && !frame.empty(); ++y)
        for (int x = 0; x < W; ++x)
            if (Near(frame[size_t(y) * W + x], 255, 255, 153)) {
                ++text;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) background += Near(frame[size_t(y) * W + x], 26, 51, 102);
    if (window != None) Close(display, window);
    engine.join();
    XCloseDisplay(display);

    ASSERT_NE(window, static_cast<::Window>(None)) << run.output;
    ASSERT_FALSE(frame.empty());
    EXPECT_TRUE(Near(frame[size_t(H - 5) * W + 5], 26, 51, 102)) << std::hex << frame[size_t(H - 5) * W + 5];
    // One line of 32-pixel text from (40, 200), as letters over the background.
    EXPECT_GT(text, 1500) << left << "," << top << " " << right << "," << bottom;
    EXPECT_NEAR(left, 40, 6);
    EXPECT_NEAR(top, 200, 6);
    EXPECT_GT(right, 400);
    EXPECT_LT(bottom - top, 45);
    // Drawn without the alpha blend mode, each glyph would be a solid block: about as much
    // text colour as background in the box, instead of a quarter or less.
    EXPECT_GT(background, 3 * text) << "letters, not solid blocks: " << text << " " << background;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const std::string& line : run.Lines()) EXPECT_NE(line.rfind("Error", 0), 0u) << line;
    EXPECT_EQ(run.output.find("Lua Error"), std::string::npos) << run.output;
}
