#include "renderer_gl2/OpenGL2Uniform.h"

#include <cstring>

#include "core/String.h"
#include "core/System.h"
#include "renderer_gl2/GL.h"

namespace Corvantis {

int OpenGL2Uniform::floatcalls = 0;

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

bool OpenGL2Uniform::Changed(const float* values, size_t n) {
    if (sent.size() == n && std::memcmp(sent.data(), values, n * sizeof(float)) == 0) return false;
    sent.assign(values, values + n);
    return true;
}

bool OpenGL2Uniform::SetInt(int value) {
    if (type != GL_INT && type != GL_SAMPLER_2D && type != GL_SAMPLER_CUBE) {
        System::Print("Error: Uniform \"" + name + "\" is not an integer value.");
        return false;
    }
    if (size != 1) {
        System::Print("Error: Uniform \"" + name + "\" does not have a size of 1.");
        return false;
    }
    glUniform1i(location, value);
    return true;
}

bool OpenGL2Uniform::SetFloat(const float* values, int count) {
    if (count <= 0 || !Check(GL_FLOAT, "float", count)) return false;
    if (!Changed(values, static_cast<size_t>(count))) return true;
    // The single-value setter's cache follows what the program now holds.
    floatvalue = values[0];
    floatcached = count == 1;
    glUniform1fv(location, count, values);
    return true;
}

bool OpenGL2Uniform::SetFloat(float value) {
    if (!Check(GL_FLOAT, "float", 1)) return false;
    if (floatcached && floatvalue == value) return true;
    floatvalue = value;
    floatcached = true;
    sent.assign(1, value);
    ++floatcalls;
    glUniform1f(location, value);
    return true;
}

bool OpenGL2Uniform::SetVec2(const float* values, int count) {
    if (count <= 0 || !Check(GL_FLOAT_VEC2, "vec2", count)) return false;
    if (!Changed(values, static_cast<size_t>(count) * 2)) return true;
    glUniform2fv(location, count, values);
    return true;
}

bool OpenGL2Uniform::SetVec2(const Vec2& v) {
    if (!Check(GL_FLOAT_VEC2, "vec2", 1)) return false;
    const float values[2] = {v.x, v.y};
    if (!Changed(values, 2)) return true;
    glUniform2f(location, v.x, v.y);
    return true;
}

bool OpenGL2Uniform::SetVec3(const float* values, int count) {
    if (count <= 0 || !Check(GL_FLOAT_VEC3, "vec3", count)) return false;
    if (!Changed(values, static_cast<size_t>(count) * 3)) return true;
    glUniform3fv(location, count, values);
    return true;
}

bool OpenGL2Uniform::SetVec3(const Vec3& v) {
    if (!Check(GL_FLOAT_VEC3, "vec3", 1)) return false;
    const float values[3] = {v.x, v.y, v.z};
    if (!Changed(values, 3)) return true;
    glUniform3f(location, v.x, v.y, v.z);
    return true;
}

bool OpenGL2Uniform::SetVec4(const float* values, int count) {
    if (count <= 0 || !Check(GL_FLOAT_VEC4, "vec4", count)) return false;
    if (!Changed(values, static_cast<size_t>(count) * 4)) return true;
    glUniform4fv(location, count, values);
    return true;
}

bool OpenGL2Uniform::SetVec4(const Vec4& v) {
    if (!Check(GL_FLOAT_VEC4, "vec4", 1)) return false;
    const float values[4] = {v.x, v.y, v.z, v.w};
    if (!Changed(values, 4)) return true;
    glUniform4f(location, v.x, v.y, v.z, v.w);
    return true;
}

bool OpenGL2Uniform::SetMat3(const Mat3& m) {
    if (!Check(GL_FLOAT_MAT3, "mat3", 1)) return false;
    const float values[9] = {m.i.x, m.i.y, m.i.z, m.j.x, m.j.y, m.j.z, m.k.x, m.k.y, m.k.z};
    if (!Changed(values, 9)) return true;
    glUniformMatrix3fv(location, 1, GL_FALSE, values);
    return true;
}

bool OpenGL2Uniform::SetMat4(const Mat4& m) {
    if (!Check(GL_FLOAT_MAT4, "mat4", 1)) return false;
    float values[16];
    m.GetFloats(values);
    if (!Changed(values, 16)) return true;
    glUniformMatrix4fv(location, 1, GL_FALSE, values);
    return true;
}

}  // namespace Corvantis
