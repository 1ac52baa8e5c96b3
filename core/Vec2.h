#pragma once

#include <string>

#include "core/Object.h"

namespace Corvantis {

class Stream;

// Two single-precision components: 2D positions, sizes and texture coordinates.
class Vec2 : public Object {
public:
    float x, y;

    Vec2();
    explicit Vec2(float v);
    Vec2(float x, float y);
    // Numbers separated by ","; a missing component repeats the one before it,
    // and a text without any number gives (0, 0).
    explicit Vec2(const std::string& text);
    Vec2(const Vec2& v);
    Vec2& operator=(const Vec2& v);

    std::string GetClassName() override;
    std::string Debug() override;
    void WriteToStream(Stream* stream) override;
    void ReadFromStream(Stream* stream) override;

    float Length() const;
    Vec2 Normalize() const;
    float DistanceToPoint(const Vec2& p) const;
    // "%f, %f". Not virtual: through an Object the address text stays.
    std::string ToString() const;
    Vec2& operator*=(const Vec2& b);
    bool operator<(Vec2 b) const;
};

bool operator>(const Vec2& a, const Vec2& b);

}  // namespace Corvantis
