/*
 * Sends values to a uniform of a GLSL program and remembers them, so that Resend can replay them
 * and repeated floats cost no GL call. The float, vector and matrix setters check first, then
 * compare, send and tell the owner, so a refused or repeated value leaves the memory and the owner
 * alone. The glUniform calls act on the program in use, so the owning program must be bound before
 * a setter runs.
 */
#include "renderer_gl2/OpenGL2Uniform.h"

#include <cstring>

#include "core/String.h"
#include "core/System.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2Shader.h"

namespace Corvantis {

int OpenGL2Uniform::floatcalls = 0;

// The count must match the array size exactly: a uniform of size 4 refuses 3 values as well as 5.
// Nothing has been stored yet when this fails, so the previous value stands.
bool OpenGL2Uniform::Check(unsigned int accepted, const char* kind, int count) {
    if (type != accepted) {
        System::Print("Error: Uniform /q" + name + "/q is not a " + kind + " value.");
        return false;
    }
    if (size != count) {
        System::Print("Error: Uniform /q" + name + "/q does not have a size of " + String::FromInt(count) + ".");
        return false;
    }
    return true;
}

void OpenGL2Uniform::Sent() {
    if (owner) owner->ValueSent();
}

// Compares bytes, not numbers: 0.0 and -0.0 count as different. A true result has already
// overwritten the memory, so the caller must go on to the GL call, or later sends of this value
// would be dropped.
bool OpenGL2Uniform::Changed(const float* values, size_t n) {
    if (sent.size() == n && std::memcmp(sent.data(), values, n * sizeof(float)) == 0) return false;
    sent.assign(values, values + n);
    return true;
}

bool OpenGL2Uniform::SetInt(int value) {
    // Samplers pass too, because their value is a texture unit number set through glUniform1i.
    if (type != GL_INT && type != GL_SAMPLER_2D && type != GL_SAMPLER_CUBE) {
        System::Print("Error: Uniform \"" + name + "\" is not an integer value.");
        return false;
    }
    if (size != 1) {
        System::Print("Error: Uniform \"" + name + "\" does not have a size of 1.");
        return false;
    }
    intvalue = value;
    // Tells a 0 that was set from the initial 0, which Resend must not send.
    intsent = true;
    glUniform1i(location, value);
    Sent();
    return true;
}

bool OpenGL2Uniform::SetFloat(const float* values, int count) {
    if (count <= 0 || !Check(GL_FLOAT, "float", count)) return false;
    if (!Changed(values, static_cast<size_t>(count))) return true;
    // The single-value setter's cache follows what the program now holds.
    floatvalue = values[0];
    floatcached = count == 1;
    glUniform1fv(location, count, values);
    Sent();
    return true;
}

bool OpenGL2Uniform::SetFloat(float value) {
    if (!Check(GL_FLOAT, "float", 1)) return false;
    // A numeric compare, unlike the one in Changed: -0.0 equals 0.0 and is dropped, while a NaN
    // equals nothing and is sent each time.
    if (floatcached && floatvalue == value) return true;
    floatvalue = value;
    floatcached = true;
    // Keeps the array setter and Resend in step with this path, which does not go through Changed.
    sent.assign(1, value);
    ++floatcalls;
    glUniform1f(location, value);
    Sent();
    return true;
}

bool OpenGL2Uniform::SetVec2(const float* values, int count) {
    if (count <= 0 || !Check(GL_FLOAT_VEC2, "vec2", count)) return false;
    // The count is in vectors but Changed takes floats: 3 vec2 values are 6 floats.
    if (!Changed(values, static_cast<size_t>(count) * 2)) return true;
    glUniform2fv(location, count, values);
    Sent();
    return true;
}

bool OpenGL2Uniform::SetVec2(const Vec2& v) {
    if (!Check(GL_FLOAT_VEC2, "vec2", 1)) return false;
    const float values[2] = {v.x, v.y};
    if (!Changed(values, 2)) return true;
    glUniform2f(location, v.x, v.y);
    Sent();
    return true;
}

bool OpenGL2Uniform::SetVec3(const float* values, int count) {
    if (count <= 0 || !Check(GL_FLOAT_VEC3, "vec3", count)) return false;
    if (!Changed(values, static_cast<size_t>(count) * 3)) return true;
    glUniform3fv(location, count, values);
    Sent();
    return true;
}

bool OpenGL2Uniform::SetVec3(const Vec3& v) {
    if (!Check(GL_FLOAT_VEC3, "vec3", 1)) return false;
    const float values[3] = {v.x, v.y, v.z};
    if (!Changed(values, 3)) return true;
    glUniform3f(location, v.x, v.y, v.z);
    Sent();
    return true;
}

bool OpenGL2Uniform::SetVec4(const float* values, int count) {
    if (count <= 0 || !Check(GL_FLOAT_VEC4, "vec4", count)) return false;
    if (!Changed(values, static_cast<size_t>(count) * 4)) return true;
    glUniform4fv(location, count, values);
    Sent();
    return true;
}

bool OpenGL2Uniform::SetVec4(const Vec4& v) {
    if (!Check(GL_FLOAT_VEC4, "vec4", 1)) return false;
    const float values[4] = {v.x, v.y, v.z, v.w};
    if (!Changed(values, 4)) return true;
    glUniform4f(location, v.x, v.y, v.z, v.w);
    Sent();
    return true;
}

bool OpenGL2Uniform::SetMat3(const Mat3& m) {
    if (!Check(GL_FLOAT_MAT3, "mat3", 1)) return false;
    // With GL_FALSE the GL reads each three floats as one column, so i, j and k become the
    // columns.
    const float values[9] = {m.i.x, m.i.y, m.i.z, m.j.x, m.j.y, m.j.z, m.k.x, m.k.y, m.k.z};
    if (!Changed(values, 9)) return true;
    glUniformMatrix3fv(location, 1, GL_FALSE, values);
    Sent();
    return true;
}

bool OpenGL2Uniform::SetMat4(const Mat4& m) {
    float values[16];
    m.GetFloats(values);
    return SetMat4(values);
}

bool OpenGL2Uniform::SetMat4(const float* values) {
    if (!Check(GL_FLOAT_MAT4, "mat4", 1)) return false;
    if (!Changed(values, 16)) return true;
    glUniformMatrix4fv(location, 1, GL_FALSE, values);
    Sent();
    return true;
}

namespace {

// Sends n floats of the uniform's type.
void SendFloats(unsigned int type, int location, const float* values, GLsizei n) {
    // The GL wants elements, not floats: 8 floats of a vec4 array are 8 / 4 = 2 elements.
    switch (type) {
    case GL_FLOAT:
        glUniform1fv(location, n, values);
        break;
    case GL_FLOAT_VEC2:
        glUniform2fv(location, n / 2, values);
        break;
    case GL_FLOAT_VEC3:
        glUniform3fv(location, n / 3, values);
        break;
    case GL_FLOAT_VEC4:
        glUniform4fv(location, n / 4, values);
        break;
    case GL_FLOAT_MAT3:
        glUniformMatrix3fv(location, n / 9, GL_FALSE, values);
        break;
    case GL_FLOAT_MAT4:
        glUniformMatrix4fv(location, n / 16, GL_FALSE, values);
        break;
    default:
        break;
    }
}

}  // namespace

void OpenGL2Uniform::Resend() {
    // The value the program holds already counts as no change in a context that missed it
    // (the GL drops a send equal to what the program holds): another value goes first.
    if (intsent) {
        // A held 0 goes out as 1 then 0, a held 5 as 0 then 5.
        glUniform1i(location, intvalue == 0 ? 1 : 0);
        glUniform1i(location, intvalue);
    }
    if (sent.empty()) return;
    const GLsizei n = static_cast<GLsizei>(sent.size());
    std::vector<float> other(sent);
    // One changed float makes the whole value differ: (0, 2, 3) goes out first as (1, 2, 3).
    other[0] = other[0] == 0.0f ? 1.0f : 0.0f;
    SendFloats(type, location, other.data(), n);
    SendFloats(type, location, sent.data(), n);
}

}  // namespace Corvantis
