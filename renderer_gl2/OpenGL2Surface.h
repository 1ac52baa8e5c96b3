#pragma once
// The OpenGL 2 surface: draws the arrays its Enable bound, with glDrawElements when it has
// indices and glDrawArrays otherwise, and owns one OpenGL2Batch.
#include "graphics/Surface.h"

namespace Corvantis {

class OpenGL2Surface : public Surface {
public:
    explicit OpenGL2Surface(GraphicsDriver* driver);

    Surface* Copy() override;
    // Switches on exactly the attribute arrays it made ready, and gives shaders a white vertex
    // colour (generic attribute 5) when the colour array is not among them.
    void Enable(int flags = 0) override;
    // Disables the material only: arrays and buffers are left to the next Enable.
    void Disable() override;
    // Triangles, lines or points; any other draw mode is fatal ("Invalid draw mode.").
    void Draw() override;
};

}  // namespace Corvantis
