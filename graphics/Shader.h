#pragma once
// The API-neutral GPU program: up to five source stages, a compile and link log, uniforms
// looked up by name, and the cache of built-in uniforms through which the engine hands every
// draw its matrices, times, sizes and colours. The graphics driver's shader compiles, links,
// sets values and reads the shader file.
#include <string>

#include "core/Mat3.h"
#include "core/Mat4.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "files/Asset.h"

namespace Corvantis {

class Uniform;

class Shader : public Asset {
public:
    static constexpr int Stages = 5;  // 0 vertex, 1 fragment, 2 geometry, 3 tess evaluation, 4 tess control

    // The built-in uniforms, in cache order.
    enum BuiltIn {
        CurrentTime,
        BufferSize,
        DrawMatrix,
        DrawColor,
        ProjectionMatrix,
        CameraMatrix,
        ProjectionCameraMatrix,
        CameraDrawMode,
        CameraProjectionMode,
        LightingAmbient,
        CameraPosition,
        CameraRange,
        CameraZoom,
        PrevProjectionCameraMatrix,
        CameraInverseMatrix,
        CameraNormalMatrix,
        CameraInverseNormalMatrix,
        EntityMatrix,
        AmbientLight,
        ProjectedShadowMappingMatrix,
        LightRange,
        LightingConeAnglesCos,
        LightDirection,
        LightPosition,
        LightColor,
        LightSpecular,
        BuiltInCount
    };
    // Their names in the program (the two camera modes are spelt without the leading c).
    static const char* const BuiltInNames[BuiltInCount];

    // The uniforms the renderer sets for every material and every instance it draws, found
    // once per link as the by-name setters find them: the material colours under their name
    // or as the first element of an array, the matrices under their exact names only.
    enum DrawUniform {
        MaterialColorDiffuse,
        MaterialColorSpecular,
        InstanceMatrix,
        InstanceShadowMatrix,
        DrawUniformCount
    };
    static const char* const DrawUniformNames[DrawUniformCount];

    std::string source[Stages];
    std::string log;
    Uniform* builtin[BuiltInCount] = {};
    Uniform* drawuniform[DrawUniformCount] = {};
    // Bit n set: the linked program may read vertex attribute n (every bit while unknown).
    unsigned int attributesread = ~0u;
    // Which camera set-up the scene's uniforms were last set for (cameraupdater's own mark;
    // 0 for none).
    unsigned long long camerauniforms = 0;
    // The renderer's draw list: the list that last ranked it (0 for none) and where it first
    // appears there.
    unsigned long long drawlistmark = 0;
    int drawlistrank = 0;

    Shader();
    // "Deleting shader ..." for a loaded shader; stops being the current shader.
    virtual ~Shader();

    std::string GetClassName() override;
    // Forgets the cached built-in and draw uniforms.
    void Reset() override;

    virtual std::string GetLog();
    // The uniform of the linked program with that name, else name + "[0]", else null.
    virtual Uniform* GetUniform(const std::string& name) = 0;
    virtual void CacheUniforms();
    // Makes the program current, then UpdateUniforms.
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual bool Compile(int stage) = 0;
    virtual bool Link() = 0;
    // Stages outside 0-4 are ignored ("" is answered).
    virtual void SetSource(const std::string& text, int stage);
    virtual std::string GetSource(int stage);
    // The array forms take count elements packed as floats without gaps.
    virtual bool SetInt(const std::string& name, int value) = 0;
    virtual bool SetFloat(const std::string& name, const float* values, int count) = 0;
    virtual bool SetFloat(const std::string& name, float value) = 0;
    virtual bool SetVec2(const std::string& name, const float* values, int count) = 0;
    virtual bool SetVec2(const std::string& name, const Vec2& value) = 0;
    virtual bool SetVec3(const std::string& name, const float* values, int count) = 0;
    virtual bool SetVec3(const std::string& name, const Vec3& value) = 0;
    virtual bool SetVec4(const std::string& name, const float* values, int count) = 0;
    virtual bool SetVec4(const std::string& name, const Vec4& value) = 0;
    virtual bool SetMat3(const std::string& name, const Mat3& value) = 0;
    virtual bool SetMat4(const std::string& name, const Mat4& value) = 0;
    virtual int GetInt(const std::string& name) = 0;
    virtual float GetFloat(const std::string& name) = 0;
    virtual Vec2 GetVec2(const std::string& name) = 0;
    virtual Vec3 GetVec3(const std::string& name) = 0;
    virtual Vec4 GetVec4(const std::string& name) = 0;
    virtual Mat3 GetMat3(const std::string& name) = 0;
    virtual Mat4 GetMat4(const std::string& name) = 0;

    // Records this shader as the current one and sets the cached built-in uniforms.
    void UpdateUniforms();

    // Sets the uniforms that come from the scene (the current world's ambient light, the
    // camera being rendered); installed by the scene, run at the end of UpdateUniforms.
    static void (*cameraupdater)(Shader* shader);

    static Shader* Load(const std::string& path, int flags = 0);
    static Shader* Create();
    static Shader* GetCurrent();
    // Used by the graphics driver's SetShader(null).
    static void SetCurrent(Shader* shader);
};

}  // namespace Corvantis
