// 2D drawing read back pixel by pixel, from a window context (its back buffer, before the
// swap) and from a render buffer (its colour texture): rectangles, lines, points, images,
// colours and blend modes, text and the statistics panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/GraphicsDriver.h"
#include "files/FileSystem.h"
#include "graphics/Buffer.h"
#include "graphics/Context.h"
#include "graphics/Font.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "renderer_gl2/GL.h"
#include "scene/World.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "window/Window.h"

using namespace Corvantis;

namespace {

constexpr int W = 96;
constexpr int H = 64;

struct Pixel {
    int r, g, b, a;
};

struct Point {
    int x, y;
};

// RGBA rows, top row first.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> data;
    Pixel At(int x, int y) const {
        const unsigned char* p = &data[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    bool Lit(int x, int y) const { return At(x, y).r > 128; }
    // Every lit pixel lies inside the box (inclusive corners).
    bool LitOnlyInside(int x0, int y0, int x1, int y1) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Lit(x, y) && (x < x0 || x > x1 || y < y0 || y > y1)) return false;
        return true;
    }
    int CountLit() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += Lit(x, y);
        return n;
    }
};

enum class Target { Window, Buffer };

class Drawing : public CorvantisTest::WindowGraphicsTest, public ::testing::WithParamInterface<Target> {
protected:
    Window* window = nullptr;
    Context* context = nullptr;

    void SetUp() override {
        WindowGraphicsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        window = Window::Create("", 0, 0, W, H, Window::Titlebar);
        ASSERT_NE(window, nullptr);
        context = Context::Create(window);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        if (window) window->Release();
        GraphicsTest::TearDown();
    }

    // Clears black, draws in white (Solid), and reads the frame back.
    Image Draw(const std::function<void(Context*)>& draw, Target target = Target::Window) {
        Buffer* buffer = nullptr;
        if (target == Target::Buffer) {
            buffer = Buffer::Create(W, H, 1, 1, 0);
            EXPECT_NE(buffer, nullptr);
            buffer->Enable();
        }
        // While a render buffer is enabled the current context is the driver's background
        // context, whose colour the drawing uses.
        Context* current = Context::GetCurrent();
        driver->SetColor(0, 0, 0, 1);
        current->SetColor(0, 0, 0, 1);
        (buffer ? static_cast<Buffer*>(buffer) : current)->Clear();
        current->SetBlendMode(0);
        current->SetColor(1, 1, 1, 1);
        draw(current);
        Image image;
        image.width = W;
        image.height = H;
        image.data.resize(size_t(W) * H * 4);
        if (buffer) {
            buffer->GetColorTexture(0)->GetPixels(image.data.data());
            buffer->Disable();
            buffer->Release();
        } else {
            context->GetPixels(image.data.data(), 2);
        }
        return image;
    }
};

