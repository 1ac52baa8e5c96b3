/*
 * Binds, clears, reads back and presents a window's default framebuffer, and builds and edits
 * framebuffer objects that render into textures. Framebuffer objects are handled with the
 * background GL context current: creation, texture changes and deletion switch to it and back
 * through one helper, while enabling a buffer leaves it current. Both kinds of target set up the
 * same 2D state when enabled: viewport, projection, depth test off, winding and blend mode.
 * Clearing either kind and reading a window's pixels enable the target for the moment, then return
 * to the previous one. A render buffer must be initialized, with a background context present,
 * before it is enabled.
 */
#include "renderer_gl2/OpenGL2Context.h"

#include <cstring>
#include <vector>

#include "core/Debug.h"
#include "core/System.h"
#include "graphics/Texture.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/GLContext.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"
#include "renderer_gl2/OpenGL2Texture.h"
#include "window/NativeWindow.h"
#include "window/Window.h"

namespace Corvantis {

namespace {
// Null covers both a driver that is no longer live and one of another type. Liveness is tested
// first because dynamic_cast reads the object.
OpenGL2GraphicsDriver* AsGL2(GraphicsDriver* d) {
    return Driver::IsLive(d) ? dynamic_cast<OpenGL2GraphicsDriver*>(d) : nullptr;
}

// Runs a target's clear with it enabled, enabling the previous current buffer again after.
template <class Target, class ClearFn>
void WithTargetEnabled(Target* target, GraphicsDriver* driver, ClearFn clear) {
    // Read before the target is enabled, since enabling can change the driver's current buffer.
    // Without a live driver there is nothing to go back to, and the target stays enabled.
    Buffer* previous = Driver::IsLive(driver) ? driver->currentbuffer : nullptr;
    if (previous != target) target->EnableAgain();
    clear();
    if (previous && previous != target) previous->EnableAgain();
}

// Bit 1 selects depth and bit 2 colour, so mode 3 clears both and mode 4 clears nothing.
GLbitfield ClearBits(int mode) {
    GLbitfield bits = 0;
    if (mode & 2) bits |= GL_COLOR_BUFFER_BIT;
    if (mode & 1) bits |= GL_DEPTH_BUFFER_BIT;
    return bits;
}

void ClearWith(const Vec4& color, int mode) {
    GLbitfield bits = ClearBits(mode);
    if (!bits) return;
    glClearColor(color.x, color.y, color.z, color.w);
    // Depth writes are off in the 2D state; a depth clear needs them on.
    GLboolean mask = GL_FALSE;
    // The mask is saved so that a clear in the middle of 2D drawing does not leave depth writes
    // on.
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    if (bits & GL_DEPTH_BUFFER_BIT) GLState::DepthMask(GL_TRUE);
    glClear(bits);
    GLState::DepthMask(mask);
}

// Runs work with the background context GL-current (where every framebuffer object lives),
// then gives back the GL context, window and framebuffer binding that were current: the
// driver's current buffer and context, and what the current render draws into, stay as
// they were. `gone` names a framebuffer work deleted, which is not bound again.
template <class Work>
void InBackground(OpenGL2GraphicsDriver* gd, Work work, unsigned int gone = 0) {
    OpenGL2Context* bg = gd->backgroundcontext;
    if (!bg) return;
    void* window = GLContext::GetCurrentWindow();
    void* context = GLContext::GetCurrentContext();
    GLint bound = 0;
    // The framebuffer binding belongs to each GL context. It needs saving only when the background
    // context was already current; another context keeps its own binding while it is switched out.
    if (context == bg->glcontext) glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    if (context != bg->glcontext) GLContext::MakeCurrent(bg->nativewindow, bg->glcontext);
    work();
    if (context == bg->glcontext) {
        // With 5 bound and 5 deleted, 0 is bound; with 7 bound and 5 deleted, 7 is bound again.
        // The default of 0 matches only a binding that was 0 anyway.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound) == gone ? 0 : static_cast<GLuint>(bound));
    } else {
        // The background context must not keep the framebuffer that work bound. If no context was
        // current before, the background context stays current.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (context) GLContext::MakeCurrent(window, context);
    }
}
}  // namespace

// ---- window context ----

OpenGL2Context::OpenGL2Context() = default;

OpenGL2Context::~OpenGL2Context() {
    if (glcontext) {
        OpenGL2GraphicsDriver* gd = AsGL2(Context::driver);
        if (GLContext::GetCurrentContext() == glcontext) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glReadBuffer(GL_BACK);
            // The switch comes before the delete, so that later GL calls still have a context. The
            // background context itself is excluded, as it cannot take over from itself.
            if (gd && gd->backgroundcontext && gd->backgroundcontext != this) gd->MakeBackgroundContextCurrent();
        }
        GLContext::Delete(glcontext);
        glcontext = nullptr;
        // A render buffer enabled from this window goes on drawing with the background
        // context's 2D state: a render into it still has a context.
        if (gd && gd->currentcontext == this && gd->currentbuffer != this && gd->backgroundcontext &&
            gd->backgroundcontext != this)
            gd->currentcontext = gd->backgroundcontext;
    }
}

