/*
 * Turns shader text into a linked GL program and moves uniform values in and out of it by name.
 * Reload reads the file, sorts its lines into stage sources, compiles the vertex and fragment
 * stages and links them. Link then records the active uniforms in a map, which the setters and
 * getters search. Compile and Link first discard the old program and its uniforms, so a Uniform
 * pointer obtained earlier is no longer tied to this shader. A send counter, compared per GL
 * context in Enable, decides when the values must be sent again.
 */
#include "renderer_gl2/OpenGL2Shader.h"

#include <vector>

#include "core/String.h"
#include "core/System.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/GLContext.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"
#include "renderer_gl2/OpenGL2Uniform.h"

namespace Corvantis {

namespace {
// Both tables are indexed by the stage number that also indexes source and stageobject, so their
// order must stay the same. Tess evaluation comes before tess control.
const GLenum stagetypes[Shader::Stages] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER,
                                           GL_TESS_EVALUATION_SHADER, GL_TESS_CONTROL_SHADER};
const char* const stagenames[Shader::Stages] = {"vertex", "pixel", "geometry", "tess evaluation", "tess control"};

// The row number is the attribute location. Row 4 has no name, so location 4 is reached only as
// attribute4.
const char* const attributenames[][2] = {
    {"vertex_position", nullptr},   {"vertex_normal", nullptr}, {"vertex_texcoords0", nullptr},
    {"vertex_texcoords1", nullptr}, {nullptr, nullptr},         {"vertex_color", nullptr},
    {"vertex_binormal", nullptr},   {"vertex_tangent", nullptr}};

// Makes the program current and hands the value to the uniform; false without a uniform.
template <class Set>
bool Send(unsigned int program, Uniform* u, Set set) {
    if (!u) return false;
    // The glUniform calls act on the current program, so it has to be made current before the
    // uniform sends anything.
    GLState::UseProgram(program);
    return set(u);
}

void PrintLog(const std::string& log) {
    std::string t = String::Trim(log);
    // A log of nothing but white space prints no line.
    if (!t.empty()) System::Print(t);
}
}  // namespace

OpenGL2Shader::OpenGL2Shader() = default;

OpenGL2Shader::~OpenGL2Shader() {
    // The program is taken out of use before it is deleted, because GL only marks a program that
    // is still current and keeps it alive until another replaces it.
    if (GetCurrent() == this) Disable();
    OpenGL2Shader::Reset();
}

void OpenGL2Shader::ClearUniforms() {
    for (auto& entry : uniforms) {
        // Someone else may still hold a reference to the uniform, so its link back to this shader
        // is cut before the map's own reference is released.
        static_cast<OpenGL2Uniform*>(entry.second)->owner = nullptr;
        entry.second->Release();
    }
    uniforms.clear();
    Shader::Reset();  // the cached built-ins pointed into the map
}

void OpenGL2Shader::DeleteProgram() {
    if (program) {
        // GL may give a deleted name to a later program, so GLState has to drop the name before it
        // can mean something else.
        GLState::ForgetProgram(program);
        glDeleteProgram(program);
    }
    program = 0;
}

void OpenGL2Shader::Reset() {
    for (unsigned int& object : stageobject) {
        // A shader object still attached to the program is only marked here. It goes when the
        // program is deleted below.
        if (object) glDeleteShader(object);
        object = 0;
    }
    DeleteProgram();
    for (std::string& s : source) s.clear();
    ClearUniforms();
}

