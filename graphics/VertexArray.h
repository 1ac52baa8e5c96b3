#pragma once
// One per-vertex attribute array of a surface (positions, normals, texture coordinates,
// colours, tangents, binormals, bone data), kept in a bank, with the state a renderer
// needs to realise it. Graphics back ends derive from it; they own the GPU side.
#include "files/Bank.h"

namespace Corvantis {

class Stream;

class VertexArray {
public:
    // Element types.
    static constexpr int UnsignedByte = 2;  // 1 byte, read normalised to 0..1
    static constexpr int Float = 8;         // 4 bytes

    // Attribute kinds; the kind is also the shader attribute location.
    static constexpr int Position = 0;
    static constexpr int Normal = 1;
    static constexpr int TexCoords0 = 2;
    static constexpr int TexCoords1 = 3;
    static constexpr int Color = 5;
    static constexpr int Binormal = 6;
    static constexpr int Tangent = 7;
    static constexpr int BoneWeights = 8;
    static constexpr int BoneIndices = 9;

    // Tightly packed data: vertex v starts at byte v * components * element size. Owned.
    Bank* bank;
    int kind = 0;
    int datatype = 0;
    int components = 0;
    // Uploaded with dynamic rather than static usage.
    bool dynamic = false;
    // Changed since the last upload.
    bool modified = true;

    VertexArray();
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;
    // Deletes the bank.
    virtual ~VertexArray();

    // An array of the same back end with the same kind, type, components and dynamic flag,
    // a copy of the bank, and modified set. The caller owns it.
    virtual VertexArray* Copy() = 0;
    // Record: kind, components, data type (ints), then the bank's record.
    virtual void Write(Stream* stream);
    // Marks the array modified, then reads the record Write makes.
    virtual void Read(Stream* stream);
    // Empties the bank; kind, type and components stay.
    virtual void Clear();
    virtual int Upload() = 0;
    virtual void SetModified() = 0;
    // Makes the array ready for drawing; false when there is nothing to draw from (an empty
    // bank, or data the back end never draws from).
    virtual bool Enable() = 0;
    virtual void Disable() = 0;

    // Bytes of one element of a data type: 2 -> 1, 4 -> 2, 7 -> 4, 8 -> 4, 9 -> 8; else 0.
    static int ElementSize(int datatype);
    // Components and data type of the arrays of a kind; false for a kind that has none.
    static bool KindLayout(int kind, int& components, int& datatype);
    // Bytes per vertex of this array.
    int Stride() const { return components * ElementSize(datatype); }
    // Vertices held (bank size / stride; 0 without a stride).
    int CountVertices() const;

protected:
    // Gives a new array of a back end this array's dynamic flag and a copy of the bank (in
    // place of its own empty one); answers it, for Copy.
    VertexArray* FillCopy(VertexArray* copy) const;
};

}  // namespace Corvantis
