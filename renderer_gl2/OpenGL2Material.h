#pragma once
// The OpenGL 2 material: turns a material's state into GL state before a surface is drawn
// (Enable) and restores the 3D defaults afterwards (Disable).
#include "graphics/Material.h"

namespace Corvantis {

class OpenGL2Material : public Material {
public:
    // The materialmode of the camera being rendered (0 wireframe, 1 solid, 2 textured,
    // 3 the materials' own shaders), or -1 while no camera renders. The camera render sets
    // it for the duration of a render.
    static int renderingmaterialmode;

    OpenGL2Material() = default;
    ~OpenGL2Material() override = default;

    // A new material of the same driver and path with the colours, shader and texture slots,
    // blend mode, mode and shadow mode of this one; the other switches are the defaults.
    Asset* Copy() override;
    // Makes the material's state current: shader (of slot index, a debug shader of the
    // camera's material mode, or the driver's default shader) with its colours, textures,
    // blend mode, and depth test, depth writes and culling turned off where the material
    // turns them off.
    void Enable(int flags, int index = 0) override;
    // Depth test, depth writes and culling on; blending, polygon offset and stipple off.
    void Disable() override;
};

}  // namespace Corvantis
