#pragma once
// One active uniform of a linked shader program, with typed setters. The graphics driver
// makes them while it links a program and fills location, type, size and name; each setter
// checks the uniform's type and array size before it sends anything.
#include <string>

#include "core/Mat3.h"
#include "core/Mat4.h"
#include "core/Object.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"

namespace Corvantis {

class Uniform : public Object {
public:
    int location = -1;
    unsigned int type = 0;  // the graphics API's data-type code
    int size = 0;           // array size, 1 for a single value
    std::string name;
    bool floatcached = false;
    float floatvalue = 0.0f;
    Vec2 vec2value;
    Vec3 vec3value;
    Vec4 vec4value;
    Mat3 mat3value;
    Mat4 mat4value;

    std::string GetClassName() override;

    // Each answers true when the value was sent.
    virtual bool SetInt(int value) = 0;
    virtual bool SetFloat(const float* values, int count) = 0;
    virtual bool SetFloat(float value) = 0;
    virtual bool SetVec2(const float* values, int count) = 0;
    virtual bool SetVec2(const Vec2& value) = 0;
    virtual bool SetVec3(const float* values, int count) = 0;
    virtual bool SetVec3(const Vec3& value) = 0;
    virtual bool SetVec4(const float* values, int count) = 0;
    virtual bool SetVec4(const Vec4& value) = 0;
    virtual bool SetMat3(const Mat3& value) = 0;
    virtual bool SetMat4(const Mat4& value) = 0;
};

}  // namespace Corvantis
