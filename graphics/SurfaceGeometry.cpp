// The surface operations that recompute or rebuild the whole geometry: normals, tangents
// and binormals, welding and unwelding, texture projection, appending, transforming,
// flipping and CPU skinning.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/Math.h"
#include "core/Transform.h"
#include "graphics/IndiceArray.h"
#include "graphics/Surface.h"
#include "graphics/Vertex.h"
#include "graphics/VertexArray.h"

namespace Corvantis {

namespace {

// Reworks a surface's geometry mainly through its own vertex and index accessors, going to the raw
// banks only for skinning. Flat normals, welding and unwelding share one path: copy what each
// index refers to into Vertex records, delete the vertex arrays, append the records as new
// vertices, then rewrite the existing indices. Vertices that no index names are therefore dropped
// on that path. Smoothing by angle chains these steps, splitting every corner apart, smoothing
// within position groups and welding again. Skinning leaves the source arrays alone and writes a
// second pair, using the bones described by the function held in this variable, which all surfaces
// share.
Surface::SkeletonFunction skeletonfunction = nullptr;

bool SameFloats(const Vec3& a, const Vec3& b) {
    return Vertex::CompareFloat(a.x, b.x) == 0 && Vertex::CompareFloat(a.y, b.y) == 0 &&
           Vertex::CompareFloat(a.z, b.z) == 0;
}

// Groups items by position with a tolerance, deterministically: an item joins the
// earliest-made group whose first position lies within the tolerance (or equals its own
// exactly, NaN included); otherwise it starts a new group. Candidates are found through a
// grid of tolerance-sized cells, so only neighbouring cells are searched.
class ToleranceGroups {
public:
    explicit ToleranceGroups(float tolerance) : tolerance(tolerance) {}

    // The group of a position, made when no group fits. `fits` decides for a candidate
    // group whose first position is within reach.
    template <class Fits>
    int Find(const Vec3& position, Fits fits) {
        // Two positions no further apart than the tolerance differ by at most one cell per axis,
        // so the 27 cells around this one hold every group within reach. The lowest fitting number
        // wins, which keeps the result independent of the order in which the cells are visited.
        Cell cell = CellOf(position);
        int best = -1;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    // Offset returns a non-finite cell unchanged, so without this test the same
                    // bucket would be searched 27 times.
                    if (!cell.finite && (dx || dy || dz)) continue;
                    auto found = grid.find(Offset(cell, dx, dy, dz));
                    if (found == grid.end()) continue;
                    for (int group : found->second)
                        if ((best < 0 || group < best) && fits(group)) best = group;
                }
        if (best >= 0) return best;
        // Numbers run 0, 1, 2 and so on without gaps, and one call adds at most one group. Callers
        // rely on this to use the number as an index into vectors they grow alongside.
        int group = static_cast<int>(firsts.size());
        firsts.push_back(position);
        // A group is filed only under the cell of its first position, and later members never move
        // it, so groups do not creep along a chain. With tolerance 1 and x values 0, 0.9 and 1.8,
        // the second joins group 0, but the third is 1.8 from that group's first position and
        // starts group 1.
        grid[cell].push_back(group);
        return group;
    }

    const Vec3& First(int group) const { return firsts[group]; }
    int Count() const { return static_cast<int>(firsts.size()); }

private:
    struct Cell {
        int64_t x = 0, y = 0, z = 0;
        bool finite = true;
        bool operator==(const Cell& o) const { return x == o.x && y == o.y && z == o.z && finite == o.finite; }
    };
    // Collisions only cost time, because the map still compares whole cells. The casts to unsigned
    // make the multiplications of negative coordinates wrap in a defined way.
    struct CellHash {
        size_t operator()(const Cell& c) const {
            uint64_t h = static_cast<uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
            h ^= static_cast<uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
            h ^= static_cast<uint64_t>(c.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
            return static_cast<size_t>(h ^ (c.finite ? 0 : 0xABCDEFull));
        }
    };

