#pragma once
// The OpenGL 2 realisations of a surface's vertex and index arrays: the bank's data copied
// on demand into a GL array buffer or element array buffer. An array is uploaded again at
// its next Enable when it was marked modified or its bank changed size.
#include "graphics/IndiceArray.h"
#include "graphics/VertexArray.h"

namespace Corvantis {

class OpenGL2VertexArray : public VertexArray {
public:
    // The GL buffer name, made at the first upload; 0 before.
    unsigned int buffer = 0;
    // Bytes of the last upload.
    int uploadedsize = 0;

    // Only the data types 2 (unsigned bytes) and 8 (floats) are accepted; any other is fatal.
    OpenGL2VertexArray(int kind, int datatype, int components);
    // Deletes the GL buffer (the bank goes with the base).
    ~OpenGL2VertexArray() override;

    VertexArray* Copy() override;
    // Bytes uploaded; 0 for an empty bank. Leaves the array buffer bound. Colours go up
    // decoded (r, g and b no longer inverted).
    int Upload() override;
    void SetModified() override;
    // Points vertex attribute `kind` at the array (the surface switches the attribute arrays
    // on); bone data (kinds 8, 9) is never bound.
    bool Enable() override;
    // Nothing: the next draw's Enable switches on exactly the arrays it reads.
    void Disable() override;
};

class OpenGL2IndiceArray : public IndiceArray {
public:
    unsigned int buffer = 0;
    int uploadedsize = 0;

    ~OpenGL2IndiceArray() override;

    IndiceArray* Copy() override;
    int Upload() override;
    void SetModified() override;
    // Binds the element array buffer.
    void Enable() override;
    // Nothing: the buffer stays bound until another is.
    void Disable() override;
};

}  // namespace Corvantis