// Every line starting with '@' ends the current section, and one that is not a header of this
// driver starts a skipped stretch. With the driver "OpenGL2", the lines "@OpenGL2.Vertex", "a",
// "b", "@OpenGL2.Fragment", "c" give src[0] = "a\nb" and src[1] = "c".
void OpenGL2Shader::ReadSections(const std::string& drivername, Stream* stream, std::string src[Stages]) {
    const std::string vertexheader = "@" + drivername + ".Vertex";
    const std::string fragmentheader = "@" + drivername + ".Fragment";
    int section = -1;  // -1: lines are skipped
    while (!stream->EOF()) {
        std::string line = stream->ReadLine();
        std::string trimmed = String::Trim(line);
        if (!trimmed.empty() && trimmed[0] == '@') {
            section = trimmed == vertexheader ? 0 : trimmed == fragmentheader ? 1 : -1;
            if (section >= 0 && !src[section].empty()) {
                System::ShowMessage("?");
                src[section].clear();
            }
            continue;
        }
        if (section < 0) continue;
        // The line break goes in front of a line, so the text has none at its end. Empty lines at
        // the top of a section vanish, since the source is still empty after them, and the line
        // numbers in a compile log count from the first line kept.
        if (!src[section].empty()) src[section] += "\n";
        src[section] += line;
    }
}

// The result tells whether the file could be read, not whether the shader works: after a compile
// or link error it is still true, with program at 0 and the reason in log.
bool OpenGL2Shader::Reload(int) {
    if (path.empty()) return false;
    // The old program goes before the file is opened, so a failed read leaves the shader empty and
    // not with its former contents.
    Reset();
    // The line names the file as its storage spells it: the stream the read opened.
    Stream* stream = ReadOwnFile();
    System::Print("Loading shader \"" + LogPath() + "\"...");
    if (!stream) return false;
    std::string name = Driver::IsLive(driver) ? driver->GetName() : std::string("OpenGL2");
    ReadSections(name.empty() ? "OpenGL2" : name, stream, source);
    delete stream;
    for (int stage = 0; stage < 2; ++stage) {
        // A stage without source is not compiled and keeps object 0, which the test after the loop
        // turns into no program at all.
        if (!source[stage].empty() && !Compile(stage)) {
            System::Print(std::string("Error: Failed to compile ") + stagenames[stage] + " shader.");
            DeleteProgram();
            break;
        }
    }
    if (stageobject[0] && stageobject[1]) {
        if (!Link()) DeleteProgram();
    } else {
        DeleteProgram();
    }
    return true;
}

// Replaces the object of one stage. The program and uniforms go first because they were built from
// the old object, so Link must follow before the shader can be used. An empty source counts as
// success and leaves the stage without an object.
bool OpenGL2Shader::Compile(int stage) {
    // A stage number outside the five stages changes nothing, not even the program.
    if (stage < 0 || stage >= Stages) return false;
    log.clear();
    ClearUniforms();
    DeleteProgram();
    if (stageobject[stage]) glDeleteShader(stageobject[stage]);
    stageobject[stage] = 0;
    if (source[stage].empty()) return true;
    GLuint object = glCreateShader(stagetypes[stage]);
    if (!object) return false;
    const char* text = source[stage].c_str();
    glShaderSource(object, 1, &text, nullptr);
    glCompileShader(object);
    GLint status = GL_FALSE;
    glGetShaderiv(object, GL_COMPILE_STATUS, &status);
    // The buffer is zeroed, so it reads as an empty string even if GL writes nothing. A longer log
    // is cut to fit, with its terminator.
    std::vector<char> buffer(102400, 0);
    glGetShaderInfoLog(object, static_cast<GLsizei>(buffer.size()), nullptr, buffer.data());
    log = buffer.data();
    // The log is printed before the status is tested, so warnings from a successful compile appear
    // too.
    PrintLog(log);
    if (status != GL_TRUE) {
        if (stage == 0) System::Print("Failed to compile vertex shader.");
        if (stage == 1) System::Print("Failed to compile fragment shader.");
        GLState::UseProgram(0);
        glDeleteShader(object);
        return false;
    }
    stageobject[stage] = object;
    return true;
}

// GL lets several names be bound to one location, so a shader may call location 0 either
// attribute0 or vertex_position. A program should use just one of the two names for a location.
void OpenGL2Shader::BindAttributes() {
    for (GLuint location = 0; location < 8; ++location)
        glBindAttribLocation(program, location, ("attribute" + String::FromInt(static_cast<int>(location))).c_str());
    for (GLuint location = 0; location < 8; ++location)
        if (attributenames[location][0]) glBindAttribLocation(program, location, attributenames[location][0]);
}