TEST_P(Drawing, RectanglesLinesAndPoints) {
    Target t = GetParam();
    struct Case {
        const char* what;
        std::function<void(Context*)> draw;
        int x0, y0, x1, y1;       // every lit pixel lies inside this box...
        std::vector<Point> lit;   // ...these pixels are lit...
        std::vector<Point> dark;  // ...and these are not
    } cases[] = {
        {"filled",
         [](Context* c) { c->DrawRect(10, 10, 4, 3); },
         10,
         10,
         13,
         12,
         {{10, 10}, {13, 12}, {11, 11}},
         {{14, 12}, {13, 13}}},
        {"outline",
         [](Context* c) { c->DrawRect(10, 10, 4, 3, 1); },
         10,
         10,
         13,
         12,
         {{11, 10}, {12, 10}, {13, 11}, {11, 12}, {10, 11}},
         {{11, 11}, {12, 11}}},
        {"negative width fills from the other corner",
         [](Context* c) { c->DrawRect(50, 10, -20, 5, 1); },
         30,
         10,
         49,
         14,
         {{30, 10}, {49, 14}, {40, 12}},
         {{29, 12}, {50, 12}}},
        {"negative height", [](Context* c) { c->DrawRect(5, 30, 3, -4); }, 5, 26, 7, 29, {{5, 26}, {7, 29}}, {{6, 30}}},
        {"zero width", [](Context* c) { c->DrawRect(10, 10, 0, 50); }, 0, 0, -1, -1, {}, {}},
        {"one pixel", [](Context* c) { c->DrawRect(10, 10, 1, 1); }, 10, 10, 10, 10, {{10, 10}}, {}},
        {"one pixel wide", [](Context* c) { c->DrawRect(10, 10, 1, 5, 1); }, 10, 10, 10, 14, {{10, 11}, {10, 13}}, {}},
        {"fraction of a pixel", [](Context* c) { c->DrawRect(10, 10, 0.5f, 0.5f); }, 10, 10, 10, 10, {}, {}},
        {"plot", [](Context* c) { c->Plot(20, 7); }, 20, 7, 20, 7, {{20, 7}}, {}},
        {"line to a point", [](Context* c) { c->DrawLine(5, 5, 5, 5); }, 5, 5, 5, 5, {{5, 5}}, {}},
        {"line with its end point",
         [](Context* c) { c->DrawLine(0, 0, 10, 0, true); },
         0,
         0,
         10,
         0,
         {{0, 0}, {5, 0}, {10, 0}},
         {}},
        {"line without its end point",
         [](Context* c) { c->DrawLine(0, 0, 10, 0); },
         0,
         0,
         9,
         0,
         {{0, 0}, {5, 0}},
         {{10, 0}}},
        {"vertical line", [](Context* c) { c->DrawLine(3, 20, 3, 30); }, 3, 20, 3, 29, {{3, 20}, {3, 25}}, {}},
        {"translated",
         [](Context* c) {
             c->SetTranslation(20, 30);
             c->DrawRect(1, 1, 2, 2);
             c->SetTranslation(0, 0);
         },
         21,
         31,
         22,
         32,
         {{21, 31}, {22, 32}},
         {}},
        // The scale and the rotation also turn the half-pixel offset, which a window and a
        // render buffer point different ways: these boxes allow the one pixel between them.
        {"scaled",
         [](Context* c) {
             c->SetScale(2, 2);
             c->DrawRect(10, 10, 3, 3);
             c->SetScale(1, 1);
         },
         10,
         8,
         17,
         17,
         {{11, 11}, {16, 14}},
         {}},
        {"rotated a quarter turn",
         [](Context* c) {
             c->SetRotation(90);
             c->DrawRect(30, 20, 6, 2);
             c->SetRotation(0);
         },
         26,
         19,
         30,
         27,
         {{28, 21}, {28, 25}},
         {}},
    };
    for (const Case& c : cases) {
        Image image = Draw(c.draw, t);
        EXPECT_TRUE(image.LitOnlyInside(c.x0, c.y0, c.x1, c.y1)) << c.what;
        for (const Point& p : c.lit) EXPECT_TRUE(image.Lit(p.x, p.y)) << c.what << " at " << p.x << "," << p.y;
        for (const Point& p : c.dark) EXPECT_FALSE(image.Lit(p.x, p.y)) << c.what << " at " << p.x << "," << p.y;
    }
}

