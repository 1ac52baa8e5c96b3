#include "renderer_gl2/OpenGL2Batch.h"

namespace Corvantis {

void OpenGL2Batch::Draw(Camera*, int) {}

}  // namespace Corvantis