bool OpenGL2Shader::Link() {
    log.clear();
    DeleteProgram();
    ClearUniforms();
    program = glCreateProgram();
    if (!program) {
        System::Print("Failed to create program.");
        return false;
    }
    // Attribute bindings take effect only at the next glLinkProgram, so they have to be made
    // before it.
    BindAttributes();
    for (unsigned int object : stageobject)
        if (object) glAttachShader(program, object);
    glLinkProgram(program);
    std::vector<char> buffer(10240, 0);
    glGetProgramInfoLog(program, static_cast<GLsizei>(buffer.size()), nullptr, buffer.data());
    log = buffer.data();
    PrintLog(log);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        System::Print("Failed to link shader.");
        DeleteProgram();
        return false;
    }
    GLState::UseProgram(program);
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    OpenGL2GraphicsDriver* gd = Driver::IsLive(driver) ? dynamic_cast<OpenGL2GraphicsDriver*>(driver) : nullptr;
    for (GLint index = 0; index < count; ++index) {
        // Without a live driver of this kind a plain OpenGL2Uniform is made. The cast below relies
        // on CreateUniform returning that class as well.
        Uniform* u = gd ? gd->CreateUniform() : new OpenGL2Uniform;
        char name[1024] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(index), sizeof(name), nullptr, &size, &type, name);
        u->name = name;
        u->type = type;
        u->size = size;
        u->location = glGetUniformLocation(program, name);
        static_cast<OpenGL2Uniform*>(u)->owner = this;
        auto existing = uniforms.find(u->name);
        // The map holds one reference for each name, so an entry about to be replaced gives up its
        // own first.
        if (existing != uniforms.end()) existing->second->Release();
        uniforms[u->name] = u;
    }
    // These steps need the filled map, so they follow the loop. ValueSent comes last: it marks
    // this context as up to date and every other known context as behind, so those send their
    // values again on their next Enable.
    CacheUniforms();
    attributesread = ReadAttributes();
    BindSamplers();
    ValueSent();
    return true;
}

// Builds a mask with one bit per location. A program reading vertex_position at 0 and vertex_color
// at 5 gives 1 | 1 | 32 = 33.
unsigned int OpenGL2Shader::ReadAttributes() {
    // Location 0 always: a compatibility program may read it as gl_Vertex. An attribute
    // without a location of its own, or spanning several (a matrix), leaves every bit set.
    unsigned int read = 1u;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    for (GLint index = 0; index < count; ++index) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, static_cast<GLuint>(index), sizeof(name), nullptr, &size, &type, name);
        const GLint location = glGetAttribLocation(program, name);
        const bool single = type == GL_FLOAT || type == GL_FLOAT_VEC2 || type == GL_FLOAT_VEC3 || type == GL_FLOAT_VEC4;
        // Built-in attributes such as gl_Vertex report location -1 and so end here. The range test
        // also keeps the shift below within the 32 bits.
        if (location < 0 || location >= 32 || size != 1 || !single) return ~0u;
        read |= 1u << location;
    }
    return read;
}

// A sampler named textureN is made to read texture unit N, for example texture3 reads unit 3. A
// fresh link sets every sampler to unit 0, so this has to run after each one.
void OpenGL2Shader::BindSamplers() {
    if (!program) return;
    GLState::UseProgram(program);
    for (int n = 0; n < 32; ++n) {
        auto it = uniforms.find("texture" + String::FromInt(n));
        if (it == uniforms.end()) continue;
        unsigned int t = it->second->type;
        if (t == GL_INT || t == GL_SAMPLER_2D || t == GL_SAMPLER_CUBE) glUniform1i(it->second->location, n);
    }
}

std::string OpenGL2Shader::Preprocess(const std::string& text) { return text; }