TEST_P(Drawing, ImagesColoursAndBlendModes) {
    Target t = GetParam();
    // A 4 x 2 texture: top row red, bottom row green.
    Texture* texture = Texture::Create(4, 2);
    ASSERT_NE(texture, nullptr);
    std::string pixels;
    for (int n = 0; n < 4; ++n) pixels += std::string("\xff\x00\x00\xff", 4);
    for (int n = 0; n < 4; ++n) pixels += std::string("\x00\xff\x00\xff", 4);
    texture->SetPixels(pixels.data());

    Image own = Draw([&](Context* c) { c->DrawImage(texture, 5, 6); }, t);
    // Its own size, texel for pixel: the red row on top, the green row below.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Pixel p = own.At(x, y);
            bool inside = x >= 5 && x <= 8;
            EXPECT_EQ(p.r, inside && y == 6 ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p.g, inside && y == 7 ? 255 : 0) << x << "," << y;
        }

    Image stretched = Draw([&](Context* c) { c->DrawImage(texture, 0, 0, 10.9f, 20); }, t);
    EXPECT_EQ(stretched.At(9, 2).r, 255) << "10.9 wide covers 10 pixels";
    EXPECT_EQ(stretched.At(10, 2).r, 0);
    EXPECT_EQ(stretched.At(9, 15).g, 255);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(stretched.At(x, 9).r, 255) << "each texel row covers ten pixel rows";
        EXPECT_EQ(stretched.At(x, 10).g, 255);
    }

    Image tinted = Draw(
        [&](Context* c) {
            c->SetColor(0.5f, 1, 1, 1);
            c->DrawImage(texture, 0, 0, 8, 8);
        },
        t);
    EXPECT_NEAR(tinted.At(2, 1).r, 128, 2) << "the colour tints images";

    Image none = Draw([&](Context*) { driver->DrawImage(nullptr, 0, 0, 8, 8); }, t);
    EXPECT_EQ(none.CountLit(), 0);

    struct Blend {
        int mode;
        float r, g, b, a;  // drawn over a blue (0, 0, 1) rectangle
        int er, eg, eb;
    } blends[] = {
        {0, 1, 0, 0, 0.5f, 255, 0, 0},        // Solid replaces
        {1, 1, 0, 0, 0.5f, 128, 0, 128},      // Alpha mixes
        {2, 0.5f, 0.5f, 0.5f, 1, 0, 0, 128},  // Shade multiplies
        {3, 1, 0, 0, 1, 255, 0, 255},         // Light adds
        {4, 0.5f, 0.5f, 0.5f, 1, 0, 0, 255},  // Mod2X doubles
    };
    for (const Blend& b : blends) {
        Image image = Draw(
            [&](Context* c) {
                c->SetColor(0, 0, 1, 1);
                c->DrawRect(0, 0, 10, 10);
                c->SetBlendMode(b.mode);
                c->SetColor(b.r, b.g, b.b, b.a);
                c->DrawRect(0, 0, 10, 10);
                EXPECT_EQ(c->GetBlendMode(), b.mode);
            },
            t);
        Pixel p = image.At(5, 5);
        EXPECT_NEAR(p.r, b.er, 2) << "blend " << b.mode;
        EXPECT_NEAR(p.g, b.eg, 2) << "blend " << b.mode;
        EXPECT_NEAR(p.b, b.eb, 2) << "blend " << b.mode;
    }
    texture->Release();
}

TEST_P(Drawing, TextStaysInsideItsMeasuredBox) {
    Target t = GetParam();
    Font* font = nullptr;
    Image image = Draw(
        [&](Context* c) {
            c->SetBlendMode(1);
            c->DrawText("HIM", 4, 8);
            font = c->GetFont();
        },
        t);
    ASSERT_NE(font, nullptr);
    int width = font->GetTextWidth("HIM");
    EXPECT_GT(image.CountLit(), 20);
    EXPECT_TRUE(image.LitOnlyInside(4, 8, 4 + width, 8 + font->GetHeight()));

    // The font's own scale 0 draws as 1; scale 2 spaces the same glyphs twice as far apart.
    Image zero = Draw(
        [&](Context* c) {
            c->SetBlendMode(1);
            font->DrawText("HIM", 4, 8, 0);
        },
        t);
    EXPECT_EQ(zero.data, image.data);
    Image spaced = Draw(
        [&](Context* c) {
            c->SetBlendMode(1);
            font->DrawText("HIM", 4, 8, 2);
        },
        t);
    EXPECT_EQ(spaced.CountLit(), image.CountLit());
    EXPECT_FALSE(spaced.LitOnlyInside(4, 8, 4 + width, 8 + font->GetHeight()));
    EXPECT_TRUE(spaced.LitOnlyInside(4, 8, 4 + 2 * width, 8 + font->GetHeight()));
}