void* OpenGL2Context::GetNativeWindow() { return window ? NativeWindow::GetHandle(window) : nativewindow; }

// Asked of the window at each call, so the next Enable picks up a resize. The stored size serves a
// context without a Window.
int OpenGL2Context::GetWidth() { return window ? window->GetClientWidth() : nativewidth; }

int OpenGL2Context::GetHeight() { return window ? window->GetClientHeight() : nativeheight; }

// The GL context is made current first, because every GL call after it acts on the current one.
// The framebuffer is bound before the read buffer is chosen, since that choice belongs to the
// bound framebuffer.
void OpenGL2Context::Enable() {
    int w = GetWidth(), h = GetHeight();
    GLContext::MakeCurrent(GetNativeWindow(), glcontext);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glViewport(0, 0, w, h);
    if (Driver::IsLive(Context::driver)) {
        Context::driver->currentcontext = this;
        Context::driver->currentbuffer = this;
    }
    // GL clamps both values to the range 0 to 1, so this gives the full depth range.
    glDepthRange(-1, 1);
    GLState::Disable(GL_DEPTH_TEST);
    GLState::DepthMask(GL_FALSE);
    // The projection below takes 0 and the height in the opposite order to the render buffer's.
    // That mirrors the picture vertically and reverses the winding, hence clockwise here and
    // counterclockwise there.
    GLState::FrontFace(GL_CW);
    if (Driver::IsLive(Context::driver)) {
        Context::driver->projectionmatrix.SetOrtho(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), -1.0f,
                                                   1.0f);
        // Blending is state of each GL context: the context's own mode follows it here.
        Context::driver->SetBlendMode(blendmode);
    }
}

void OpenGL2Context::Clear(int mode) {
    WithTargetEnabled(this, Context::driver, [this, mode]() { ClearWith(color, mode); });
}

// Component 1 reads depth as floats and 2 reads colour as RGBA bytes. Both take four bytes a
// pixel, so a 640 by 480 window needs 1,228,800 bytes in data. Other components, and an empty
// window, leave data untouched.
void OpenGL2Context::GetPixels(void* data, int component) {
    if (!data || (component != 1 && component != 2)) return;
    WithTargetEnabled(this, Context::driver, [this, data, component]() {
        int w = GetWidth(), h = GetHeight();
        if (w <= 0 || h <= 0) return;
        size_t row = static_cast<size_t>(w) * 4;
        std::vector<unsigned char> bank(row * static_cast<size_t>(h));
        // Rows are read tightly packed whatever an earlier transfer left set.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        if (component == 2)
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bank.data());
        else
            glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, bank.data());
        // GL delivers the bottom row first and the caller gets the top row first: with three rows,
        // row 0 goes to 2, row 1 stays and row 2 goes to 0.
        unsigned char* out = static_cast<unsigned char*>(data);
        for (int i = 0; i < h; ++i)
            std::memcpy(out + row * static_cast<size_t>(h - 1 - i), bank.data() + row * static_cast<size_t>(i), row);
    });
}

