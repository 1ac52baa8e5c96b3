#pragma once
// A render target: up to eight colour textures and one depth texture that a camera renders
// into or that post effects read. The graphics driver's buffer class binds it for drawing.
#include "core/Object.h"

namespace Corvantis {

class GraphicsDriver;
class Texture;

class Buffer : public Object {
public:
    static constexpr int MaxColorTextures = 8;

    // The current graphics driver when the buffer was made.
    GraphicsDriver* driver = nullptr;
    Texture* colortexture[MaxColorTextures] = {};  // one reference each
    Texture* depthtexture = nullptr;               // one reference
    bool iscontext = false;
    // The buffer that was current when this one was enabled; Disable returns to it. No
    // reference: a buffer's destructor clears it wherever it is named.
    Buffer* previous = nullptr;

    Buffer();
    // Releases the colour textures and the depth texture.
    virtual ~Buffer();

    std::string GetClassName() override;

    // Component 1: the depth attachment; 2-9: colour textures 0-7.
    virtual void GetPixels(void* data, int component) = 0;
    // The colour textures before the first empty entry.
    virtual int CountColorTextures();
    // Mode bit 1 clears the depth, bit 2 the colour.
    virtual void Clear(int mode = 3) = 0;
    // Makes this the driver's current buffer, remembering the one that was.
    virtual void Enable();
    // When this is the current buffer, enables again the buffer that was current before
    // Enable (the current context when that one is gone); otherwise nothing.
    virtual void Disable();
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual bool SetColorTexture(Texture* texture, int index = 0, int face = 0) = 0;
    virtual bool SetDepthTexture(Texture* texture, int face = 0) = 0;
    // Null for an index outside 0-7.
    virtual Texture* GetColorTexture(int index = 0);
    virtual Texture* GetDepthTexture();

    // Enable for a return to a target that was current before: where this buffer's Disable
    // goes back to stays as it was.
    void EnableAgain();

    // The driver's CreateBuffer; "No graphics driver!!!" and null without a driver.
    static Buffer* Create(int width, int height, int colortextures = 1, int depth = 1, int multisample = 0);
    static Buffer* GetCurrent();
};

}  // namespace Corvantis
