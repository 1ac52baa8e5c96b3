#pragma once
// A script-test fixture that also needs the graphics driver: a scratch game folder with the
// base files, captured lines, and the current OpenGL 2 driver (off screen without a display);
// and the same for tests that also open windows, which need a display.
#include <gtest/gtest.h>

#include "core/GraphicsDriver.h"
#include "graphics/Font.h"
#include "window/NativeWindow.h"
#include "tests/support/ScriptTest.h"

namespace CorvantisTest {

class GraphicsTest : public ScriptTest {
protected:
    Corvantis::GraphicsDriver* driver = nullptr;

    void SetUp() override {
        ScriptTest::SetUp();
        driver = Corvantis::GraphicsDriver::GetCurrent();
        lines.clear();
        CORVANTIS_REQUIRE(driver, "no graphics driver");
        // The 2D drawing state belongs to the driver, which outlives a test: every test
        // starts with no font (the default one loads on first use) and no 2D transform.
        for (Corvantis::Font** held : {&driver->currentfont, &driver->defaultfont}) {
            if (Corvantis::Font* font = *held) {
                *held = nullptr;
                font->Release();
            }
        }
        driver->SetTranslation(0, 0);
        driver->SetRotation(0);
        driver->SetScale(1, 1);
    }

    int CountLines(const std::string& line) const {
        int n = 0;
        for (const std::string& l : lines)
            if (l == line) ++n;
        return n;
    }
};

class WindowGraphicsTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        CORVANTIS_REQUIRE(Corvantis::NativeWindow::HasDisplay(), NoDisplay);
    }
};

}  // namespace CorvantisTest
