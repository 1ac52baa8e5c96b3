/*
 * Applies a material to GL before a draw and puts the 3D defaults back afterwards. Enable picks
 * the shader, sends the colours, binds textures and then only switches state off where the
 * material asks for it, so it counts on Disable having restored the defaults after the previous
 * material. While a camera renders, the static renderingmaterialmode can swap in a debug shader
 * kept in the driver's table.
 */
#include "renderer_gl2/OpenGL2Material.h"

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "graphics/Uniform.h"
#include "renderer_gl2/GL.h"

namespace Corvantis {

int OpenGL2Material::renderingmaterialmode = -1;

namespace {

// The debug shaders of the camera's material modes 0 to 2, kept in the driver's table of
// built-in shaders (slots 10 to 12).
Shader* DebugShader(GraphicsDriver* driver, int materialmode) {
    static const char* const paths[] = {"Shaders/wireframe.shader", "Shaders/solid.shader", "Shaders/textured.shader"};
    // Mode 1, for example, uses slot 11 and the solid shader. The mode is not checked here, so
    // callers must pass 0 to 2.
    int slot = 10 + materialmode;
    if (!driver->shaders[slot]) driver->shaders[slot] = Shader::Load(paths[materialmode], 0);
    Debug::Assert(driver->shaders[slot] != nullptr);
    return driver->shaders[slot];
}

}  // namespace

Asset* OpenGL2Material::Copy() {
    OpenGL2Material* copy = new OpenGL2Material;
    copy->driver = driver;
    copy->path = path;
    copy->colors[0] = colors[0];
    copy->colors[1] = colors[1];
    for (int n = 0; n < ShaderCount; ++n) copy->SetShader(shaders[n], n);
    copy->blendmode = blendmode;
    copy->mode = mode;
    copy->shadowmode = shadowmode;
    for (int n = 0; n < TextureCount; ++n) copy->SetTexture(textures[n], n);
    return copy;
}

void OpenGL2Material::Enable(int flags, int index) {
    Material::Enable(flags, index);
    GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
    Shader* shader = GetShader(index);
    bool bindtextures = true;
    if (decal) {
        // The negative offset pulls the decal slightly towards the viewer in depth, so it does not
        // flicker against the surface it lies on.
        GLState::Enable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-1.0f, -1.0f);
    }
    int m = renderingmaterialmode;
    if (!alwaysuseshader && m >= 0 && graphics) {
        // Textured mode needs a texture in slot 0; without one the surface is drawn solid. Modes
        // above 2 keep the material's own shader.
        if (m == 2 && !textures[0]) m = 1;
        if (m >= 0 && m <= 2) {
            shader = DebugShader(graphics, m);
            bindtextures = m == 2;
        }
    }
    if (!shader && graphics) shader = graphics->GetDefaultShader();
    if (shader) {
        shader->Enable();
        // The uniform pointer is null when the shader has no such uniform, so each one is tested.
        if (Uniform* u = shader->drawuniform[Shader::MaterialColorDiffuse]) u->SetVec4(colors[0]);
        if (Uniform* u = shader->drawuniform[Shader::MaterialColorSpecular]) u->SetVec4(colors[1]);
    }
    if (bindtextures) {
        for (int n = 0; n < TextureCount; ++n)
            if (textures[n]) textures[n]->Bind(n);
    }
    if (graphics) graphics->SetBlendMode(blendmode);
    if (!depthtestmode) GLState::Disable(GL_DEPTH_TEST);
    if (!depthmaskmode) GLState::DepthMask(GL_FALSE);
    if (!backfacecullmode) GLState::Disable(GL_CULL_FACE);
    // Texture binding may leave another unit active; later code can rely on unit 0.
    GLState::ActiveTexture(GL_TEXTURE0);
    if (blendmode != 0) {
        GLState::Enable(GL_BLEND);
        // A blend mode for which SetBlendFunc reports failure is drawn opaque.
        if (!SetBlendFunc(blendmode)) GLState::Disable(GL_BLEND);
    }
}

void OpenGL2Material::Disable() {
    GLState::Disable(GL_POLYGON_OFFSET_FILL);
    GLState::Disable(GL_LINE_STIPPLE);
    // Blending ends switched off; a blend mode leaves its function set.
    if (blendmode != 0)
        if (GraphicsDriver* graphics = GraphicsDriver::GetCurrent()) graphics->SetBlendMode(blendmode);
    // Restored without checking what Enable changed, so the next material starts from known state.
    GLState::Enable(GL_DEPTH_TEST);
    GLState::DepthMask(GL_TRUE);
    GLState::Enable(GL_CULL_FACE);
    GLState::Disable(GL_BLEND);
}

}  // namespace Corvantis