    // Positions with a coordinate that gives no usable cell (NaN, infinities, zero
    // tolerance) share one bucket keyed by those coordinates' bits, so that exactly equal
    // positions still meet.
    Cell CellOf(const Vec3& p) const {
        Cell cell;
        double c[3];
        for (int i = 0; i < 3; ++i) {
            c[i] = std::floor(static_cast<double>(p[i]) / tolerance);
            // Written as a negated comparison so that NaN, which fails every comparison, is caught
            // along with infinities. The limit lies below the int64_t maximum of about 9.2e18, so
            // neither the casts below nor a step of one cell in Offset can overflow.
            if (!(std::fabs(c[i]) < 4.0e18)) cell.finite = false;
        }
        if (cell.finite) {
            cell.x = static_cast<int64_t>(c[0]);
            cell.y = static_cast<int64_t>(c[1]);
            cell.z = static_cast<int64_t>(c[2]);
        } else {
            cell.x = Bits(p.x);
            cell.y = Bits(p.y);
            cell.z = Bits(p.z);
        }
        return cell;
    }

    // Gives equal keys to values that must meet: every NaN becomes 1, and both +0 and -0 become 0.
    // Adding 2 to the remaining bit patterns keeps them clear of those two keys; 1.0f, for
    // example, gives 1065353216 + 2.
    static int64_t Bits(float f) {
        if (std::isnan(f)) return 1;
        if (f == 0) return 0;
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return static_cast<int64_t>(b) + 2;
    }

    static Cell Offset(Cell c, int dx, int dy, int dz) {
        if (!c.finite) return c;
        c.x += dx;
        c.y += dy;
        c.z += dz;
        return c;
    }

