/*
 * Anchors the model's virtual destructor, which has no work of its own.
 */
#include "renderer_gl2/OpenGL2Model.h"

namespace Corvantis {

OpenGL2Model::~OpenGL2Model() {}

}  // namespace Corvantis
