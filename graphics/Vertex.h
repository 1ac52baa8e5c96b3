#pragma once
// Every attribute of one surface vertex at once: the record surfaces compare, group and
// rebuild whole vertices with. Copied by value.
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"

namespace Corvantis {

class Vertex {
public:
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 normal{0.0f, 0.0f, 0.0f};
    Vec2 texcoords[2] = {Vec2(0.0f, 0.0f), Vec2(0.0f, 0.0f)};
    Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    Vec3 binormal{0.0f, 0.0f, 0.0f};
    Vec3 tangent{0.0f, 0.0f, 0.0f};
    // Weights of bone slots 0..3 in x, y, z, w.
    Vec4 boneweights{0.0f, 0.0f, 0.0f, 0.0f};
    int boneindices[4] = {0, 0, 0, 0};
    // A vertex number kept by the surface operation that made the record.
    int index = 0;

    Vertex() = default;
    Vertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords0, const Vec2& texcoords1, const Vec4& color);

    // A strict total order of whole records: position, normal (x, y, z ascending), the
    // texture coordinates of set 0 and 1, colour (ascending), then the bone data
    // interleaved (index 0, weight 0, index 1, ...) in descending order. Binormal, tangent
    // and index take no part. NaN orders after every number and equal to NaN, so records
    // holding NaN still sort the same way every time. It is the default order of maps
    // keyed by Vertex.
    bool operator<(const Vertex& other) const;

    // -1, 0 or 1 under that order.
    static int Compare(const Vertex& a, const Vertex& b);
    // -1, 0 or 1 for two floats, NaN after every number and equal to NaN.
    static int CompareFloat(float a, float b);
};

}  // namespace Corvantis