TEST_P(Drawing, StatisticsPanel) {
    Target t = GetParam();
    World* world = World::Create();
    ASSERT_NE(world, nullptr);
    auto rows = [](const Image& image) {
        int last = -1;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (image.Lit(x, y)) last = y;
        return last;
    };
    Font* font = nullptr;
    Image two = Draw(
        [&](Context* c) {
            c->DrawStats(2, 2);
            EXPECT_EQ(c->GetBlendMode(), 1);
            font = c->GetFont();
        },
        t);
    Image eight = Draw([&](Context* c) { c->DrawStats(2, 2, true); }, t);
    ASSERT_NE(font, nullptr);
    int step = font->GetHeight() + 2;
    // Two lines end within the second line; all eight lines do not fit into 64 rows at
    // this size, so the extra lines reach further down.
    EXPECT_GT(rows(two), 2 + step);
    EXPECT_LT(rows(two), 2 + 2 * step + 4);
    EXPECT_GT(rows(eight), 2 + 3 * step);

    // The lines are the world's figures in their order, one step apart from y truncated: the
    // same pixels as the texts drawn one by one (the memory lines, whose figures move, lie
    // below the rows compared).
    world->polygons = 1234;
    world->batches = 56;
    world->drawcalls = 78;
    world->rendertime = 9;
    Image panel = Draw([&](Context* c) { c->DrawStats(2.5f, 2.9f, true); }, t);
    const char* texts[] = {"FPS: 60", "1234 polygons", "56 batches", "78 draw calls", "Render time: 9"};
    Image expected = Draw(
        [&](Context* c) {
            c->SetBlendMode(1);
            for (int n = 0; n < 5; ++n) c->DrawText(texts[n], 2.5f, 2.0f + n * step);
        },
        t);
    int compared = std::min(H, 2 + 5 * step);
    EXPECT_TRUE(std::equal(panel.data.begin(), panel.data.begin() + size_t(compared) * W * 4, expected.data.begin()));
    world->Release();

    // Without a world the panel only sets the blend mode.
    ASSERT_EQ(World::GetCurrent(), nullptr);
    Image empty = Draw(
        [&](Context* c) {
            c->DrawStats(2, 2, true);
            EXPECT_EQ(c->GetBlendMode(), 1);
        },
        t);
    EXPECT_EQ(empty.CountLit(), 0);
}

TEST_P(Drawing, CubeMapsFullScreenImagesAndLCDText) {
    Target t = GetParam();
    // A cube map, every face red, is drawn by the cube-map shader.
    Texture* cube = driver->CreateTexture();
    ASSERT_NE(cube, nullptr);
    cube->target = Texture::Cubemap;
    ASSERT_TRUE(cube->Initialize(2, 2, Texture::RGBA8, 0, 1, 0));
    std::string red;
    for (int n = 0; n < 4; ++n) red += std::string("\xff\x00\x00\xff", 4);
    for (int face = 0; face < 6; ++face) cube->SetPixels(red.data(), 0, 0, face);
    Image image = Draw([&](Context* c) { c->DrawImage(cube, 4, 4, 8, 8); }, t);
    EXPECT_NE(driver->shaders[9], nullptr);
    EXPECT_EQ(image.At(7, 7).r, 255);
    EXPECT_EQ(image.At(7, 7).g, 0);
    EXPECT_TRUE(image.LitOnlyInside(4, 4, 11, 11));
    cube->Release();

    // A full-screen image covers the whole buffer. Its corners lie on pixel centres, so in a
    // window, whose rows run the other way, GL leaves the edge row at the top unlit.
    Texture* white = Texture::Create(8, 8);
    ASSERT_NE(white, nullptr);
    std::string pixels(8 * 8 * 4, '\xff');
    white->SetPixels(pixels.data());
    // An image drawn before leaves its offset on the image shader; the full-screen image
    // lands on the same pixels all the same.
    Texture* black = Texture::Create(2, 2);
    ASSERT_NE(black, nullptr);
    std::string blackpixels;
    for (int n = 0; n < 4; ++n) blackpixels += std::string("\x00\x00\x00\xff", 4);
    black->SetPixels(blackpixels.data());
    image = Draw(
        [&](Context* c) {
            c->DrawImage(black, 40, 40);
            driver->DrawFullscreenImage(white);
        },
        t);
    black->Release();
    EXPECT_EQ(image.CountLit(), t == Target::Buffer ? W * H : W * (H - 1));
    EXPECT_TRUE(image.Lit(0, H - 1) && image.Lit(W - 1, H - 1) && image.Lit(W - 1, 1));
    white->Release();

    // LCD glyphs go through the LCD text shader.
    Font* lcd = Font::Load("Fonts/Arial.ttf", 12, Font::LCD);
    ASSERT_NE(lcd, nullptr);
    image = Draw(
        [&](Context* c) {
            c->SetBlendMode(1);
            c->SetFont(lcd);
            c->DrawText("HIM", 4, 8);
        },
        t);
    EXPECT_NE(driver->shaders[5], nullptr);
    EXPECT_GT(image.CountLit(), 10);
    EXPECT_TRUE(image.LitOnlyInside(4, 8, 4 + lcd->GetTextWidth("HIM"), 8 + lcd->GetHeight()));
    lcd->Release();

    // Text mode 2 has no shader of its own.
    driver->BeginText(0, 0, 2);
    EXPECT_EQ(Shader::GetCurrent(), nullptr);
    driver->DrawCharacter(0, 0, 4, 4, Vec4(0, 0, 1, 1));
    driver->EndText();
    EXPECT_EQ(Shader::GetCurrent(), nullptr);
}

