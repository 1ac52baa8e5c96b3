/*
 * Orders vertices field by field, so they can be sorted or used as keys in ordered containers.
 * Compare does the work, taking each float through CompareFloat, and the less-than operator only
 * tests its sign. The first field that differs decides.
 */
#include "graphics/Vertex.h"

#include <cmath>

namespace Corvantis {

Vertex::Vertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords0, const Vec2& texcoords1,
               const Vec4& color)
    : position(position), normal(normal), texcoords{texcoords0, texcoords1}, color(color) {}

int Vertex::CompareFloat(float a, float b) {
    bool na = std::isnan(a), nb = std::isnan(b);
    // NaN sorts after every number and equals another NaN. Plain comparisons would make it equal
    // to everything and break the consistent ordering that sorting needs.
    if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;
}

int Vertex::Compare(const Vertex& a, const Vertex& b) {
    const float ascending[][2] = {
        {a.position.x, b.position.x},
        {a.position.y, b.position.y},
        {a.position.z, b.position.z},
        {a.normal.x, b.normal.x},
        {a.normal.y, b.normal.y},
        {a.normal.z, b.normal.z},
        {a.texcoords[0].x, b.texcoords[0].x},
        {a.texcoords[0].y, b.texcoords[0].y},
        {a.texcoords[1].x, b.texcoords[1].x},
        {a.texcoords[1].y, b.texcoords[1].y},
        {a.color.x, b.color.x},
        {a.color.y, b.color.y},
        {a.color.z, b.color.z},
        {a.color.w, b.color.w},
    };
    for (const auto& pair : ascending)
        if (int c = CompareFloat(pair[0], pair[1])) return c;
    const float aw[4] = {a.boneweights.x, a.boneweights.y, a.boneweights.z, a.boneweights.w};
    const float bw[4] = {b.boneweights.x, b.boneweights.y, b.boneweights.z, b.boneweights.w};
    for (int slot = 0; slot < 4; ++slot) {
        // Descending: the larger value orders first.
        if (a.boneindices[slot] != b.boneindices[slot]) return a.boneindices[slot] > b.boneindices[slot] ? -1 : 1;
        // Negated to match the descending indices: with equal indices, weight 0.7 comes before
        // 0.3. A slot's weight is compared before the next slot's index.
        if (int c = CompareFloat(aw[slot], bw[slot])) return -c;
    }
    return 0;
}

bool Vertex::operator<(const Vertex& other) const { return Compare(*this, other) < 0; }

}  // namespace Corvantis