// The copy compiles the copied sources into GL objects of its own and shares none with this
// shader. Uniform values sent to this program are not carried over. Without a live OpenGL 2 driver
// the answer is null.
Asset* OpenGL2Shader::Copy() {
    OpenGL2GraphicsDriver* gd = Driver::IsLive(driver) ? dynamic_cast<OpenGL2GraphicsDriver*>(driver) : nullptr;
    if (!gd) return nullptr;
    OpenGL2Shader* copy = static_cast<OpenGL2Shader*>(gd->CreateShader());
    copy->path = path;
    for (int stage = 0; stage < 4; ++stage) copy->source[stage] = source[stage];
    bool vertex = copy->Compile(0);
    bool fragment = copy->Compile(1);
    if (vertex && fragment) copy->Link();
    return copy;
}

// GL reports an array uniform under the name of its first element, so with withindex set "lights"
// also finds "lights[0]". The exact name is tried first.
Uniform* OpenGL2Shader::Find(const std::string& name, bool withindex) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    if (withindex) {
        it = uniforms.find(name + "[0]");
        if (it != uniforms.end()) return it->second;
    }
    return nullptr;
}

Uniform* OpenGL2Shader::GetUniform(const std::string& name) { return Find(name, true); }

OpenGL2Shader::ContextBinding& OpenGL2Shader::BindingOf(void* context) {
    for (ContextBinding& binding : bindings)
        if (binding.context == context) return binding;
    // A context seen for the first time starts one send behind, so its first Enable sends
    // everything. With sends at 0 the unsigned value wraps around and still differs. The returned
    // reference holds only until the next push_back.
    bindings.push_back({context, sends - 1});
    return bindings.back();
}

// With sends at 4 and contexts A and B both at 4, a value sent in A raises sends and A to 5. B
// stays at 4, so Enable in B sends every value again and sets B to 5.
void OpenGL2Shader::ValueSent() { BindingOf(GLContext::Current()).sends = ++sends; }

void OpenGL2Shader::Enable() {
    if (program) {
        GLState::UseProgram(program);
        ContextBinding& binding = BindingOf(GLContext::Current());
        if (binding.sends != sends) {
            for (auto& entry : uniforms) static_cast<OpenGL2Uniform*>(entry.second)->Resend();
            binding.sends = sends;
        }
    }
    UpdateUniforms();
}

void OpenGL2Shader::Disable() { GLState::UseProgram(0); }

bool OpenGL2Shader::SetInt(const std::string& name, int value) {
    if (!program) return false;
    Uniform* u = GetUniform(name);
    if (!u) return false;
    GLState::UseProgram(program);
    u->SetInt(value);
    return false;
}

bool OpenGL2Shader::SetFloat(const std::string& name, const float* values, int count) {
    return Send(program, Find(name, true), [&](Uniform* u) { return u->SetFloat(values, count); });
}

// The overloads for a single float, Vec2 or Vec3 and the matrix setters want the exact name, so an
// array needs its "[0]" written out. The pointer overloads and the Vec4 one also accept the bare
// array name.
bool OpenGL2Shader::SetFloat(const std::string& name, float value) {
    return Send(program, Find(name, false), [&](Uniform* u) { return u->SetFloat(value); });
}

bool OpenGL2Shader::SetVec2(const std::string& name, const float* values, int count) {
    Uniform* u = Find(name, true);
    if (!u) {
        // The bracket test ends the recursion: the retried name contains '[' and cannot be
        // extended again.
        if (name.find('[') == std::string::npos) return SetVec2(name + "[0]", values, count);
        return false;
    }
    GLState::UseProgram(program);
    return u->SetVec2(values, count);
}

bool OpenGL2Shader::SetVec2(const std::string& name, const Vec2& value) {
    return Send(program, Find(name, false), [&](Uniform* u) { return u->SetVec2(value); });
}

bool OpenGL2Shader::SetVec3(const std::string& name, const float* values, int count) {
    return Send(program, Find(name, true), [&](Uniform* u) { return u->SetVec3(values, count); });
}

bool OpenGL2Shader::SetVec3(const std::string& name, const Vec3& value) {
    return Send(program, Find(name, false), [&](Uniform* u) { return u->SetVec3(value); });
}