    float tolerance;
    std::vector<Vec3> firsts;
    std::unordered_map<Cell, std::vector<int>, CellHash> grid;
};

// The group of a position: within the tolerance (strictly) or exactly equal.
int PositionGroup(ToleranceGroups& groups, const Vec3& p, float tolerance) {
    return groups.Find(p, [&](int group) {
        const Vec3& first = groups.First(group);
        // The distance test alone would fail for a position with a NaN coordinate, and for
        // identical positions at tolerance 0, since 0 < 0 is false. The exact comparison catches
        // both.
        return first.DistanceToPoint(p) < tolerance || SameFloats(first, p);
    });
}

// Two records within the weld tolerance: equal bone indices, and weights, position,
// normal, both texture-coordinate sets and colour each no further apart than t.
bool WithinWeld(const Vertex& a, const Vertex& b, float t) {
    // Bone indices are labels, not quantities, so they must match exactly, whatever the tolerance.
    for (int slot = 0; slot < 4; ++slot)
        if (a.boneindices[slot] != b.boneindices[slot]) return false;
    const float aw[4] = {a.boneweights.x, a.boneweights.y, a.boneweights.z, a.boneweights.w};
    const float bw[4] = {b.boneweights.x, b.boneweights.y, b.boneweights.z, b.boneweights.w};
    // The negated form also rejects a NaN weight. Weld follows a refusal here with an exact
    // comparison, so identical records can still merge.
    for (int slot = 0; slot < 4; ++slot)
        if (!(std::fabs(aw[slot] - bw[slot]) <= t)) return false;
    return a.position.DistanceToPoint(b.position) <= t && a.normal.DistanceToPoint(b.normal) <= t &&
           a.texcoords[0].DistanceToPoint(b.texcoords[0]) <= t && a.texcoords[1].DistanceToPoint(b.texcoords[1]) <= t &&
           a.color.DistanceToPoint(b.color) <= t;
}

// The offset is in bytes, while the count is in floats. Nothing is checked against the bank's
// size, so the caller must have done that; UpdateSkinning compares the sizes before its loop.
void ReadFloats(const Bank* bank, int offset, float* out, int count) {
    std::memcpy(out, bank->data + offset, static_cast<size_t>(count) * 4);
}

void WriteFloats(Bank* bank, int offset, const float* in, int count) {
    std::memcpy(bank->data + offset, in, static_cast<size_t>(count) * 4);
}

}  // namespace

void Surface::SetSkeletonFunction(SkeletonFunction function) { skeletonfunction = function; }

Surface::SkeletonFunction Surface::GetSkeletonFunction() { return skeletonfunction; }

// The record is a copy that does not depend on the arrays, so the rebuilding methods can delete
// them once all their records are read. An attribute without an array comes back as the default
// its getter gives.
Vertex Surface::ReadVertex(int v) {
    Vertex record(GetVertexPosition(v), GetVertexNormal(v), GetVertexTexCoords(v, 0), GetVertexTexCoords(v, 1),
                  GetVertexColor(v));
    record.binormal = GetVertexBinormal(v);
    record.tangent = GetVertexTangent(v);
    record.boneweights = Vec4(GetVertexBoneWeight(v, 0), GetVertexBoneWeight(v, 1), GetVertexBoneWeight(v, 2),
                              GetVertexBoneWeight(v, 3));
    for (int slot = 0; slot < 4; ++slot) record.boneindices[slot] = GetVertexBoneIndice(v, slot);
    return record;
}

// The record's tangent and binormal are not written. A caller must either set them on the returned
// vertex, as Unweld does, or recompute them, as Weld does.
int Surface::AddVertexRecord(const Vertex& record) {
    int k = AddVertex(record.position, record.normal, record.texcoords[0], record.texcoords[1], record.color);
    const float weights[4] = {record.boneweights.x, record.boneweights.y, record.boneweights.z, record.boneweights.w};
    for (int slot = 0; slot < 4; ++slot) {
        // Slots without a positive weight are passed over, so a vertex without bones writes no
        // bone data. The bone index of such a slot is not kept.
        if (!(weights[slot] > 0)) continue;
        SetVertexBoneWeight(k, slot, weights[slot]);
        SetVertexBoneIndice(k, slot, record.boneindices[slot]);
    }
    return k;
}

// ---- normals ----

void Surface::UpdateNormals(bool byposition, float tolerance, float angle) {
    SetModified();
    // The limit becomes a cosine so that it can be compared with a dot product. An angle of 60
    // gives 0.5: faces 45 degrees apart (0.71) are smoothed together, faces 90 degrees apart (0)
    // are not.
    float c = Math::Cos(Math::Clamp(angle, 0.0f, 180.0f));
    int triangles = CountTriangles();
    int vertices = CountVertices();

    if (!byposition) {
        // Smoothing here follows the indices: only triangles that share a vertex number affect
        // each other, so a seam of duplicated vertices stays a hard edge. Two faces with normals
        // (1, 0, 0) and (0, 1, 0) sharing a vertex give it about (0.71, 0.71, 0).
        std::vector<Vec3> sums(vertices, Vec3(0.0f, 0.0f, 0.0f));
        for (int t = 0; t < triangles; ++t) {
            Vec3 n = GetTriangleNormal(t);
            for (int corner = 0; corner < 3; ++corner) sums[GetTriangleVertex(t, corner)] += n;
        }
        for (int v = 0; v < vertices; ++v) SetVertexNormal(v, sums[v].Normalize());
    } else if (angle >= 180) {
        // Vertices at one place share one sum even when their numbers differ, so duplicates made
        // for texture seams receive the same normal.
        ToleranceGroups groups(tolerance);
        std::vector<Vec3> sums;
        for (int t = 0; t < triangles; ++t) {
            Vec3 n = GetTriangleNormal(t);
            for (int corner = 0; corner < 3; ++corner) {
                int g = PositionGroup(groups, GetVertexPosition(GetTriangleVertex(t, corner)), tolerance);
                if (g >= static_cast<int>(sums.size())) sums.resize(g + 1, Vec3(0.0f, 0.0f, 0.0f));
                sums[g] += n;
            }
        }
        for (Vec3& sum : sums) sum = sum.Normalize();
        for (int v = 0; v < vertices; ++v) {
            // This repeats the lookup in the same groups. Groups added later have higher numbers,
            // so a vertex used by a triangle finds the group it had before. A vertex no triangle
            // uses may start a group beyond the sums, and it then gets a zero normal.
            int g = PositionGroup(groups, GetVertexPosition(v), tolerance);
            SetVertexNormal(v, g < static_cast<int>(sums.size()) ? sums[g] : Vec3(0.0f, 0.0f, 0.0f));
        }
    } else if (angle <= 0) {
        UpdateFlatNormals();
    } else {
        UpdateFlatNormals();
        // The flat pass gave each triangle corner a vertex of its own, so the count taken at the
        // top is out of date.
        vertices = CountVertices();
        ToleranceGroups groups(tolerance);
        std::vector<int> groupof(vertices);
        std::vector<std::vector<Vec3>> normals;
        for (int v = 0; v < vertices; ++v) {
            int g = PositionGroup(groups, GetVertexPosition(v), tolerance);
            if (g >= static_cast<int>(normals.size())) normals.resize(g + 1);
            // The face normals are copied out before any vertex is changed. If the loop below read
            // its neighbours from the surface instead, later vertices would sum normals that were
            // already smoothed.
            normals[g].push_back(GetVertexNormal(v));
            groupof[v] = g;
        }
        for (int v = 0; v < vertices; ++v) {
            Vec3 n = GetVertexNormal(v);
            Vec3 sum(0.0f, 0.0f, 0.0f);
            for (const Vec3& m : normals[groupof[v]])
                if (n.Dot(m) > c) sum += m;
            SetVertexNormal(v, sum.Normalize());
        }
        // Merges the corners whose attributes ended up identical, undoing the split where no edge
        // was kept.
        Weld(0);
    }
    UpdateTangentsAndBinormals();
}

void Surface::UpdateFlatNormals() {
    SetModified();
    int triangles = CountTriangles();
    std::vector<Vertex> records;
    records.reserve(static_cast<size_t>(triangles) * 3);
    for (int t = 0; t < triangles; ++t) {
        // Each corner takes the face normal unchanged, so triangles that shared a vertex can no
        // longer do so. A quad of 4 vertices and 6 indices comes out with 6 vertices and indices 0
        // to 5.
        Vec3 n = GetTriangleNormal(t);
        for (int corner = 0; corner < 3; ++corner) {
            Vertex record = ReadVertex(GetTriangleVertex(t, corner));
            record.normal = n;
            records.push_back(record);
        }
    }
    // All records must be read by now, since this discards their source. The indices keep their
    // old values until the vertices are back, because SetIndice refuses a number outside the
    // current vertices.
    DeleteVertexArrays();
    for (const Vertex& record : records) AddVertexRecord(record);
    // Every corner now has a vertex of its own, numbered in corner order.
    for (int i = 0; i < static_cast<int>(records.size()); ++i) SetIndice(i, i);
}

bool Surface::UpdateTangentsAndBinormals() {
    tangentsmodified = false;
    // The first usable triangle to reach a vertex decides its tangent and binormal; nothing is
    // averaged over later ones. A vertex no usable triangle reaches keeps the values it had.
    std::vector<bool> finished(CountVertices(), false);
    int triangles = CountTriangles();
    for (int t = 0; t < triangles; ++t) {
        int v[3] = {GetTriangleVertex(t, 0), GetTriangleVertex(t, 1), GetTriangleVertex(t, 2)};
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
        if (finished[v[0]] && finished[v[1]] && finished[v[2]]) continue;
        Vec3 p0 = GetVertexPosition(v[0]), p1 = GetVertexPosition(v[1]), p2 = GetVertexPosition(v[2]);
        Vec2 w0 = GetVertexTexCoords(v[0]), w1 = GetVertexTexCoords(v[1]), w2 = GetVertexTexCoords(v[2]);
        Vec3 e1 = p1 - p0, e2 = p2 - p0;
        float du1 = w1.x - w0.x, dv1 = w1.y - w0.y, du2 = w2.x - w0.x, dv2 = w2.y - w0.y;
        // Only the sign of this reciprocal is used, since both vectors are normalized below. It
        // turns them round where the texture is mirrored. With edges (1, 0, 0) and (0, 1, 0) and
        // texture steps (1, 0) and (0, 1), the tangent is (1, 0, 0); changing the first step to
        // (-1, 0) makes it (-1, 0, 0), and the binormal stays (0, 1, 0).
        float r = 1.0f / (du1 * dv2 - du2 * dv1);
        if (r == 0) continue;
        float sign = Math::Sgn(r);
        Vec3 tangent = (e1 * dv2 - e2 * dv1) * sign;
        Vec3 binormal = (e2 * du1 - e1 * du2) * sign;
        Vec3 zero(0.0f, 0.0f, 0.0f);
        // A triangle whose corners all have the same texture coordinates gives two zero vectors
        // and ends here, leaving its vertices open to another triangle.
        if (tangent == zero || binormal == zero) continue;
        tangent = tangent.Normalize();
        binormal = binormal.Normalize();
        for (int vertex : v) {
            if (finished[vertex]) continue;
            finished[vertex] = true;
            SetVertexTangent(vertex, tangent.x, tangent.y, tangent.z);
            SetVertexBinormal(vertex, binormal.x, binormal.y, binormal.z);
        }
    }
    return true;
}

// ---- welding ----

void Surface::Weld(float tolerance) {
    int count = CountIndices();
    // Holds, for each index position, the number of the merged vertex it will name. Groups are
    // numbered in order of first appearance, and that order becomes the new vertex order.
    std::vector<int> newindex(count);
    std::vector<std::vector<Vertex>> lists;
    if (tolerance > 0) {
        ToleranceGroups groups(tolerance);
        std::vector<Vertex> firsts;
        for (int i = 0; i < count; ++i) {
            Vertex record = ReadVertex(GetIndice(i));
            // The grid only proposes groups whose first position is near; the callback has to
            // compare the remaining attributes, so vertices at one place with different normals or
            // colours can stay apart.
            int g = groups.Find(record.position, [&](int group) {
                return WithinWeld(firsts[group], record, tolerance) || Vertex::Compare(firsts[group], record) == 0;
            });
            // The group number equals the list count only when Find has just made the group.
            // Extending both vectors at that moment keeps them in step with the numbering, which
            // the callback needs when it reads firsts.
            if (g == static_cast<int>(lists.size())) {
                firsts.push_back(record);
                lists.emplace_back();
            }
            lists[g].push_back(record);
            newindex[i] = g;
        }
    } else {
        std::map<Vertex, int> keys;
        for (int i = 0; i < count; ++i) {
            Vertex record = ReadVertex(GetIndice(i));
            // The candidate number is used only if the key is new; otherwise emplace leaves the
            // map alone and returns the entry already there, whose number is used below.
            auto found = keys.emplace(record, static_cast<int>(lists.size()));
            if (found.second) lists.emplace_back();
            lists[found.first->second].push_back(record);
            newindex[i] = found.first->second;
        }
    }

    std::vector<Vertex> merged;
    merged.reserve(lists.size());
    for (const std::vector<Vertex>& list : lists) {
        // Never zero, because each list receives a record as soon as it is made. A vertex counts
        // once for each index naming it, so the mean is weighted by use: x = 0 used twice and x =
        // 0.3 used once average to 0.1.
        float n = static_cast<float>(list.size());
        Vec3 position(0.0f, 0.0f, 0.0f), normal(0.0f, 0.0f, 0.0f);
        Vec2 tc0(0.0f, 0.0f), tc1(0.0f, 0.0f);
        Vec4 color(0.0f, 0.0f, 0.0f, 0.0f);
        for (const Vertex& r : list) {
            position += r.position;
            normal += r.normal;
            tc0 = Vec2(tc0.x + r.texcoords[0].x, tc0.y + r.texcoords[0].y);
            tc1 = Vec2(tc1.x + r.texcoords[1].x, tc1.y + r.texcoords[1].y);
            color = color + r.color;
        }
        Vertex m(position / n, normal / n, Vec2(tc0.x / n, tc0.y / n), Vec2(tc1.x / n, tc1.y / n), color / n);
        // Bone data is taken whole from the last record instead of being averaged, since the mean
        // of two bone numbers would name an unrelated bone.
        m.boneweights = list.back().boneweights;
        for (int slot = 0; slot < 4; ++slot) m.boneindices[slot] = list.back().boneindices[slot];
        merged.push_back(m);
    }

    DeleteVertexArrays();
    for (const Vertex& m : merged) AddVertexRecord(m);
    // The number of indices does not change. A triangle whose corners were merged stays in the
    // list with a repeated vertex, and the tangent pass skips it.
    for (int i = 0; i < count; ++i) SetIndice(i, newindex[i]);
    UpdateTangentsAndBinormals();
}

void Surface::Unweld() {
    int count = CountIndices();
    std::vector<Vertex> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) records.push_back(ReadVertex(GetIndice(i)));
    DeleteVertexArrays();
    for (const Vertex& r : records) {
        int k = AddVertexRecord(r);
        // Splitting changes no attribute, so the old tangent and binormal are put back instead of
        // being recomputed; AddVertexRecord leaves them out.
        SetVertexTangent(k, r.tangent.x, r.tangent.y, r.tangent.z);
        SetVertexBinormal(k, r.binormal.x, r.binormal.y, r.binormal.z);
    }
    for (int i = 0; i < count; ++i) SetIndice(i, i);
}

