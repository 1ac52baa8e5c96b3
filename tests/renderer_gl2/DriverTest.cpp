// Start-up of the OpenGL 2 driver, its version and vendor parsers, and capabilities.
#include <gtest/gtest.h>

#include "graphics/Context.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"
#include "tests/renderer_gl2/GLTestSupport.h"

using namespace Corvantis;
using CorvantisTest::GLTest;

// The cases fit one rule: take the first word, drop its dots and fill up with zeros to three
// digits. So "2.1" becomes 21 and then 210, while "1.20" already has three digits and gives 120.
// Spaces in front are skipped, and an empty text gives 0.
TEST(OpenGL2Version, ParsesTheFirstWordAsThreeDigits) {
    struct Case {
        const char* text;
        int version;
    } cases[] = {
        {"2.1.2 NVIDIA 310.90", 212},
        {"2.1", 210},
        {"1.20 NVIDIA via Cg compiler", 120},
        {"4.30 - Build 10.18.10.3345", 430},
        {"3.3.0", 330},
        {"2.0.3", 203},
        {"1.10", 110},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 450},
        {"", 0},
        {"  2.1  ", 210},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenGL2GraphicsDriver::ParseVersion(c.text), c.version) << c.text;
}

// Case does not matter: the lower-case "nvidia and intel" matches both names, and Intel's 3
// replaces NVIDIA's 2. A text with no known name gives 0.
TEST(OpenGL2Vendor, LaterMatchesOverrideEarlierOnes) {
    EXPECT_EQ(OpenGL2GraphicsDriver::ParseVendor("NVIDIA Corporation"), 2);
    EXPECT_EQ(OpenGL2GraphicsDriver::ParseVendor("ATI Technologies Inc."), 1);
    EXPECT_EQ(OpenGL2GraphicsDriver::ParseVendor("Intel"), 3);
    EXPECT_EQ(OpenGL2GraphicsDriver::ParseVendor("Mesa"), 0);
    EXPECT_EQ(OpenGL2GraphicsDriver::ParseVendor("nvidia and intel"), 3);
}

TEST_F(GLTest, StartsWithTheVersionLinesAndItsName) {
    // A fresh start, whatever ran before in this process.
    delete gd;
    // The fixture's own start has already filled the list, and its lines would satisfy the checks
    // below even if this start printed nothing.
    lines.clear();
    gd = dynamic_cast<OpenGL2GraphicsDriver*>(GraphicsDriver::GetCurrent());
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(gd->GetName(), "OpenGL2");
    EXPECT_TRUE(HasLine("Initializing OpenGL2 graphics driver..."));
    EXPECT_TRUE(HasLine("Initializing OpenGL..."));
    // Built from the driver's own numbers, so the test holds on whatever OpenGL the machine
    // offers.
    std::string gl = "OpenGL version " + std::to_string(gd->GetOpenGLVersion());
    std::string glsl = "GLSL version " + std::to_string(gd->GetGLSLVersion());
    EXPECT_TRUE(HasLine(gl)) << gl;
    EXPECT_TRUE(HasLine(glsl)) << glsl;
    EXPECT_GE(gd->GetOpenGLVersion(), 210);
    EXPECT_GE(gd->GetGLSLVersion(), 120);
    EXPECT_TRUE(gd->HasBackgroundContext());
    EXPECT_TRUE(gd->IsAvailable());
    // The background context is current after start-up.
    EXPECT_EQ(static_cast<Buffer*>(gd->currentcontext), gd->currentbuffer);
    // Without this, two null pointers would pass the comparison above.
    EXPECT_NE(gd->currentcontext, nullptr);
}

TEST_F(GLTest, AnswersItsCapabilities) {
    EXPECT_GE(gd->GetMaxColorAttachments(), 4);
    EXPECT_GE(gd->GetMaxTextureUnits(), 16);
    int limit = gd->GetMaxMultisample();
    EXPECT_TRUE(limit == 1 || limit == 2 || limit == 4 || limit == 8 || limit == 16 || limit == 32) << limit;
    EXPECT_TRUE(gd->IsExtensionSupported("GL_ARB_framebuffer_object") ||
                gd->IsExtensionSupported("GL_EXT_framebuffer_object"));
    // Names are compared exactly.
    EXPECT_FALSE(gd->IsExtensionSupported("gl_arb_framebuffer_object"));
    // 0 is a valid answer here, as ParseVendor gives it for names such as "Mesa".
    EXPECT_GE(gd->GetVendor(), 0);
    EXPECT_FALSE(gd->GetRendererName().empty());
    // The same driver is answered again.
    EXPECT_EQ(GraphicsDriver::GetCurrent(), gd);
}
