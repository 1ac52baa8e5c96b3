#pragma once
// The GL context of one window (its default framebuffer), and the render buffer: a GL
// framebuffer object with up to eight colour textures and one depth texture. Every render
// buffer is made, bound and deleted through the background context, which shares objects
// with every window context. Making, changing or deleting a render buffer leaves the
// current target bound; enabling one keeps the current context (the window's).
#include "graphics/Buffer.h"
#include "graphics/Context.h"

namespace Corvantis {

class OpenGL2GraphicsDriver;

class OpenGL2Context : public Context {
public:
    void* glcontext = nullptr;  // SDL_GLContext
    // The hidden native window of the background context (which has no Window object).
    void* nativewindow = nullptr;
    int nativewidth = 0;
    int nativeheight = 0;

    OpenGL2Context();
    virtual ~OpenGL2Context();

    void GetPixels(void* data, int component) override;
    void Clear(int mode = 3) override;
    void Enable() override;
    int GetWidth() override;
    int GetHeight() override;
    void Sync(bool sync = true) override;
    void SetMultisampleMode(bool mode) override;

    // The native window it draws into.
    void* GetNativeWindow();
};

class OpenGL2Buffer : public Buffer {
public:
    unsigned int framebuffer = 0;

    OpenGL2Buffer();
    virtual ~OpenGL2Buffer();

    void GetPixels(void* data, int component) override;
    void Clear(int mode = 3) override;
    void Enable() override;
    int GetWidth() override;
    int GetHeight() override;
    bool SetColorTexture(Texture* texture, int index = 0, int face = 0) override;
    bool SetDepthTexture(Texture* texture, int face = 0) override;
    virtual bool Initialize(int width, int height, int colortextures, bool depth, int samples);

private:
    OpenGL2GraphicsDriver* GL2();
    // Attaches a texture (or none) at the attachment point.
    void Attach(unsigned int attachment, Texture* texture, int face);
    // Puts the texture in the slot and attaches it; false (the old texture kept) when the
    // framebuffer is then incomplete.
    bool Replace(Texture*& slot, unsigned int attachment, Texture* texture, int face);
};

}  // namespace Corvantis