// ---- texture projection ----

void Surface::ProjectTexCoords(int mode, const Mat4& frame, float scaleu, float scalev, int set) {
    const Mat4& identity = Transform::Identity();
    if (mode == 2) {
        // Neighbouring triangles may be projected along different axes and then need different
        // coordinates at a shared corner, so each corner must first have its own vertex.
        Unweld();
        int triangles = CountTriangles();
        for (int t = 0; t < triangles; ++t) {
            Vec3 n = Transform::Normal(GetTriangleNormal(t), identity, frame);
            float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
            int axis;
            // Picks the axis the face looks along most, ignoring direction: (0.2, -0.9, 0.4) gives
            // axis 1, so u comes from x and w from z. On ties x loses to both others and y wins
            // over z, so (1, 1, 0) also gives axis 1.
            if (ax > ay)
                axis = ax > az ? 0 : 2;
            else
                axis = ay < az ? 2 : 1;
            for (int corner = 0; corner < 3; ++corner) {
                int v = GetTriangleVertex(t, corner);
                Vec3 p = Transform::Point(GetVertexPosition(v), identity, frame);
                float u = axis == 0 ? p.z : p.x;
                float w = axis == 2 ? p.y : (axis == 0 ? p.y : p.z);
                SetVertexTexCoords(v, u * scaleu, w * scalev, set);
            }
        }
        // Joins corners again where the projection gave equal coordinates, leaving vertices split
        // where it did not.
        Weld(0);
        UpdateTangentsAndBinormals();
        return;
    }
    int vertices = CountVertices();
    for (int v = 0; v < vertices; ++v) {
        // The present coordinates are the starting point. Mode 0 moves them through the frame as
        // the point (u, w, 0), and a mode without a case of its own only scales them.
        Vec2 uv = GetVertexTexCoords(v, set);
        float u = uv.x, w = uv.y;
        Vec3 p = Transform::Point(GetVertexPosition(v), identity, frame);
        switch (mode) {
        case 0: {
            Vec3 moved = Transform::Point(Vec3(u, w, 0.0f), identity, frame);
            u = moved.x;
            w = moved.y;
            break;
        }
        case 1:
            u = p.x;
            w = p.z;
            break;
        case 3: {
            Vec3 d = p.Normalize();
            u = d.x / 2 + 0.5f;
            w = (1 - d.y / 2) + 0.5f;
            break;
        }
        case 4: {
            Vec3 d = p.Normalize();
            u = d.x / 2 + 0.5f;
            w = p.y;
            break;
        }
        default:
            break;
        }
        SetVertexTexCoords(v, u * scaleu, w * scalev, set);
    }
    UpdateTangentsAndBinormals();
}

