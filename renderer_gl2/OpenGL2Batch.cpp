#include "renderer_gl2/OpenGL2Batch.h"

#include <cstring>

#include "core/GraphicsDriver.h"
#include "core/Math.h"
#include "core/Transform.h"
#include "graphics/IndiceArray.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Uniform.h"
#include "graphics/VertexArray.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2Shader.h"
#include "renderer_gl2/OpenGL2Uniform.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

constexpr int MaxLights = 4;

// A light's Z axis in camera space. Every batch of a render turns the same light axes by
// the same camera matrix, so the last answer is kept beside the axis and the matrix it came
// from; any other pair is worked out again.
Vec3 CameraSpaceAxis(const Vec3& axis, Camera* camera) {
    static float lastaxis[3], lastcamera[16], last[3];
    static bool known = false;
    const Mat4 m = Transform::GetEntityMatrix(camera);
    const float a[3] = {axis.x, axis.y, axis.z};
    float c[16];
    m.GetFloats(c);
    if (!known || std::memcmp(a, lastaxis, sizeof(a)) != 0 || std::memcmp(c, lastcamera, sizeof(c)) != 0) {
        const Vec3 d = Transform::Vector(axis, Mat4(), m);
        std::memcpy(lastaxis, a, sizeof(a));
        std::memcpy(lastcamera, c, sizeof(c));
        last[0] = d.x;
        last[1] = d.y;
        last[2] = d.z;
        known = true;
    }
    return Vec3(last[0], last[1], last[2]);
}

// The light arrays one instance is drawn with, as the packed floats the uniforms take.
struct LightSlots {
    float range[MaxLights];
    float cones[MaxLights][2];
    float direction[MaxLights][3];
    float position[MaxLights][4];
    float color[MaxLights][4];
    float specular[MaxLights][4];

    // Slots from `from` on back to no light: zero, cones (1, 0).
    void Clear(int from) {
        for (int n = from; n < MaxLights; ++n) {
            range[n] = 0;
            cones[n][0] = 1;
            cones[n][1] = 0;
            for (int c = 0; c < 4; ++c) {
                if (c < 3) direction[n][c] = 0;
                position[n][c] = color[n][c] = specular[n][c] = 0;
            }
        }
    }

    // Slot n from a light: its Z axis in camera space, range and colours. A directional
    // light keeps position (0, 0, 0, 0) and its specular colour's own alpha; the others
    // sit at their camera-space position with w 1 and pass their cone cosines.
    void Write(int n, Light* light, Camera* camera, bool directional) {
        const Mat4& m = light->mat;
        const Vec3 d = CameraSpaceAxis(Vec3(m.k.x, m.k.y, m.k.z), camera);
        direction[n][0] = d.x;
        direction[n][1] = d.y;
        direction[n][2] = d.z;
        range[n] = light->range;
        const Vec4 c = light->color[0] * light->intensity[0];
        const Vec4 s = light->color[1] * light->intensity[1];
        const float cv[4] = {c.x, c.y, c.z, c.w}, sv[4] = {s.x, s.y, s.z, directional ? light->color[1].w : s.w};
        for (int k = 0; k < 4; ++k) {
            color[n][k] = cv[k];
            specular[n][k] = sv[k];
            position[n][k] = 0;
        }
        if (directional) return;
        cones[n][0] = Math::Cos(light->coneangles.x);
        cones[n][1] = Math::Cos(light->coneangles.y);
        const Vec3 at = Transform::Point(light->GetPosition(true), nullptr, camera);
        position[n][0] = at.x;
        position[n][1] = at.y;
        position[n][2] = at.z;
        position[n][3] = 1;
    }

    // To the light arrays of the current program; each array goes to GL only when it
    // changed.
    void Send(Uniform* const* u) {
        if (u[Shader::LightRange]) u[Shader::LightRange]->SetFloat(range, MaxLights);
        if (u[Shader::LightingConeAnglesCos]) u[Shader::LightingConeAnglesCos]->SetVec2(&cones[0][0], MaxLights);
        if (u[Shader::LightDirection]) u[Shader::LightDirection]->SetVec3(&direction[0][0], MaxLights);
        if (u[Shader::LightPosition]) u[Shader::LightPosition]->SetVec4(&position[0][0], MaxLights);
        if (u[Shader::LightColor]) u[Shader::LightColor]->SetVec4(&color[0][0], MaxLights);
        if (u[Shader::LightSpecular]) u[Shader::LightSpecular]->SetVec4(&specular[0][0], MaxLights);
    }
};