class DrawingBothTargets : public Drawing {};

TEST_F(DrawingBothTargets, AWindowAndARenderBufferShowTheSamePixels) {
    // A 3 x 2 image whose texels all differ, text with its glyphs upright, and shapes (no
    // outline: GL's line rules may light a corner in one target and not in the other).
    Texture* texture = Texture::Create(3, 2);
    ASSERT_NE(texture, nullptr);
    std::string pixels;
    for (int n = 0; n < 6; ++n) pixels += std::string({char(40 * n), char(255 - 40 * n), char(n % 2 * 255), '\xff'});
    texture->SetPixels(pixels.data());
    auto draw = [&](Context* c) {
        c->DrawImage(texture, 60, 4);
        c->DrawImage(texture, 60, 10, 9, 8);
        c->DrawRect(2, 40, 7, 5);
        c->DrawLine(20, 40, 30, 50, true);
        c->Plot(40, 40);
        c->SetBlendMode(1);
        c->DrawText("Rg;", 4, 4);
    };
    Image window = Draw(draw, Target::Window);
    Image buffer = Draw(draw, Target::Buffer);
    EXPECT_GT(window.CountLit(), 30);
    int differ = 0;
    for (size_t n = 0; n < window.data.size(); ++n) differ += window.data[n] != buffer.data[n];
    EXPECT_EQ(differ, 0);
    texture->Release();
}

INSTANTIATE_TEST_SUITE_P(Targets, Drawing, ::testing::Values(Target::Window, Target::Buffer),
                         [](const auto& info) { return info.param == Target::Window ? "Window" : "Buffer"; });

class DrawingState : public CorvantisTest::WindowGraphicsTest {};

TEST_F(DrawingState, DefaultFontLoadsOnceAtSize12) {
    Window* window = Window::Create("", 0, 0, W, H, Window::Titlebar);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window);
    ASSERT_NE(context, nullptr);
    lines.clear();
    context->DrawText("a", 0, 0);
    context->DrawText("b", 0, 0);
    EXPECT_EQ(CountLines("Loading font \"" + FileSystem::RealPath("Fonts/Arial.ttf") + "\" (12, 1, 0)..."), 1);
    ASSERT_NE(context->GetFont(), nullptr);
    EXPECT_EQ(context->GetFont()->GetPath(), FileSystem::RealPath("Fonts/Arial.ttf") + "|12|1|0");
    // Setting the current font again changes nothing. A font of another driver (here of none)
    // is not taken: no font is current, and the next text takes the default font again, which
    // the driver keeps (once current, once its own) rather than loading it anew.
    Font* current = context->GetFont();
    context->SetFont(current);
    EXPECT_EQ(context->GetFont(), current);
    EXPECT_EQ(current->GetRefCount(), 2);
    Font foreign;
    context->SetFont(&foreign);
    EXPECT_EQ(driver->currentfont, nullptr);
    EXPECT_EQ(current->GetRefCount(), 1);
    EXPECT_EQ(CountLines("Deleting font \"" + FileSystem::RealPath("Fonts/Arial.ttf") + "|12|1|0\""), 0);
    context->DrawText("c", 0, 0);
    EXPECT_EQ(context->GetFont(), current);
    EXPECT_EQ(CountLines("Loading font \"" + FileSystem::RealPath("Fonts/Arial.ttf") + "\" (12, 1, 0)..."), 1);
    // A script shader stays current through drawing.
    Shader* shader = Shader::Load("./Shaders/Drawing/DrawPrimitive.shader");
    ASSERT_NE(shader, nullptr);
    context->SetShader(shader);
    context->DrawRect(0, 0, 5, 5);
    context->DrawLine(0, 0, 5, 5, true);
    context->DrawText("c", 0, 0);
    EXPECT_EQ(context->GetShader(), shader);
    context->SetShader(nullptr);
    EXPECT_EQ(context->GetShader(), nullptr);
    shader->Release();
    window->Release();
}

