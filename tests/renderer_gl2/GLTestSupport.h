#pragma once
// GL tests: a fixture that starts the OpenGL 2 driver (it needs a display), captures
// the printed lines, and runs each test in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/GraphicsDriver.h"
#include "core/System.h"
#include "files/FileSystem.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"
#include "tests/support/ScriptTest.h"
#include "tests/support/TestSupport.h"
#include "window/NativeWindow.h"

namespace CorvantisTest {

class GLTest : public ::testing::Test {
protected:
    Corvantis::OpenGL2GraphicsDriver* gd = nullptr;
    std::vector<std::string> lines;
    ScratchDir dir{"gl"};
    std::unique_ptr<ScopedChdir> cd;

    void SetUp() override {
        InstallCaptureHook();
        CapturedLines() = &lines;
        CORVANTIS_REQUIRE(Corvantis::NativeWindow::HasDisplay(), CorvantisTest::NoDisplay);
        Corvantis::OpenGL2GraphicsDriver::Register();
        gd = dynamic_cast<Corvantis::OpenGL2GraphicsDriver*>(Corvantis::GraphicsDriver::GetCurrent());
        ASSERT_NE(gd, nullptr);
        cd = std::make_unique<ScopedChdir>(dir.Path());
    }
    void TearDown() override {
        cd.reset();
        CapturedLines() = nullptr;
    }
    bool HasLine(const std::string& line) const { return std::count(lines.begin(), lines.end(), line) > 0; }
    bool HasLineContaining(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

// RGBA bytes of one pixel at (x, y) of a w-wide image.
inline std::vector<int> PixelAt(const std::vector<unsigned char>& image, int w, int x, int y) {
    size_t at = (static_cast<size_t>(y) * w + x) * 4;
    return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}

}  // namespace CorvantisTest
