// The gently folding floor's pass. A solid lying by a face on a floor whose triangles under it
// are not in one plane (a rolling terrain, a ramp's foot) is held by the floor under it as a
// whole, not by each triangle on its own (which, one point each into a manifold of four, changes
// its points at every step and rocks a big crate on the waves for minutes). SolidOnTriangle
// (SolidOnTriangle::OnUneven) starts the pass at the first triangle of a solid's pass over its
// triangles that lies within the face's reach, and that triangle holds the face for them all:
// every triangle facing up under the face is clipped to the face's outline (UnderFace,
// UnderOutline), and of those points the plane over them lowest under the solid's middle (the
// upper side of their hull there) gives the three it rests on, with the deepest (Under), pushed
// out along the face's own normal; the manifold's other points facing the same way are cleared.
// A face gone more than 10 cm into the floor (Deep) gets Bullet's contact, as on a flat floor.
// Which points they are does not change as the face tips a little, so a crate on a terrain's
// crests comes to rest. The pass (`uneven`, declared in physics/UnevenPass.h) is kept from one
// triangle to the next: the same pair, the solid and the floor where they were.
#include <algorithm>
#include <utility>

#include "physics/UnevenPass.h"

namespace Corvantis::Solids {

UnevenPass uneven;

namespace {

// How far under the plane a point of the floor may lie and still count as on it.
constexpr btScalar UnevenSlack = 0.005f;

}  // namespace

// The triangle's part under the face's outline (empty when none is), in the world.
void UnderOutline(const UnevenPass& pass, const btVector3 (&t)[3], Polygon& polygon) {
    static Polygon spare;
    polygon.assign(t, t + 3);
    const int n = static_cast<int>(pass.outline.size());
    for (int i = 0; i < n && !polygon.empty(); ++i) {
        const btVector3& at = pass.outline[i];
        btVector3 inward = pass.up.cross(pass.outline[(i + 1) % n] - at);
        if (inward.dot(pass.outline[(i + 2) % n] - at) < 0) inward = -inward;
        ClipTo(polygon, spare, at, inward);
    }
}

// Of the floor's points under the face (heights along `up`), those the face rests on when it
// lies on them with `middle` over them: the points of the plane above them all that lies
// lowest at the middle (the upper side of their hull there), three of them, with the one
// furthest out of those nearly on it. Which they are does not change as the face tips a
// little (that adds a plane to every height), so a crate rocking on the waves keeps its points
// and comes to rest.
int Under(const Held& held, const btVector3& up, const btVector3& middle, int (&chosen)[4]) {
    const int n = held.size();
    if (n == 0) return 0;
    auto flat = [&up](const btVector3& p) { return p - up * up.dot(p); };
    auto height = [&held](int i) { return -held[i].depth; };
    const btVector3 m = flat(middle);
    int a = 0;
    for (int i = 1; i < n; ++i)
        if (height(i) > height(a)) a = i;
    const int deepest = a;
    chosen[0] = a;
    // The plane z(q) = level + slope . q, through the highest point, tipped towards the middle
    // until it meets another.
    btVector3 slope(0, 0, 0);
    btScalar level = height(a);
    // (A point of the floor is found once for each triangle it is a corner of.)
    auto tip = [&](const btVector3& from, const btVector3& towards, int skip1, int skip2) {
        int best = -1;
        btScalar most = -BT_LARGE_FLOAT;
        for (int i = 0; i < n; ++i) {
            if ((held[i].at - held[skip1].at).length2() < SIMD_EPSILON ||
                (skip2 >= 0 && (held[i].at - held[skip2].at).length2() < SIMD_EPSILON))
                continue;
            const btVector3 q = flat(held[i].at);
            const btScalar out = (q - from).dot(towards);
            if (out <= SIMD_EPSILON) continue;
            const btScalar t = (height(i) - level - slope.dot(q)) / out;
            if (t > most) most = t, best = i;
        }
        if (best >= 0) {
            slope += towards * most;
            level -= most * from.dot(towards);
        }
        return best;
    };
    btVector3 qa = flat(held[a].at);
    btVector3 toward = m - qa;
    if (toward.length2() < SIMD_EPSILON) return 1;
    int b = tip(qa, toward.normalized(), a, -1);
    if (b < 0) return 1;
    int c = -1;
    for (int step = 0; step < 16; ++step) {
        const btVector3 qb = flat(held[b].at);
        const btVector3 edge = qb - qa;
        btVector3 side = (m - qa) - edge * (edge.dot(m - qa) / btMax(edge.length2(), SIMD_EPSILON));
        if (side.length2() < SIMD_EPSILON) break;
        c = tip(qa, side.normalized(), a, b);
        if (c < 0) break;
        // The middle over the triangle: done; else beyond one of its two new edges, about
        // which the plane tips next.
        const btVector3 qc = flat(held[c].at);
        auto beyond = [&up, &m](const btVector3& p, const btVector3& q, const btVector3& other) {
            const btVector3 e = q - p;
            return up.dot(e.cross(m - p)) * up.dot(e.cross(other - p)) < 0;
        };
        if (beyond(qb, qc, qa)) {
            a = b, qa = qb;
        } else if (!beyond(qa, qc, qb)) {
            break;
        }
        b = c;
        c = -1;
    }
    int count = 0;
    for (int k : {a, b, c})
        if (k >= 0) chosen[count++] = k;
    // The deepest, which the face, not at rest on the plane yet, turns on; or, when it is one
    // of them, the point nearly on the plane furthest beyond the edges of the others.
    bool known = false;
    for (int k = 0; k < count; ++k) known = known || (held[chosen[k]].at - held[deepest].at).length2() < SIMD_EPSILON;
    if (!known) {
        chosen[count++] = deepest;
    } else if (count == 3) {
        int far = -1;
        btScalar most = SIMD_EPSILON;
        for (int i = 0; i < n; ++i) {
            const btVector3 q = flat(held[i].at);
            if (height(i) < level + slope.dot(q) - UnevenSlack) continue;
            for (int e = 0; e < 3; ++e) {
                const btVector3 p = flat(held[chosen[e]].at), r = flat(held[chosen[(e + 1) % 3]].at);
                const btVector3 o = flat(held[chosen[(e + 2) % 3]].at);
                const btVector3 along = (r - p).normalized();
                btVector3 out = (q - p) - along * along.dot(q - p);
                if (out.dot(o - p) < 0 && out.length() > most) most = out.length(), far = i;
            }
        }
        if (far >= 0) chosen[count++] = far;
    }
    for (int i = 1; i < count; ++i)
        if (held[chosen[i]].depth < held[chosen[0]].depth) std::swap(chosen[0], chosen[i]);
    return count;
}

}  // namespace Corvantis::Solids
