/*
 * Issues the GL draw call for a surface. Draw passes no pointers to its data, so Enable must have
 * run before it in the same context.
 */
#include "renderer_gl2/OpenGL2Surface.h"

#include "core/Debug.h"
#include "graphics/IndiceArray.h"
#include "graphics/Material.h"
#include "graphics/VertexArray.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2Batch.h"

namespace Corvantis {

OpenGL2Surface::OpenGL2Surface(GraphicsDriver* driver) : Surface(driver) {
    batch = new OpenGL2Batch;
    batch->surface = this;
}

Surface* OpenGL2Surface::Copy() {
    auto* copy = new OpenGL2Surface(driver);
    CopyTo(copy);
    return copy;
}

void OpenGL2Surface::Enable(int flags) {
    Surface::Enable(flags);
    GLState::AttributeArrays(arrayson);
    // Shaders read vertex_color everywhere: without its array, white.
    if (!(arrayson >> VertexArray::Color & 1u)) GLState::VertexAttrib4f(VertexArray::Color, 1.0f, 1.0f, 1.0f, 1.0f);
}

void OpenGL2Surface::Disable() {
    // The arrays stay switched on and the buffers bound: the next draw's Enable sets its own.
    if (material) material->Disable();
}

void OpenGL2Surface::Draw() {
    // Without positions there is nothing to draw, so an empty surface returns before its draw mode
    // is looked at.
    if (!arrays[Positions] || arrays[Positions]->bank->GetSize() == 0) return;
    GLenum primitive;
    switch (drawmode) {
    case Triangles:
        primitive = GL_TRIANGLES;
        break;
    case Lines:
        primitive = GL_LINES;
        break;
    case Points:
        primitive = GL_POINTS;
        break;
    default:
        Debug::Error("Invalid draw mode.");
    }
    // With an index buffer bound, the null pointer means offset 0 in that buffer. Any index size
    // other than 4 bytes is drawn as 16-bit.
    if (indices)
        glDrawElements(primitive, CountIndices(), bytesperindice == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
    else
        glDrawArrays(primitive, 0, CountVertices());
}

}  // namespace Corvantis
