/*
 * Manages the bank behind one vertex attribute: its lifetime, its record in a stream, its copy and
 * its vertex count. Read takes the fields in the order Write puts them. Sizes rest on components
 * times ElementSize, so a data type outside that table yields no vertices.
 */
#include "graphics/VertexArray.h"

#include "files/Stream.h"

namespace Corvantis {

VertexArray::VertexArray() : bank(Bank::Create(0)) {}

VertexArray::~VertexArray() { delete bank; }

void VertexArray::Write(Stream* stream) {
    stream->WriteInt(kind);
    stream->WriteInt(components);
    stream->WriteInt(datatype);
    bank->WriteToStream(stream);
}

void VertexArray::Read(Stream* stream) {
    SetModified();
    kind = stream->ReadInt();
    components = stream->ReadInt();
    datatype = stream->ReadInt();
    if (!bank) bank = Bank::Create(0);
    bank->ReadFromStream(stream);
}

void VertexArray::Clear() { bank->Resize(0); }

int VertexArray::ElementSize(int datatype) {
    switch (datatype) {
    case 2:
        return 1;
    case 4:
        return 2;
    case 7:
        return 4;
    case 8:
        return 4;
    case 9:
        return 8;
    default:
        return 0;
    }
}

bool VertexArray::KindLayout(int kind, int& components, int& datatype) {
    switch (kind) {
    case Position:
    case Normal:
    case Binormal:
    case Tangent:
        components = 3;
        datatype = Float;
        return true;
    case TexCoords0:
    case TexCoords1:
        components = 2;
        datatype = Float;
        return true;
    case Color:
    case BoneWeights:
    case BoneIndices:
        components = 4;
        datatype = UnsignedByte;
        return true;
    default:
        return false;
    }
}

// The copy must be another array, since its bank is deleted before this one is copied. Kind, data
// type and components are not carried over here.
VertexArray* VertexArray::FillCopy(VertexArray* copy) const {
    copy->dynamic = dynamic;
    delete copy->bank;
    copy->bank = bank->Copy();
    return copy;
}

// Leftover bytes are dropped: three floats give a stride of 12, so 30 bytes count as 2 vertices.
int VertexArray::CountVertices() const {
    int stride = Stride();
    return stride > 0 ? bank->GetSize() / stride : 0;
}

}  // namespace Corvantis