// ---- appending and transforming ----

void Surface::Add(Surface* target, const Mat4& matrix) {
    if (!target) return;
    const Mat4& identity = Transform::Identity();
    // All three counts are taken before anything is appended. The base shifts the copied indices
    // past the vertices already in the target: with 10 there, index 2 becomes 12. Because the loop
    // limits are fixed, appending a surface to itself also ends.
    int base = target->CountVertices();
    int vertices = CountVertices();
    int count = CountIndices();
    for (int v = 0; v < vertices; ++v) {
        Vec3 p = Transform::Point(GetVertexPosition(v), matrix, identity);
        Vec3 n = Transform::Normal(GetVertexNormal(v), matrix, identity);
        Vec3 b = Transform::Normal(GetVertexBinormal(v), matrix, identity);
        Vec3 t = Transform::Normal(GetVertexTangent(v), matrix, identity);
        int k = target->AddVertex(p, n, GetVertexTexCoords(v, 0), GetVertexTexCoords(v, 1), GetVertexColor(v));
        target->SetVertexBinormal(k, b.x, b.y, b.z);
        target->SetVertexTangent(k, t.x, t.y, t.z);
    }
    for (int i = 0; i < count; ++i) target->AddIndice(GetIndice(i) + base);
}

void Surface::Transform(const Mat4& matrix) {
    // A name in front of :: is looked up without regard to functions, so this reaches the core
    // Transform although the method has the same name.
    const Mat4& identity = Transform::Identity();
    int vertices = CountVertices();
    for (int v = 0; v < vertices; ++v) {
        Vec3 p = Transform::Point(GetVertexPosition(v), matrix, identity);
        SetVertexPosition(v, p);
        // Arrays that do not exist are left that way, as transforming their default zero vectors
        // would achieve nothing.
        if (arrays[Normals]) SetVertexNormal(v, Transform::Normal(GetVertexNormal(v), matrix, identity));
        if (arrays[Binormals]) {
            Vec3 b = Transform::Normal(GetVertexBinormal(v), matrix, identity);
            SetVertexBinormal(v, b.x, b.y, b.z);
        }
        if (arrays[Tangents]) {
            Vec3 t = Transform::Normal(GetVertexTangent(v), matrix, identity);
            SetVertexTangent(v, t.x, t.y, t.z);
        }
        if (v == 0) {
            // The bounds are rebuilt during the same pass, starting from the first transformed
            // vertex so that no part of the old box remains. A surface without vertices keeps its
            // old minimum and maximum.
            aabb.min = aabb.max = p;
        } else {
            aabb.min = Vec3(Math::Min(aabb.min.x, p.x), Math::Min(aabb.min.y, p.y), Math::Min(aabb.min.z, p.z));
            aabb.max = Vec3(Math::Max(aabb.max.x, p.x), Math::Max(aabb.max.y, p.y), Math::Max(aabb.max.z, p.z));
        }
    }
    aabb.Update();
}