// A 2 x 1 texture, black beside white, drawn over 64 x 16 windows: its filter and clamp modes
// show in the middle row, each as the texture holds them at that draw.
class TextureSampling : public CorvantisTest::WindowGraphicsTest {
protected:
    static constexpr int TW = 64, TH = 16;

    static Texture* BlackWhite(int filter) {
        Texture* t = Texture::Create(2, 1);
        const unsigned char pixels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
        if (t) t->SetPixels(pixels);
        if (t) t->SetFilter(filter);
        return t;
    }
    // The reds of the middle row after drawing with the context current.
    static std::vector<int> Drawn(Context* context, const std::function<void()>& draw) {
        context->Enable();
        context->SetBlendMode(0);
        context->SetColor(1, 1, 1, 1);
        draw();
        std::vector<unsigned char> image(TW * TH * 4);
        context->GetPixels(image.data(), 2);
        std::vector<int> row;
        for (int x = 0; x < TW; ++x) row.push_back(image[(TH / 2 * TW + x) * 4]);
        return row;
    }
    // The texture stretched over the window.
    static std::vector<int> Stretched(Context* context, Texture* t) {
        return Drawn(context, [&] { context->DrawImage(t, 0, 0, TW, TH); });
    }
    static int Count(const std::vector<int>& row, int low, int high) {
        return static_cast<int>(std::count_if(row.begin(), row.end(), [&](int v) { return v >= low && v <= high; }));
    }
    // A smooth filter leaves greys between black and white, a pixel filter none.
    static int Greys(const std::vector<int>& row) { return Count(row, 41, 214); }
};

TEST_F(TextureSampling, AFilterSetWhileAnotherContextIsCurrentReachesOnlyItsTexture) {
    // Two windows' contexts, sharing textures: x bound to unit 0 in the second, a in the
    // first. With the second current again, a's filter changes: x, bound there, keeps its own,
    // and a draws with the new one.
    Window* windows[2] = {Window::Create("one", 0, 0, TW, TH, Window::Titlebar),
                          Window::Create("two", 0, 0, TW, TH, Window::Titlebar)};
    ASSERT_TRUE(windows[0] && windows[1]);
    Context* contexts[2] = {Context::Create(windows[0]), Context::Create(windows[1])};
    ASSERT_TRUE(contexts[0] && contexts[1]);
    Texture* a = BlackWhite(Texture::Smooth);
    Texture* x = BlackWhite(Texture::Smooth);
    ASSERT_TRUE(a && x);
    contexts[1]->Enable();
    x->Bind(0);
    contexts[0]->Enable();
    a->Bind(0);
    contexts[1]->Enable();
    a->SetFilter(Texture::Pixel);
    EXPECT_GT(Greys(Stretched(contexts[1], x)), 8) << "x keeps its smooth filter";
    EXPECT_EQ(Greys(Stretched(contexts[0], a)), 0) << "a draws with the pixel filter";
    a->Release();
    x->Release();
    for (Window* w : windows) w->Release();
}

TEST_F(TextureSampling, ANewGLTextureAndAChangedClampModeReachTheNextDraw) {
    Window* window = Window::Create("", 0, 0, TW, TH, Window::Titlebar);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window);
    ASSERT_NE(context, nullptr);

    // Reloaded, the texture is a new GL texture under the same engine texture: its filter goes
    // to it again (else GL's mipmapped default samples nothing: black).
    Texture* made = BlackWhite(Texture::Pixel);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Save("bw.tex"));
    made->Release();
    Texture* loaded = Texture::Load("bw.tex");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Count(Stretched(context, loaded), 250, 255), TW / 2) << "the right half white";
    ASSERT_TRUE(loaded->Reload(0));
    EXPECT_EQ(Count(Stretched(context, loaded), 250, 255), TW / 2) << "the right half white after the reload";
    loaded->Release();

    // Still bound to unit 0 when its clamp mode changes: repeated, every other pixel is black;
    // clamped, the right texel stretches to the right edge.
    Texture* t = BlackWhite(Texture::Pixel);
    ASSERT_NE(t, nullptr);
    auto fullscreen = [&] { return Drawn(context, [&] { driver->DrawFullscreenImage(t); }); };
    EXPECT_GE(Count(fullscreen(), 0, 5), TW / 2 - 2) << "repeating";
    t->SetClampMode(true, true);
    EXPECT_LE(Count(fullscreen(), 0, 5), 2) << "clamped";
    t->Release();
    window->Release();
}