bool Skinned(Surface* s) { return s->arrays[Surface::BoneIndices] && s->arrays[Surface::BoneWeights]; }

// Skins the surface for the instance's skeleton, when the instance's entity has one.
bool Skin(Surface* s, Entity* entity) {
    if (!entity) return false;
    Entity* root = entity->FindBoneRoot();
    if (!root) return false;
    s->UpdateSkinning(root);
    return true;
}

}  // namespace

Material* OpenGL2Batch::DrawnMaterial(Surface* s) {
    if (!s) return nullptr;
    if (s->material) return s->material;
    return s->driver ? s->driver->fallbackmaterial : nullptr;
}

namespace {

// How many places ahead of the one drawn each step of reading ahead runs (see PrefetchAhead).
// Each step leaves the memory asked for some hundreds of nanoseconds, a few draws, to come.
const int BatchAhead = 16;          // the batch
const int SurfaceAhead = 10;        // its surface and instance storage
const int ArraysAhead = 5;          // the arrays the program reads, the indices
const int BanksAhead = 2;           // their banks, the first instance's lights
const int InstanceLightsAhead = 4;  // in a batch of many instances, the lights of each

// Asks for what the light set-up reads of an instance's entity.
void PrefetchLights(const Entity* entity) {
    if (!entity) return;
    __builtin_prefetch(&entity->lights);
    __builtin_prefetch(&entity->lightsunsorted);
}

// The material set-up a run of batches shares: the material enabled once, the program it made
// current, its per-instance uniforms and the world's directional lights.
struct SetUp {
    Camera* camera;
    Material* material = nullptr;
    // Whether the material's enable made a shader current; else the batches draw with the
    // shader current before.
    bool enabled = false;
    int drawmode = -1;
    Shader* program = nullptr;
    bool lighting = false;
    Uniform* shadowmatrix = nullptr;
    Uniform* entitymatrix = nullptr;
    // The same uniform where it takes the batch's float records as they are.
    OpenGL2Uniform* glentitymatrix = nullptr;
    LightSlots slots;
    int directional = 0;
    // The light arrays hold the world's lights alone, as sent for an instance of this run.
    bool worldlightsonly = false;

    SetUp(Camera* camera, Material* material) : camera(camera), material(material) {
        Shader* before = Shader::GetCurrent();
        Shader::SetCurrent(nullptr);
        if (material) material->Enable(0, 0);
        enabled = Shader::GetCurrent() != nullptr;
        if (!enabled) Shader::SetCurrent(before);
        drawmode = material ? material->drawmode : -1;
        GLState::DrawMode(drawmode);
        if (drawmode == 0) return;

        // The per-instance uniforms of the current program, looked up when it was linked.
        program = Shader::GetCurrent();
        Shader* p = program;
        lighting = p && p->builtin[Shader::LightPosition] && camera->materialmode == 3;
        shadowmatrix = p ? p->drawuniform[Shader::InstanceShadowMatrix] : nullptr;
        entitymatrix = p ? p->drawuniform[Shader::InstanceMatrix] : nullptr;
        glentitymatrix = dynamic_cast<OpenGL2Uniform*>(entitymatrix);
        // A material's enable makes its shader current, program and all; the run makes the
        // current shader's program current itself only where no enable did.
        if (!enabled && (lighting || shadowmatrix || entitymatrix))
            if (auto* glprogram = dynamic_cast<OpenGL2Shader*>(p)) GLState::UseProgram(glprogram->program);
        slots.Clear(0);
        if (lighting && camera->world) {
            for (DirectionalLight* light : camera->world->directionallights) {
                if (directional == MaxLights) break;
                if (light->Hidden()) continue;
                slots.Write(directional++, light, camera, true);
            }
        }
    }
    // The state goes back as after a draw.
    ~SetUp() {
        if (material) material->Disable();
    }
    SetUp(const SetUp&) = delete;
    SetUp& operator=(const SetUp&) = delete;