// The interval is set before the swap so that it applies to this one: 1 waits for the vertical
// retrace, 0 does not.
void OpenGL2Context::Sync(bool sync) {
    void* native = GetNativeWindow();
    GLContext::SetSwapInterval(native, glcontext, sync ? 1 : 0);
    GLContext::Swap(native);
}

// Multisampling is state of each GL context, so the window is enabled first. It remains the
// current target afterwards.
void OpenGL2Context::SetMultisampleMode(bool mode) {
    Enable();
    if (mode)
        GLState::Enable(GL_MULTISAMPLE);
    else
        GLState::Disable(GL_MULTISAMPLE);
}

// ---- render buffer ----

OpenGL2Buffer::OpenGL2Buffer() = default;

OpenGL2GraphicsDriver* OpenGL2Buffer::GL2() { return AsGL2(driver); }

OpenGL2Buffer::~OpenGL2Buffer() {
    if (framebuffer) {
        OpenGL2GraphicsDriver* gd = GL2();
        // Without a live driver there is no background context to delete in, and the name is
        // simply forgotten.
        if (gd) {
            Corvantis::Debug::Assert(gd->HasBackgroundContext());
            // Wherever the current render draws, it goes on drawing there.
            const unsigned int name = framebuffer;
            InBackground(
                gd, [name]() { glDeleteFramebuffers(1, &name); }, name);
        }
        framebuffer = 0;
    }
}

// Acts on whichever framebuffer is bound, so callers bind theirs first. A null texture detaches
// what was there.
void OpenGL2Buffer::Attach(unsigned int attachment, Texture* texture, int face) {
    OpenGL2Texture* t = dynamic_cast<OpenGL2Texture*>(texture);
    if (!t) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    } else if (t->GetTarget() == 2) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, t->GetGLTarget(), t->texturename, 0);
    } else {
        // Any target other than 2 is attached as one cube face. Face 3 selects the fourth face; a
        // value outside 0 to 5, such as 7, falls back to the first.
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment,
                               GL_TEXTURE_CUBE_MAP_POSITIVE_X + (face >= 0 && face < 6 ? face : 0), t->texturename, 0);
    }
}

// Colour textures beyond MaxColorTextures are ignored. If a texture cannot be created, the work
// stops early and the result stays false.
bool OpenGL2Buffer::Initialize(int w, int h, int colortextures, bool depth, int s) {
    OpenGL2GraphicsDriver* gd = GL2();
    if (!gd || !gd->backgroundcontext) return false;
    // Made in the background context; the caller's target stays current.
    bool complete = false;
    InBackground(gd, [&]() {
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        for (int i = 0; i < colortextures && i < MaxColorTextures; ++i) {
            Texture* t = Texture::Create(w, h, 1, 0, 1, s);
            if (!t) return;
            colortexture[i] = t;
            t->SetClampMode(true, true, true);
            Attach(GL_COLOR_ATTACHMENT0 + i, t, 0);
        }
        if (depth) {
            Texture* t = Texture::Create(w, h, 12, 0, 1, s);
            if (!t) return;
            depthtexture = t;
            t->SetClampMode(true, true, true);
            Attach(GL_DEPTH_ATTACHMENT, t, 0);
        }
        // Checked only after the last attachment, since completeness depends on all of them
        // together.
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!complete) System::Print("Framebuffer incomplete");
    });
    return complete;
}

