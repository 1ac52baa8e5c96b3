#pragma once
// The OpenGL 2 batch every OpenGL 2 surface owns. Drawing the collected instances belongs to
// the camera render path; until it exists Draw draws nothing.
#include "graphics/Batch.h"

namespace Corvantis {

class OpenGL2Batch : public Batch {
public:
    void Draw(Camera* camera, int first) override;
};

}  // namespace Corvantis