// The GL state a 2D operation may touch: program, active unit, switches. The attribute arrays
// and the bound buffers are each draw's own: it sets those it draws with.
std::vector<int> GLStateSnapshot() {
    std::vector<int> state;
    GLint v = 0;
    for (GLenum e : {GL_CURRENT_PROGRAM, GL_ACTIVE_TEXTURE, GL_FRAMEBUFFER_BINDING, GL_DEPTH_WRITEMASK, GL_BLEND_SRC,
                     GL_BLEND_DST}) {
        glGetIntegerv(e, &v);
        state.push_back(v);
    }
    for (GLenum e : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_POLYGON_OFFSET_FILL}) state.push_back(glIsEnabled(e));
    return state;
}

TEST_F(DrawingState, EveryOperationLeavesTheGLStateAsItFoundIt) {
    Window* window = Window::Create("", 0, 0, W, H, Window::Titlebar);
    ASSERT_NE(window, nullptr);
    Context* c = Context::Create(window);
    ASSERT_NE(c, nullptr);
    World* world = World::Create();
    Texture* texture = Texture::Create(4, 4);
    ASSERT_NE(texture, nullptr);
    c->SetBlendMode(1);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    GLState::Forget();  // set past the renderer's state owner
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"filled", [&] { c->DrawRect(1, 1, 5, 5); }},      {"outline", [&] { c->DrawRect(1, 1, 5, 5, 1); }},
        {"line", [&] { c->DrawLine(1, 1, 5, 9, true); }},  {"plot", [&] { c->Plot(1, 1); }},
        {"image", [&] { c->DrawImage(texture, 1, 1); }},   {"text", [&] { c->DrawText("Hi", 1, 1); }},
        {"statistics", [&] { c->DrawStats(1, 1, true); }},
    };
    for (const auto& [name, operation] : operations) {
        std::vector<int> before = GLStateSnapshot();
        operation();
        EXPECT_EQ(GLStateSnapshot(), before) << name;
    }
    texture->Release();
    world->Release();
    window->Release();
}

}  // namespace

namespace {

class DrawingScript : public CorvantisTest::GraphicsTest {};

TEST_F(DrawingScript, ContextDrawingMembers) {
    ASSERT_TRUE(Run("w = Window:Create('', 0, 0, 64, 48, Window.Titlebar) c = Context:Create(w)"));
    static const CorvantisTest::EvalCase cases[] = {
        {"c:DrawText('Hello', 0, 0)", "Hello"},
        {"select('#', c:DrawText('Hello', 0, 0, 2))", "1"},
        {"c:GetFont():GetPath() == FileSystem:RealPath('Fonts/Arial.ttf') .. '|12|1|0'", "true"},
        {"(function() c:SetFont((Font:Load('Fonts/Arial.ttf', 20))) return c:GetFont():GetHeight() > 12 end)()",
         "true"},
        {"(function() c:SetBlendMode(Blend.Light) c:DrawStats(1, 1, true) return c:GetBlendMode() end)()", "1"},
        {"(function() c:SetColor(1, 0, 0, 0.25) c:SetColor(0, 1, 0) return c:GetColor().w end)()", "0.25"},
        {"(function() c:DrawRect(1, 1, 0.5, 0.5) c:DrawLine(0, 0, 9, 9, true) c:Plot(3, 3) return 'drawn' end)()",
         "drawn"},
        // Sizes and places beyond any pixel count draw without failing.
        {"(function() c:DrawImage(Texture:Create(2, 2), 0, 0, 1e30, 0/0) c:DrawStats(1e30, -1e30) return 'drawn' "
         "end)()",
         "drawn"},
    };
    ExpectValues(cases);
    EXPECT_FALSE(HasLineContaining("Lua Error"));
    ASSERT_TRUE(Run("w:Release()"));
}

}  // namespace
