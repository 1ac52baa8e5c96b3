#pragma once
// One active uniform of a linked GLSL program; every setter checks the GL type and array size
// and prints an "Error: Uniform ..." line instead of sending a value that does not fit. A value
// equal to the one the uniform holds is not sent again.
#include <cstddef>
#include <vector>

#include "graphics/Uniform.h"

namespace Corvantis {

class OpenGL2Uniform : public Uniform {
public:
    bool SetInt(int value) override;
    bool SetFloat(const float* values, int count) override;
    bool SetFloat(float value) override;
    bool SetVec2(const float* values, int count) override;
    bool SetVec2(const Vec2& value) override;
    bool SetVec3(const float* values, int count) override;
    bool SetVec3(const Vec3& value) override;
    bool SetVec4(const float* values, int count) override;
    bool SetVec4(const Vec4& value) override;
    bool SetMat3(const Mat3& value) override;
    bool SetMat4(const Mat4& value) override;
    // The 16 floats of a 4 x 4 matrix in the order Mat4::GetFloats gives them.
    bool SetMat4(const float* values);
    // Sends the value last set again, in the current context (its program bound there), so
    // that a context that missed it while another sent it draws with it.
    void Resend();

    // GL calls made by the float setter (the cache sends a repeated value once); for tests.
    static int floatcalls;
    // The program this uniform belongs to (not owned; cleared when it lets its uniforms go):
    // told of every value sent, so that other contexts bind it again before they draw.
    class OpenGL2Shader* owner = nullptr;

private:
    // Type and size check of the float, vector and matrix setters; prints the error line.
    bool Check(unsigned int accepted, const char* kind, int count);
    // False when the n floats are those last sent; else remembers them as sent.
    bool Changed(const float* values, size_t n);
    // Tells the owner that a value went to the program.
    void Sent();

    // The floats the vector, matrix and float-array setters last sent (empty before the
    // first); the program holds them until it is linked again, which makes new uniforms.
    std::vector<float> sent;
    // The integer setter's last value.
    int intvalue = 0;
    bool intsent = false;
};

}  // namespace Corvantis