void Surface::Translate(float x, float y, float z) {
    Mat4 m;
    m.t = Vec4(x, y, z, 1.0f);
    Transform(m);
}

void Surface::Rotate(float pitch, float yaw, float roll) {
    Mat4 m;
    m.SetRotation(pitch, yaw, roll);
    Transform(m);
}

void Surface::Scale(float x, float y, float z) {
    Mat4 m;
    // Only the diagonal is set, so this relies on a new Mat4 being the identity, as Translate
    // does.
    m.i.x = x;
    m.j.y = y;
    m.k.z = z;
    Transform(m);
}

void Surface::FlipNormals() {
    int triangles = CountTriangles();
    for (int t = 0; t < triangles; ++t) {
        // Both corners are read before either is written. Exchanging the first and last turns (0,
        // 1, 2) into (2, 1, 0), which reverses the winding; the stored normals are negated below
        // so that the two still agree.
        int a = GetTriangleVertex(t, 0), c = GetTriangleVertex(t, 2);
        SetTriangleVertex(t, 0, c);
        SetTriangleVertex(t, 2, a);
    }
    int vertices = CountVertices();
    for (int v = 0; v < vertices; ++v) SetVertexNormal(v, -GetVertexNormal(v));
    Upload();
}

// ---- skinning ----

