#pragma once
// The model the OpenGL 2 driver makes. Drawing (OpenGL2ModelDraw.cpp) turns each surface
// into an instance of the surface's batch, or queues the model once for the camera's
// back-to-front pass when a surface's material sorts.
#include "scene/Model.h"

namespace Corvantis {

class OpenGL2Model : public Model {
public:
    ~OpenGL2Model() override;
    // sortedpass false: the visible-entity pass; true: the camera's sorted pass.
    void Draw(Camera* camera, bool recursive, bool sortedpass) override;
};

}  // namespace Corvantis
