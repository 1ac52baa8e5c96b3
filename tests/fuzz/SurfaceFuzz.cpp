// The surface stream record: arbitrary bytes are read into a surface on the display-free
// test back end. Whatever arrives must be consistent: every array holds exactly the
// surface's vertices in the layout of its kind, so every accessor of every vertex stays
// inside the banks; a record that is refused gives an error line, never a fatal error.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/Stream.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) return 0;
    static CorvantisTest::TestGraphicsDriver* graphics = new CorvantisTest::TestGraphicsDriver;
    Bank* input = Bank::Create(static_cast<int>(size));
    if (size > 0) std::memcpy(input->GetData(), data, size);
    BankStream* stream = BankStream::Create(input, true);

    Surface* surface = graphics->CreateSurface();
    surface->ReadFromStream(stream);
    int vertices = surface->CountVertices();
    for (int entry = Surface::Positions; entry < Surface::ArrayEntries; ++entry) {
        VertexArray* array = surface->arrays[entry];
        if (!array) continue;
        int components = 0, datatype = 0;
        if (!VertexArray::KindLayout(array->kind, components, datatype)) __builtin_trap();
        if (Surface::EntryOfKind(array->kind) != entry) __builtin_trap();
        if (array->components != components || array->datatype != datatype) __builtin_trap();
        if (array->bank->GetSize() != vertices * array->Stride()) __builtin_trap();
    }
    for (int v = 0; v < vertices; ++v) {
        surface->GetVertexPosition(v);
        surface->GetVertexNormal(v);
        surface->GetVertexTexCoords(v, 0);
        surface->GetVertexTexCoords(v, 1);
        surface->GetVertexColor(v);
        surface->GetVertexTangent(v);
        surface->GetVertexBinormal(v);
    }
    if (surface->CountIndices() != 0) __builtin_trap();
    surface->UpdateAABB();
    // What was read writes back and reads again the same.
    Bank* copy = Bank::Create(0);
    BankStream* out = BankStream::Create(copy, true);
    surface->WriteToStream(out);
    out->Seek(0);
    Surface* again = graphics->CreateSurface();
    again->ReadFromStream(out);
    if (again->CountVertices() != vertices) __builtin_trap();
    again->Release();
    delete out;
    surface->Release();
    delete stream;
    return 0;
}
