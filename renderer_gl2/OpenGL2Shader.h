#pragma once
// A GLSL program of the OpenGL 2 driver: reads the shader file ("@OpenGL2.Vertex" and
// "@OpenGL2.Fragment" sections), compiles and links with the engine's fixed attribute
// locations and sampler units, and sets uniforms by name through OpenGL2Uniform.
#include <map>
#include <string>
#include <vector>

#include "graphics/Shader.h"

namespace Corvantis {

class OpenGL2Shader : public Shader {
public:
    std::map<std::string, Uniform*> uniforms;  // one reference each
    unsigned int stageobject[Stages] = {};
    unsigned int program = 0;

    OpenGL2Shader();
    virtual ~OpenGL2Shader();

    bool Reload(int flags) override;
    void Reset() override;
    Asset* Copy() override;
    Uniform* GetUniform(const std::string& name) override;
    void Enable() override;
    void Disable() override;
    bool Compile(int stage) override;
    bool Link() override;
    bool SetInt(const std::string& name, int value) override;
    bool SetFloat(const std::string& name, const float* values, int count) override;
    bool SetFloat(const std::string& name, float value) override;
    bool SetVec2(const std::string& name, const float* values, int count) override;
    bool SetVec2(const std::string& name, const Vec2& value) override;
    bool SetVec3(const std::string& name, const float* values, int count) override;
    bool SetVec3(const std::string& name, const Vec3& value) override;
    bool SetVec4(const std::string& name, const float* values, int count) override;
    bool SetVec4(const std::string& name, const Vec4& value) override;
    bool SetMat3(const std::string& name, const Mat3& value) override;
    bool SetMat4(const std::string& name, const Mat4& value) override;
    int GetInt(const std::string& name) override;
    float GetFloat(const std::string& name) override;
    Vec2 GetVec2(const std::string& name) override;
    Vec3 GetVec3(const std::string& name) override;
    Vec4 GetVec4(const std::string& name) override;
    Mat3 GetMat3(const std::string& name) override;
    Mat4 GetMat4(const std::string& name) override;

    // A value went to the program in the current context (its uniforms call this).
    void ValueSent();

    virtual void BindSamplers();
    // The attribute locations the linked program reads, as Shader::attributesread takes them.
    unsigned int ReadAttributes();
    virtual void BindAttributes();
    // Sources go to GL unchanged; this answers its argument.
    virtual std::string Preprocess(const std::string& source);

    // Sorts the lines of a shader file into the stages of the named driver ("OpenGL2"):
    // the vertex and fragment sections; a repeated section shows "?" and starts again.
    static void ReadSections(const std::string& drivername, class Stream* stream, std::string source[Stages]);

private:
    // Contexts share the program, but a context that has drawn with it goes on drawing with
    // the values it saw then: a value sent in another context does not reach it, bound again
    // or not, until a value is sent to the program in it. So every send (and link) counts,
    // each context remembers the count it last saw, and Enable sends every value again in a
    // context whose count is behind.
    struct ContextBinding {
        void* context;
        unsigned int sends;
    };
    unsigned int sends = 0;
    std::vector<ContextBinding> bindings;
    ContextBinding& BindingOf(void* context);

    void ClearUniforms();
    void DeleteProgram();
    // The uniform under name, else name + "[0]".
    Uniform* Find(const std::string& name, bool withindex);
    // Float values read back from the program into out (n of them); false when the uniform
    // is missing.
    bool ReadFloats(const std::string& name, float* out, int n);
};

}  // namespace Corvantis
