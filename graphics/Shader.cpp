/*
 * Keeps the API-neutral side of a GPU program: its stage sources, its cached uniform pointers and
 * the record of which shader is current. CacheUniforms fills the two caches through the virtual
 * GetUniform, and UpdateUniforms later writes the driver's state through the cached pointers,
 * skipping null ones. The caches hold until Reset or the next CacheUniforms, so they must be
 * refilled when the uniforms they point to are replaced. The current shader is a single pointer
 * shared by all shaders.
 */
#include "graphics/Shader.h"

#include "core/GraphicsDriver.h"
#include "core/System.h"
#include "core/Time.h"
#include "graphics/Buffer.h"
#include "graphics/Context.h"
#include "graphics/Uniform.h"

namespace Corvantis {

// The order must match the BuiltIn enum, because CacheUniforms uses one index for both: name 1,
// "buffersize", fills builtin[BufferSize].
const char* const Shader::BuiltInNames[Shader::BuiltInCount] = {"currenttime",
                                                                "buffersize",
                                                                "drawmatrix",
                                                                "drawcolor",
                                                                "projectionmatrix",
                                                                "cameramatrix",
                                                                "projectioncameramatrix",
                                                                "ameradrawmode",
                                                                "ameraprojectionmode",
                                                                "lighting_ambient",
                                                                "cameraposition",
                                                                "camerarange",
                                                                "camerazoom",
                                                                "prevprojectioncameramatrix",
                                                                "camerainversematrix",
                                                                "cameranormalmatrix",
                                                                "camerainversenormalmatrix",
                                                                "entitymatrix",
                                                                "ambientlight",
                                                                "projectedshadowmappingmatrix",
                                                                "lightrange",
                                                                "lightingconeanglescos",
                                                                "lightdirection",
                                                                "lightposition",
                                                                "lightcolor",
                                                                "lightspecular"};

// The order must match DrawUniform. The two matrix names also stand in BuiltInNames, but here they
// are cached under the stricter exact-name rule.
const char* const Shader::DrawUniformNames[Shader::DrawUniformCount] = {"materialcolordiffuse", "materialcolorspecular",
                                                                        "entitymatrix", "projectedshadowmappingmatrix"};

void (*Shader::cameraupdater)(Shader*) = nullptr;

namespace {
// Not an owning pointer: UpdateUniforms and SetCurrent set it, and the destructor clears it.
Shader* currentshader = nullptr;
}

// A derived class's Reset cannot run from here, since the derived part does not exist yet.
Shader::Shader() { Shader::Reset(); }

Shader::~Shader() {
    if (!path.empty()) System::Print("Deleting shader \"" + LogPath() + "\"");
    // Without this GetCurrent would go on returning a deleted shader.
    if (currentshader == this) currentshader = nullptr;
}

std::string Shader::GetClassName() { return "Shader"; }

void Shader::Reset() {
    for (Uniform*& u : builtin) u = nullptr;
    for (Uniform*& u : drawuniform) u = nullptr;
    // With every bit set, Surface::Enable skips no array on account of this shader.
    attributesread = ~0u;
}

std::string Shader::GetLog() { return log; }

void Shader::CacheUniforms() {
    for (int i = 0; i < BuiltInCount; ++i) builtin[i] = GetUniform(BuiltInNames[i]);
    for (int i = 0; i < DrawUniformCount; ++i) {
        Uniform* u = GetUniform(DrawUniformNames[i]);
        // GetUniform may fall back to the first element of an array. A match on "entitymatrix[0]"
        // is therefore dropped to null, while "materialcolordiffuse[0]" is kept.
        const bool exact = i == InstanceMatrix || i == InstanceShadowMatrix;
        drawuniform[i] = u && (!exact || u->name == DrawUniformNames[i]) ? u : nullptr;
    }
}

void Shader::SetSource(const std::string& text, int stage) {
    if (stage >= 0 && stage < Stages) source[stage] = text;
}

std::string Shader::GetSource(int stage) { return stage >= 0 && stage < Stages ? source[stage] : std::string(); }

void Shader::UpdateUniforms() {
    // Recorded before any uniform is set, so GetCurrent already answers this shader when
    // cameraupdater runs.
    currentshader = this;
    // The liveness test comes first because dynamic_cast on a destroyed driver is undefined. With
    // no live driver the time is still set and cameraupdater still runs.
    GraphicsDriver* gd = Driver::IsLive(driver) ? dynamic_cast<GraphicsDriver*>(driver) : nullptr;
    if (builtin[CurrentTime]) builtin[CurrentTime]->SetFloat(static_cast<float>(Time::GetCurrent()));
    if (builtin[BufferSize]) {
        // With no current buffer the uniform is not written and keeps its previous value.
        if (Buffer* b = gd ? gd->currentbuffer : nullptr)
            builtin[BufferSize]->SetVec2(Vec2(static_cast<float>(b->GetWidth()), static_cast<float>(b->GetHeight())));
    }
    if (gd) {
        if (builtin[DrawMatrix]) builtin[DrawMatrix]->SetMat4(gd->transform);
        if (builtin[DrawColor] && gd->currentcontext) builtin[DrawColor]->SetVec4(gd->currentcontext->color);
        if (builtin[ProjectionMatrix]) builtin[ProjectionMatrix]->SetMat4(gd->projectionmatrix);
        if (builtin[ProjectionCameraMatrix]) builtin[ProjectionCameraMatrix]->SetMat4(gd->projectioncameramatrix);
    }
    // The ambient light of the current world and the camera uniforms come with the scene.
    if (cameraupdater) cameraupdater(this);
}

Shader* Shader::Load(const std::string& path, int flags) {
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    if (!gd) return nullptr;
    // The reader prints its own loading line and errors; a failed load prints nothing more.
    Asset* asset = Asset::LoadShared(
        gd, path, flags, [](const std::string&) { return Asset::LoadLines(); },
        [gd]() -> Asset* { return gd->CreateShader(); }, [](Asset* a) { return dynamic_cast<Shader*>(a) != nullptr; });
    // The last callback above tests the asset with dynamic_cast, which is what this unchecked cast
    // relies on. A null asset stays null.
    return static_cast<Shader*>(asset);
}

// Gives null when there is no current graphics driver, as Load does.
Shader* Shader::Create() {
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    return gd ? gd->CreateShader() : nullptr;
}

Shader* Shader::GetCurrent() { return currentshader; }

void Shader::SetCurrent(Shader* shader) { currentshader = shader; }

}  // namespace Corvantis
