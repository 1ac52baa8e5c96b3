/*
 * Moves the bytes of a surface's banks into GL buffers and points the GL at them for a draw.
 * Enable drives the work: it compares the bank with the last upload, calls Upload if the data is
 * stale, then binds the buffer. Binds go through GLState, so a buffer is forgotten there before it
 * is deleted.
 */
#include "renderer_gl2/OpenGL2VertexArray.h"

#include <vector>

#include "core/Debug.h"
#include "renderer_gl2/GL.h"

namespace Corvantis {

namespace {

// The GL element type of a data type, and whether shaders read it normalised.
GLenum GLType(int datatype, GLboolean& normalised) {
    switch (datatype) {
    case VertexArray::UnsignedByte:
        normalised = GL_TRUE;
        return GL_UNSIGNED_BYTE;
    case VertexArray::Float:
        normalised = GL_FALSE;
        return GL_FLOAT;
    default:
        Debug::Error("Unknown vertex array variable type.");
    }
}

GLenum Usage(bool dynamic) { return dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW; }

void DeleteBuffer(unsigned int& buffer) {
    // The function pointer is null when the GL was not loaded; the name is then just dropped. The
    // GL may give a deleted name out again, so GLState must not go on taking it for the old
    // buffer.
    if (buffer && glDeleteBuffers) {
        GLState::ForgetBuffer(buffer);
        glDeleteBuffers(1, &buffer);
    }
    buffer = 0;
}

}  // namespace

OpenGL2VertexArray::OpenGL2VertexArray(int kind, int datatype, int components) {
    if (datatype != UnsignedByte && datatype != Float) Debug::Error("");
    this->kind = kind;
    this->datatype = datatype;
    this->components = components;
}

OpenGL2VertexArray::~OpenGL2VertexArray() { DeleteBuffer(buffer); }

// The new array starts with buffer 0 and so makes a GL buffer of its own at its first upload.
VertexArray* OpenGL2VertexArray::Copy() { return FillCopy(new OpenGL2VertexArray(kind, datatype, components)); }

int OpenGL2VertexArray::Upload() {
    int size = bank->GetSize();
    if (size == 0) return 0;
    if (!buffer) glGenBuffers(1, &buffer);
    GLboolean normalised;
    GLType(datatype, normalised);
    GLState::BindBuffer(GL_ARRAY_BUFFER, buffer);
    if (kind == Color && datatype == UnsignedByte) {
        // Surfaces keep r, g and b inverted; shaders read the colour itself, the white of
        // a surface without colours being (1, 1, 1, 1).
        std::vector<unsigned char> colors(bank->GetData(), bank->GetData() + size);
        // Each fourth byte is alpha and stays as it is: a stored (0, 0, 0, 255) goes up as (255,
        // 255, 255, 255). The work is done on a copy, so the bank keeps its inverted form.
        for (int i = 0; i < size; ++i)
            if (i % 4 != 3) colors[i] = static_cast<unsigned char>(255 - colors[i]);
        glBufferData(GL_ARRAY_BUFFER, size, colors.data(), Usage(dynamic));
    } else {
        glBufferData(GL_ARRAY_BUFFER, size, bank->GetData(), Usage(dynamic));
    }
    uploadedsize = size;
    modified = false;
    return size;
}

void OpenGL2VertexArray::SetModified() { modified = true; }

bool OpenGL2VertexArray::Enable() {
    if (kind == BoneWeights || kind == BoneIndices) return false;
    if (bank->GetSize() == 0) return false;
    GLboolean normalised;
    GLenum type = GLType(datatype, normalised);
    // A change of size is noticed here, but an edit that keeps the size needs SetModified, or the
    // old data is drawn.
    if (bank->GetSize() != uploadedsize || !buffer) modified = true;
    if (modified) Upload();
    GLState::BindBuffer(GL_ARRAY_BUFFER, buffer);
    // The GL ties the attribute to the buffer bound at this moment, so the bind must come first.
    // Stride 0 means tightly packed elements, and the null pointer is offset 0 in the buffer.
    glVertexAttribPointer(kind, components, type, normalised, 0, nullptr);
    return true;
}

void OpenGL2VertexArray::Disable() {}

OpenGL2IndiceArray::~OpenGL2IndiceArray() { DeleteBuffer(buffer); }

IndiceArray* OpenGL2IndiceArray::Copy() { return FillCopy(new OpenGL2IndiceArray); }

int OpenGL2IndiceArray::Upload() {
    int size = bank->GetSize();
    if (size == 0) return 0;
    if (!buffer) glGenBuffers(1, &buffer);
    GLState::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, size, bank->GetData(), Usage(dynamic));
    // Unlike the vertex upload this leaves nothing bound, so Enable has to bind the buffer after
    // it.
    GLState::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    uploadedsize = size;
    modified = false;
    return size;
}

void OpenGL2IndiceArray::SetModified() { modified = true; }

void OpenGL2IndiceArray::Enable() {
    if (bank->GetSize() == 0) return;
    if (!buffer || bank->GetSize() != uploadedsize) modified = true;
    if (modified) Upload();
    Debug::Assert(buffer != 0);
    GLState::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
}

void OpenGL2IndiceArray::Disable() {}

}  // namespace Corvantis