bool OpenGL2Shader::SetVec4(const std::string& name, const float* values, int count) {
    return Send(program, Find(name, true), [&](Uniform* u) { return u->SetVec4(values, count); });
}

bool OpenGL2Shader::SetVec4(const std::string& name, const Vec4& value) {
    return Send(program, GetUniform(name), [&](Uniform* u) { return u->SetVec4(value); });
}

bool OpenGL2Shader::SetMat3(const std::string& name, const Mat3& value) {
    if (!program) return false;
    return Send(program, Find(name, false), [&](Uniform* u) { return u->SetMat3(value); });
}

bool OpenGL2Shader::SetMat4(const std::string& name, const Mat4& value) {
    if (!program) return false;
    return Send(program, Find(name, false), [&](Uniform* u) { return u->SetMat4(value); });
}

int OpenGL2Shader::GetInt(const std::string& name) {
    if (!program) return 0;
    Uniform* u = GetUniform(name);
    // Only a single plain int is read. Samplers, bools, arrays and missing names all answer 0,
    // which a caller cannot tell from a stored 0.
    if (!u || u->type != GL_INT || u->size != 1) return 0;
    GLint value = 0;
    glGetUniformiv(program, u->location, &value);
    return value;
}

// The number of floats selects the GL type the uniform must have: 1 to 4 for a float or vector, 9
// for a mat3, 16 for a mat4. The other counts hold 0, which matches no uniform type. GL writes as
// many floats as the uniform's type has, whatever n says, so this match is what keeps out from
// being overrun.
bool OpenGL2Shader::ReadFloats(const std::string& name, float* out, int n) {
    if (!program) return false;
    Uniform* u = GetUniform(name);
    static const GLenum types[17] = {
        0, GL_FLOAT, GL_FLOAT_VEC2, GL_FLOAT_VEC3, GL_FLOAT_VEC4, 0, 0, 0, 0, GL_FLOAT_MAT3, 0, 0, 0, 0,
        0, 0,        GL_FLOAT_MAT4};
    // The range of n is tested before types[n] is read, so the order of these conditions matters.
    if (!u || n < 1 || n > 16 || u->type != types[n]) return false;
    glGetUniformfv(program, u->location, out);
    return true;
}

float OpenGL2Shader::GetFloat(const std::string& name) {
    float v[1] = {0.0f};
    return ReadFloats(name, v, 1) ? v[0] : 0.0f;
}

Vec2 OpenGL2Shader::GetVec2(const std::string& name) {
    float v[2] = {};
    ReadFloats(name, v, 2);
    return Vec2(v[0], v[1]);
}

Vec3 OpenGL2Shader::GetVec3(const std::string& name) {
    float v[3] = {};
    ReadFloats(name, v, 3);
    return Vec3(v[0], v[1], v[2]);
}

Vec4 OpenGL2Shader::GetVec4(const std::string& name) {
    float v[4] = {};
    ReadFloats(name, v, 4);
    return Vec4(v[0], v[1], v[2], v[3]);
}

Mat3 OpenGL2Shader::GetMat3(const std::string& name) {
    float v[9];
    if (!ReadFloats(name, v, 9)) return Mat3();
    // GL returns a matrix column by column, so v[0] to v[2] are the first column and become the
    // first vector.
    return Mat3(Vec3(v[0], v[1], v[2]), Vec3(v[3], v[4], v[5]), Vec3(v[6], v[7], v[8]));
}

Mat4 OpenGL2Shader::GetMat4(const std::string& name) {
    float v[16];
    if (!ReadFloats(name, v, 16)) return Mat4();
    Mat4 m;
    m.i = Vec4(v[0], v[1], v[2], v[3]);
    m.j = Vec4(v[4], v[5], v[6], v[7]);
    m.k = Vec4(v[8], v[9], v[10], v[11]);
    // The fourth column is where a GL transform keeps its translation, so it goes to t.
    m.t = Vec4(v[12], v[13], v[14], v[15]);
    return m;
}

}  // namespace Corvantis
