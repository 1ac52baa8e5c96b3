// The model chunk reader: an arbitrary file is loaded as a model on the display-free
// graphics back end. A file that cannot be read gives an error line and null; a model that
// loads has surfaces whose arrays hold its vertices and whose indices name them, so every
// accessor stays inside the banks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "files/Asset.h"
#include "graphics/GraphicsSeams.h"
#include "graphics/Surface.h"
#include "scene/Model.h"
#include "scene/SceneSeams.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

namespace {

class ModelGraphics : public CorvantisTest::TestGraphicsDriver {
public:
    Model* CreateModel() override { return new Model; }
};

void Walk(Entity* e) {
    if (Model* m = dynamic_cast<Model*>(e)) {
        for (Surface* s : m->surfaces) {
            int vertices = s->CountVertices();
            for (int i = 0; i < s->CountIndices(); ++i)
                if (s->GetIndice(i) >= vertices) __builtin_trap();
            for (int v = 0; v < vertices; ++v) {
                s->GetVertexNormal(v);
                s->GetVertexTexCoords(v, 1);
                s->GetVertexColor(v);
                s->GetVertexBoneWeight(v, 3);
            }
            s->UpdateSkinning(m->FindBoneRoot());
        }
    }
    for (int c = 0; c < e->CountChildren(); ++c) Walk(e->GetChild(c));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    RegisterDefaultBackends();
    InstallScriptHost();
    InstallSceneSeams();
    InstallGraphicsSeams();
    static ModelGraphics graphics;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = CorvantisFuzz::WriteInput("input.mdl", data, size);
    Model* model = Model::Load(path, Asset::Unmanaged);
    if (!model) return 0;
    // Pose every sequence half way between two frames, so the skinning below reads posed bones.
    for (int s = 0; s < model->CountAnimations(); ++s) model->SetAnimationFrame(s + 0.5, 0.5f, s);
    Walk(model);
    model->Release();
    return 0;
}