void OpenGL2Buffer::Enable() {
    OpenGL2GraphicsDriver* gd = GL2();
    if (!gd || !gd->backgroundcontext) return;
    // Drawn through the background context, while the window's context stays the current
    // context: its 2D state (colour, blend mode) applies to drawing into the buffer.
    OpenGL2Context* bg = gd->backgroundcontext;
    GLContext::MakeCurrent(bg->nativewindow, bg->glcontext);
    // Filled only when empty, so a window's context keeps its place; the blend mode at the end is
    // read through this pointer.
    if (!gd->currentcontext) gd->currentcontext = bg;
    int n = CountColorTextures();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    static const GLenum drawbuffers[MaxColorTextures] = {
        GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3,
        GL_COLOR_ATTACHMENT4, GL_COLOR_ATTACHMENT5, GL_COLOR_ATTACHMENT6, GL_COLOR_ATTACHMENT7};
    // A depth-only buffer has no colour attachment to write or read, so both are set to none.
    if (n > 0) {
        glDrawBuffers(n, drawbuffers);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    int w = GetWidth(), h = GetHeight();
    // Transfers step by whole buffer rows without padding: at width 5 and three bytes a pixel, a
    // row takes 15 bytes, where an alignment of 4 would make it 16.
    glPixelStorei(GL_PACK_ROW_LENGTH, w);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glViewport(0, 0, w, h);
    gd->projectionmatrix.SetOrtho(0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, -1.0f, 1.0f);
    Buffer::Enable();
    glDepthRange(-1, 1);
    GLState::Disable(GL_DEPTH_TEST);
    GLState::DepthMask(GL_FALSE);
    GLState::FrontFace(GL_CCW);
    gd->SetBlendMode(gd->currentcontext->blendmode);
}

// The depth texture is asked first, so a buffer without colour still has a size. With neither
// texture the size is 0.
int OpenGL2Buffer::GetWidth() {
    if (depthtexture) return depthtexture->GetWidth(0);
    return colortexture[0] ? colortexture[0]->GetWidth(0) : 0;
}

int OpenGL2Buffer::GetHeight() {
    if (depthtexture) return depthtexture->GetHeight(0);
    return colortexture[0] ? colortexture[0]->GetHeight(0) : 0;
}

// The clear colour is the driver's, not one of the buffer's own; without a live driver it is
// transparent black.
void OpenGL2Buffer::Clear(int mode) {
    GraphicsDriver* gd = driver;
    WithTargetEnabled(this, gd, [gd, mode]() { ClearWith(Driver::IsLive(gd) ? gd->color : Vec4(0, 0, 0, 0), mode); });
}

// Component 1 is depth and 2 to 9 are colour textures 0 to 7, so 5 reads colour texture 3. The
// texture is read directly, without enabling the buffer.
void OpenGL2Buffer::GetPixels(void* data, int component) {
    Texture* t = nullptr;
    if (component == 1)
        t = depthtexture;
    else if (component >= 2 && component <= 9)
        t = colortexture[component - 2];
    if (t && data) t->GetPixels(data, 0, 0, 0);
}

bool OpenGL2Buffer::Replace(Texture*& slot, unsigned int attachment, Texture* texture, int face) {
    OpenGL2GraphicsDriver* gd = GL2();
    if (!gd) return false;
    Texture* old = slot;
    slot = texture;
    // The reference is taken before the old one is released, so putting the same texture in again
    // cannot drop its count to zero on the way.
    if (texture) texture->AddRef();
    bool complete = false;
    InBackground(gd, [&]() {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        Attach(attachment, texture, face);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // A texture that leaves the framebuffer incomplete is not kept: the old one goes back.
        if (!complete) {
            slot = old;
            Attach(attachment, old, face);
        }
    });
    // Exactly one reference is given up: the old texture's after success, the new one's after a
    // refusal.
    Texture* dropped = complete ? old : texture;
    if (dropped) dropped->Release();
    return complete;
}

bool OpenGL2Buffer::SetColorTexture(Texture* texture, int index, int face) {
    if (index < 0 || index >= MaxColorTextures) return false;
    // Colour texture 0 and the depth texture may not both be empty, because the buffer takes its
    // size from them. SetDepthTexture keeps the same rule from its side.
    if (index == 0 && !texture && !depthtexture) return false;
    if (!Replace(colortexture[index], GL_COLOR_ATTACHMENT0 + index, texture, face)) return false;
    // Set only after success, so a refused texture keeps its filter.
    if (texture) texture->SetFilter(0);
    return true;
}

bool OpenGL2Buffer::SetDepthTexture(Texture* texture, int face) {
    if (!texture && !colortexture[0]) return false;
    return Replace(depthtexture, GL_DEPTH_ATTACHMENT, texture, face);
}

}  // namespace Corvantis
