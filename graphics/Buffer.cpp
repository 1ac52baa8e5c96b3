/*
 * Tracks which render target is current for a graphics driver and returns to the earlier one when
 * a target is disabled or destroyed. Enable links a buffer to the one it replaces through
 * previous; Disable follows that link or falls back to the driver's current context. A list of
 * live buffers lets the destructor repair links that name the dying buffer.
 */
#include "graphics/Buffer.h"

#include "core/GraphicsDriver.h"
#include "core/System.h"
#include "graphics/Context.h"
#include "graphics/Texture.h"

#include <algorithm>
#include <vector>

namespace Corvantis {

namespace {
// Every buffer alive, so that a dying one is forgotten by those that would return to it.
std::vector<Buffer*>& LiveBuffers() {
    static std::vector<Buffer*> live;
    return live;
}
}  // namespace

Buffer::Buffer() {
    driver = GraphicsDriver::GetCurrent();
    LiveBuffers().push_back(this);
}

Buffer::~Buffer() {
    for (Texture*& t : colortexture) {
        if (t) {
            Texture* old = t;
            t = nullptr;
            old->Release();
        }
    }
    if (depthtexture) {
        Texture* old = depthtexture;
        depthtexture = nullptr;
        old->Release();
    }
    std::vector<Buffer*>& live = LiveBuffers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // With C returning to B and B to A, deleting B makes C return to A; a link that would point C
    // at itself becomes null.
    for (Buffer* b : live)
        if (b->previous == this) b->previous = previous != b ? previous : nullptr;
    // A buffer released while current hands drawing back as its Disable would.
    if (Driver::IsLive(driver) && driver->currentbuffer == this) {
        // Cleared first, so the driver does not keep the dying buffer when there is nothing to go
        // back to.
        driver->currentbuffer = nullptr;
        Buffer* back = previous ? previous : driver->currentcontext;
        if (back && back != this) back->EnableAgain();
    }
}

std::string Buffer::GetClassName() { return "Buffer"; }

int Buffer::CountColorTextures() {
    int n = 0;
    while (n < MaxColorTextures && colortexture[n]) ++n;
    return n;
}

void Buffer::Enable() {
    if (!Driver::IsLive(driver)) return;
    // Enabling the current buffer again keeps its link, which would otherwise name the buffer
    // itself.
    if (driver->currentbuffer != this) previous = driver->currentbuffer;
    driver->currentbuffer = this;
}

void Buffer::Disable() {
    if (!Driver::IsLive(driver) || driver->currentbuffer != this) return;
    Buffer* back = previous ? previous : driver->currentcontext;
    previous = nullptr;
    if (back && back != this) back->EnableAgain();
}

void Buffer::EnableAgain() {
    // Enable overwrites previous with the buffer being left; putting the old link back keeps two
    // buffers from returning to each other.
    Buffer* before = previous;
    Enable();
    previous = before;
}

Texture* Buffer::GetColorTexture(int index) {
    return index >= 0 && index < MaxColorTextures ? colortexture[index] : nullptr;
}

Texture* Buffer::GetDepthTexture() { return depthtexture; }

Buffer* Buffer::Create(int width, int height, int colortextures, int depth, int multisample) {
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    if (!gd) {
        System::Print("No graphics driver!!!");
        return nullptr;
    }
    return gd->CreateBuffer(width, height, colortextures, depth, multisample);
}

Buffer* Buffer::GetCurrent() {
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    return gd ? gd->currentbuffer : nullptr;
}

}  // namespace Corvantis
