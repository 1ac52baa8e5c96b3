#pragma once
// The model the OpenGL 2 driver makes; its batched drawing comes with the driver's 3D
// drawing.
#include "scene/Model.h"

namespace Corvantis {

class OpenGL2Model : public Model {
public:
    ~OpenGL2Model() override;
};

}  // namespace Corvantis
