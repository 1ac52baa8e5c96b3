#pragma once
// The OpenGL 2 batch every OpenGL 2 surface owns: draws a run of its instances with one
// material set-up, skinning each instance's skeleton and handing each instance up to four
// lights (the world's directional lights first, then the entity's own, nearest first).
#include "graphics/Batch.h"

namespace Corvantis {

class OpenGL2Batch : public Batch {
public:
    void Draw(Camera* camera, int first) override;
};

}  // namespace Corvantis