    // The batch's instances from `first` on, with the material already set up.
    void Draw(Batch* batch, int first) {
        Surface* s = batch->surface;
        const bool skinned = Skinned(s);
        if (skinned && first < batch->count) Skin(s, batch->entities[first]);
        // The arrays only: the run enabled the material. The arrays a shader reads are known
        // only where the material's enable made one current.
        s->Enable(Surface::ArraysOnly | (enabled ? Surface::ReadArraysOnly : 0));
        if (drawmode == 0) return;  // nothing is drawn

        const int count = batch->count;
        camera->polygonsdrawn += s->CountTriangles() * count;
        for (int i = first; i < count; ++i) {
            Entity* entity = batch->entities[i];
            if (shadowmatrix && entity) shadowmatrix->SetMat4(entity->texturematrix);
            if (i > first && skinned && Skin(s, entity)) {
                if (VertexArray* a = s->arrays[Surface::SkinnedPositions]) a->Upload();
                if (VertexArray* a = s->arrays[Surface::SkinnedNormals]) a->Upload();
            }
            if (lighting) {
                if (i + InstanceLightsAhead < count) PrefetchLights(batch->entities[i + InstanceLightsAhead]);
                int used = directional;
                if (entity) {
                    if (entity->lightsunsorted) entity->SortLights();
                    for (Light* light : entity->lights) {
                        if (used == MaxLights) break;
                        if (light->Hidden()) continue;
                        slots.Write(used++, light, camera, false);
                    }
                }
                // An instance never inherits the previous instance's lights; after an
                // instance of the run lit by the world's lights alone, another one leaves the
                // arrays as they are.
                if (used > directional || !worldlightsonly) {
                    slots.Clear(used);
                    slots.Send(program->builtin);
                }
                worldlightsonly = used == directional;
            }
            if (entitymatrix) {
                float values[16];
                batch->matrices[i].GetFloats(values);
                if (glentitymatrix)
                    glentitymatrix->SetMat4(values);
                else
                    entitymatrix->SetMat4(Mat4(values));
            }
            s->Draw();
        }
    }
};

// Asks for what drawing the batches ahead of batch b reads, so that their cache misses
// overlap instead of coming one after another: the batch; then its surface and instance
// storage; then the arrays the program reads (`read`, a bit a kind) and the indices; then
// their banks and the first instance's lights. Each step reads only what an earlier step
// asked for, some batches before.
void PrefetchAhead(Batch* const* batches, int n, int b, unsigned int read) {
    auto ahead = [&](int places) { return b + places < n ? batches[b + places] : nullptr; };
    auto readentry = [read](const Surface* s, int entry) { return s->arrays[entry] && Surface::Reads(read, entry); };
    if (Batch* batch = ahead(BatchAhead)) __builtin_prefetch(batch);
    if (Batch* batch = ahead(SurfaceAhead)) {
        __builtin_prefetch(batch->surface);
        __builtin_prefetch(batch->matrices.data());
        __builtin_prefetch(batch->entities.data());
    }
    if (Batch* batch = ahead(ArraysAhead))
        if (const Surface* s = batch->surface) {
            for (int entry = Surface::Positions; entry < Surface::ArrayEntries; ++entry)
                if (readentry(s, entry)) __builtin_prefetch(s->arrays[entry]);
            __builtin_prefetch(s->indices);
        }
    if (Batch* batch = ahead(BanksAhead))
        if (const Surface* s = batch->surface) {
            for (int entry = Surface::Positions; entry < Surface::ArrayEntries; ++entry)
                if (readentry(s, entry)) __builtin_prefetch(s->arrays[entry]->bank);
            if (s->indices) __builtin_prefetch(s->indices->bank);
            if (batch->first < batch->count) PrefetchLights(batch->entities[batch->first]);
        }
}

}  // namespace

void OpenGL2Batch::Draw(Camera* camera, int first) {
    if (!surface || !camera) return;
    SetUp run(camera, DrawnMaterial(surface));
    run.Draw(this, first);
}

void OpenGL2Batch::DrawRun(Camera* camera, Batch* const* batches, int n) {
    if (!camera || n <= 0) return;
    SetUp run(camera, DrawnMaterial(batches[0]->surface));
    const unsigned int read = run.enabled && run.program ? run.program->attributesread : ~0u;
    for (int b = 0; b < n; ++b) {
        PrefetchAhead(batches, n, b, read);
        if (batches[b]->surface) run.Draw(batches[b], batches[b]->first);
    }
}

}  // namespace Corvantis