void Surface::UpdateSkinning(Entity* model) {
    VertexArray* positions = arrays[Positions];
    VertexArray* normals = arrays[Normals];
    VertexArray* boneindices = arrays[BoneIndices];
    VertexArray* boneweights = arrays[BoneWeights];
    if (!positions || !normals || !boneindices || !boneweights) return;
    int n = CountVertices();
    // Every source array must hold every vertex.
    if (normals->bank->GetSize() < n * 12 || boneindices->bank->GetSize() < n * 4 ||
        boneweights->bank->GetSize() < n * 4)
        return;

    Skeleton skeleton;
    if (skeletonfunction) skeletonfunction(model, skeleton);
    int bonecount = static_cast<int>(skeleton.bones.size() & 0xff);
    // The bones' matrices are global, so the root's own matrix is taken out again to leave the
    // skinned vertices in the root's space.
    Mat4 inverse = skeleton.matrix.Inverse();
    std::vector<Mat4> skin(bonecount);
    for (int b = 0; b < bonecount; ++b) {
        const SkeletonBone& bone = skeleton.bones[b];
        if (!bone.exists) continue;
        Mat4 posed;
        Mat4::MultiplyAffine(bone.global, bone.inversebind, posed);
        // The finished matrix takes a vertex from its bind position into the bone's space, out to
        // the bone's current global pose, and back into the root's space. Entries for missing
        // bones are never used, because the vertex loop tests for them again.
        Mat4::MultiplyAffine(inverse, posed, skin[b]);
    }

    if (!arrays[SkinnedPositions]) arrays[SkinnedPositions] = positions->Copy();
    if (!arrays[SkinnedNormals]) arrays[SkinnedNormals] = normals->Copy();
    // Vertices added since the last skinning get their unskinned values, so that every
    // write below stays inside the arrays.
    for (auto [skinned, source] :
         {std::pair{arrays[SkinnedPositions], positions}, std::pair{arrays[SkinnedNormals], normals}}) {
        // Sizes are in bytes, 12 per vertex. If 10 vertices were skinned before and there are now
        // 12, the bank grows from 120 to 144 bytes and the last 24 are copied from the source; a
        // bank that is too long is cut.
        int have = skinned->bank->GetSize();
        if (have == n * 12) continue;
        skinned->bank->Resize(n * 12);
        if (have < n * 12) std::memcpy(skinned->bank->data + have, source->bank->data + have, n * 12 - have);
    }

    Bank* outpositions = arrays[SkinnedPositions]->bank;
    Bank* outnormals = arrays[SkinnedNormals]->bank;
    const unsigned char* indexbytes = boneindices->bank->data;
    const unsigned char* weightbytes = boneweights->bank->data;
    for (int v = 0; v < n; ++v) {
        float p[3], nm[3];
        ReadFloats(positions->bank, v * 12, p, 3);
        ReadFloats(normals->bank, v * 12, nm, 3);
        double sp[3] = {0, 0, 0}, sn[3] = {0, 0, 0}, total = 0;
        for (int slot = 0; slot < 4; ++slot) {
            int w = weightbytes[v * 4 + slot];
            int b = indexbytes[v * 4 + slot];
            // A slot is ignored if it has no weight or if its bone is out of range or missing. The
            // range test must come before the bone is looked up.
            if (w == 0 || b >= bonecount || !skeleton.bones[b].exists) continue;
            double weight = w / 255.0;
            const Mat4& m = skin[b];
            for (int c = 0; c < 3; ++c) {
                sp[c] += weight * ((double)p[0] * m.i[c] + (double)p[1] * m.j[c] + (double)p[2] * m.k[c] + m.t[c]);
                // Normals are directions, so the translation row used for positions is left out.
                sn[c] += weight * ((double)nm[0] * m.i[c] + (double)nm[1] * m.j[c] + (double)nm[2] * m.k[c]);
            }
            total += weight;
        }
        // A vertex none of whose bones remains is drawn unskinned, as bound: the skinned arrays
        // are shared by every instance of a loaded model, so keeping what was there would draw
        // the last pose any instance skinned it to.
        float op[3] = {p[0], p[1], p[2]}, on[3] = {nm[0], nm[1], nm[2]};
        if (total != 0) {
            for (int c = 0; c < 3; ++c) {
                // Dividing by the weight actually applied makes up for ignored slots. With weights
                // 128 and 127 and the second bone missing, the total is 128/255, and the division
                // gives the first bone full influence instead of pulling the vertex towards the
                // origin.
                op[c] = static_cast<float>(sp[c] / total);
                on[c] = static_cast<float>(sn[c] / total);
            }
        }
        WriteFloats(outpositions, v * 12, op, 3);
        WriteFloats(outnormals, v * 12, on, 3);
    }
    for (VertexArray* skinned : {arrays[SkinnedPositions], arrays[SkinnedNormals]}) {
        skinned->dynamic = true;
        // The arrays were written directly through their banks, so the change has to be flagged
        // here, before the upload.
        skinned->SetModified();
        skinned->Upload();
    }
}

}  // namespace Corvantis
