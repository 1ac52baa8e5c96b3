// The material file reader: an arbitrary file is read as a ".mat" file. The current graphics
// driver is a display-free one that makes no textures or shaders, so texture and shader lines
// load nothing; this exercises the line reader, the key table, the "user:" values and the
// texture path rules. Reading never fails once the file opens.
#include <cstddef>
#include <cstdint>

#include "graphics/Material.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

namespace {

class PlainMaterial : public Material {
public:
    void Disable() override {}
    Asset* Copy() override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    new CorvantisTest::TestGraphicsDriver;  // the current graphics driver for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlainMaterial* material = new PlainMaterial;
    material->path = CorvantisFuzz::WriteInput("input.mat", data, size);
    if (!material->Reload(0)) __builtin_trap();
    for (int n = 0; n < Material::ShaderCount; ++n)
        if (material->GetShader(n)) __builtin_trap();
    material->path.clear();
    material->Release();
    return 0;
}
