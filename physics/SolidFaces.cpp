// The face records of boxes, hulls, barrels and cones, which the holding by a face reads
// (SolidOnTriangle.cpp, SolidOnSolid.cpp, UnevenPass.cpp), and the swept sphere too (FaceNormals,
// for BulletBody::ApplyMotion: a hull's faces count as its sides).
//
// A shape's record (Faces) is built the first time the shape meets a triangle or another solid,
// or its face normals are asked for (FacesOf, MakeFaces), kept in the shape's user pointer,
// shared by every shape of the same corners and margin (a thousand coins, each body its own
// scaled barrel: Shared, by a hash of them) and freed with the last of those shapes
// (ForgetFaces, as a shape's collision record lets it go). A shape whose faces cannot be found
// keeps an empty record, so it is not asked again. Its polyhedron:
// - the faces through the shape's points (a barrel's or a cone's round side taken as 16 sides),
//   neighbours within a hair of one plane merged into one face and its corners moved onto that
//   plane (PolyhedronOf); or Bullet's where they are the same faces (BulletPolyhedronOf), as
//   Bullet's own can split a face of a round hull disc in many or find none;
// - a hull's or a cone's faces (of at most 64 points) moved out by its margin, as Bullet moves
//   them (ShiftedPolyhedronOf, by PlanesOf and CornersOf, the same planes and corners by the same
//   arithmetic), unless that loses corners, as a thin cone's tip does, or gives other faces:
//   then they stay through its points with the margin counted, as a shape of more points keeps
//   them (Bullet's plane search tries only the points that can share a plane, and where it finds
//   more planes than faces, as for a ball, their corners are not looked for);
// - the hull of its points is found once (n log n in them), and Bullet's records are rebuilt as
//   Bullet builds them, bit for bit, but without its list of edge directions, quadratic in the
//   edges (2.6 s for a ball of 73,344 points), which nothing here reads.
// A face rolls when a face sharing one of its edges lies within 30 degrees of it (a hull
// barrel's sides); the faces it does not roll off are those it can lie on (Faces::flat: a round
// rock has none, a barrel its two ends).
//
// Also what every holding by a face is made of: up to four of a face's points, the same corners
// from step to step (its extremes along two of its own directions), the deepest first and then
// the one furthest from it (Spread); a convex polygon clipped to a plane (ClipTo). The record and
// what the pieces share are declared in physics/SolidsShared.h.
#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "physics/SolidsShared.h"

namespace Corvantis {
namespace Solids {

namespace {

// Faces built, by a hash of what they were built from: shapes of the same corners and margin
// (a thousand coins, each body its own scaled barrel) share one record, built the first time
// one of them meets a triangle or a solid, freed with the last of them.
std::unordered_multimap<size_t, Faces*>& Shared() {
    static std::unordered_multimap<size_t, Faces*> shared;
    return shared;
}

size_t HashOf(const std::vector<btVector3>& points, btScalar margin) {
    size_t hash = std::hash<btScalar>()(margin);
    for (const btVector3& p : points)
        for (int i = 0; i < 3; ++i) hash = hash * 1099511628211u ^ std::hash<btScalar>()(p[i]);
    return hash;
}

// Whether the points are the same to the bit (their fourth component aside).
bool SamePoints(const std::vector<btVector3>& a, const std::vector<btVector3>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i][0], &b[i][0], 3 * sizeof(btScalar)) != 0) return false;
    return true;
}

constexpr btScalar RollDegrees = 30;

// A barrel's or a cone's round side as a prism or a pyramid of this many sides: its flat ends
// are what it lies on by a face (its sides roll).
constexpr int RoundSides = 16;

// The most points a shape's faces are moved out by its margin for (see FacesOf).
constexpr int MostShiftedPoints = 64;

// The greatest n.dot(v) over a hull's corners, as a loop over every corner finds it, found by
// walking the hull's edges: up from `start` while a neighbour lies further along n, then through
// every corner within `slack` of the best so far (along a flat face its corners tie to a float's
// width, and the greatest is any of them). The corners within a distance of the farthest along a
// direction are joined by the hull's edges, so the walk meets it.
struct HullWalk {
    const btAlignedObjectArray<btVector3>& corners;
    std::vector<int> first, next;  // each corner's neighbours: next[first[v]..first[v + 1])
    std::vector<int> seen, queue;
    int stamp = 0;

    HullWalk(const btConvexHullComputer& hull, const btAlignedObjectArray<btVector3>& at) : corners(at) {
        const int count = at.size();
        first.assign(count + 1, 0);
        for (int e = 0; e < hull.edges.size(); ++e) ++first[hull.edges[e].getSourceVertex() + 1];
        for (int v = 0; v < count; ++v) first[v + 1] += first[v];
        next.resize(hull.edges.size());
        std::vector<int> fill(first.begin(), first.end() - 1);
        for (int e = 0; e < hull.edges.size(); ++e)
            next[fill[hull.edges[e].getSourceVertex()]++] = hull.edges[e].getTargetVertex();
        seen.assign(count, 0);
    }

    btScalar Farthest(const btVector3& n, int start, btScalar slack) {
        btScalar best = n.dot(corners[start]);
        for (bool moved = true; moved;) {
            moved = false;
            for (int i = first[start]; i < first[start + 1]; ++i) {
                const btScalar along = n.dot(corners[next[i]]);
                if (along > best) {
                    best = along;
                    start = next[i];
                    moved = true;
                    break;
                }
            }
        }
        const btScalar floor = best - slack;
        ++stamp;
        queue.assign(1, start);
        seen[start] = stamp;
        for (size_t k = 0; k < queue.size(); ++k) {
            const int v = queue[k];
            for (int i = first[v]; i < first[v + 1]; ++i) {
                const int w = next[i];
                if (seen[w] == stamp) continue;
                seen[w] = stamp;
                const btScalar along = n.dot(corners[w]);
                if (along < floor) continue;
                best = btMax(best, along);
                queue.push_back(w);
            }
        }
        return best;
    }
};

// The convex hull of the points (found by `hull`, from them), its faces through them: the hull's
// polygons, those whose corners lie within a hair of one plane merged into one face. Points
// turned inside a hull lie a float's width off their planes, and the end of a disc of 16 sides
// would be a dozen faces, each rolling onto the next (Bullet's own faces split it so, or find
// none). With `planes` false only the faces' corners and normals are found (enough to count
// them), not how far out their planes lie.
btConvexPolyhedron PolyhedronOf(const std::vector<btVector3>& points, const btConvexHullComputer& hull, bool planes) {
    btConvexPolyhedron out;
    if (points.size() < 4) return out;
    const int count = hull.faces.size();
    if (hull.vertices.size() < 4 || count < 4) return out;
    // The hull's corners where the points lie (the hull is found on a grid that moves them a little).
    btAlignedObjectArray<btVector3>& corners = out.m_vertices;
    corners.resize(hull.vertices.size());
    btVector3 low = points[hull.original_vertex_index[0]], high = low;
    for (int v = 0; v < hull.vertices.size(); ++v) {
        corners[v] = points[hull.original_vertex_index[v]];
        low.setMin(corners[v]);
        high.setMax(corners[v]);
    }
    const btScalar hair = (high - low).length() * btScalar(1e-4);
    using Edge = btConvexHullComputer::Edge;
    const Edge* edges = &hull.edges[0];
    // Calls `each` with every edge of face f, counter-clockwise seen from outside.
    auto around = [&](int f, auto each) {
        const Edge* start = &edges[hull.faces[f]];
        const Edge* e = start;
        do {
            each(e);
            e = e->getNextEdgeOfFace();
        } while (e != start);
    };
    // Each edge's face; each face's normal and (twice) its area.
    std::vector<int> faceof(hull.edges.size(), -1);
    std::vector<btVector3> normal(count);
    std::vector<btScalar> area(count);
    for (int f = 0; f < count; ++f) {
        const btVector3& origin = corners[edges[hull.faces[f]].getSourceVertex()];
        btVector3 sum(0, 0, 0);
        around(f, [&](const Edge* e) {
            faceof[e - edges] = f;
            sum += (corners[e->getSourceVertex()] - origin).cross(corners[e->getTargetVertex()] - origin);
        });
        area[f] = sum.length();
        normal[f] = area[f] > 0 ? sum / area[f] : btVector3(0, 0, 0);
    }
    // Each face joins the group of the largest face in whose plane it lies.
    std::vector<int> order(count), group(count, -1);
    for (int f = 0; f < count; ++f) order[f] = f;
    std::sort(order.begin(), order.end(), [&area](int a, int b) { return area[a] > area[b]; });
    // Adds a face of the corners along n (its plane's offset found below).
    auto add = [&out](const btVector3& n, const btAlignedObjectArray<int>& at) {
        btFace face;
        face.m_indices = at;
        face.m_plane[0] = n.x();
        face.m_plane[1] = n.y();
        face.m_plane[2] = n.z();
        face.m_plane[3] = 0;
        out.m_faces.push_back(face);
    };
    for (int seed : order) {
        if (group[seed] >= 0) continue;
        group[seed] = seed;
        const btVector3& n = normal[seed];
        const btScalar d = n.dot(corners[edges[hull.faces[seed]].getSourceVertex()]);
        std::vector<int> members{seed};
        for (size_t k = 0; k < members.size(); ++k)
            around(members[k], [&](const Edge* e) {
                const int other = faceof[e->getReverseEdge() - edges];
                if (group[other] >= 0 || normal[other].dot(n) < btScalar(0.99)) return;
                bool flat = true;
                around(other,
                       [&](const Edge* o) { flat = flat && btFabs(n.dot(corners[o->getTargetVertex()]) - d) <= hair; });
                if (!flat) return;
                group[other] = seed;
                members.push_back(other);
            });
        // The group's rim, its edges whose other side is not in the group, walked in order.
        btVector3 sum(0, 0, 0);
        std::map<int, const Edge*> from;
        for (int m : members) {
            sum += normal[m] * area[m];
            around(m, [&](const Edge* e) {
                if (group[faceof[e->getReverseEdge() - edges]] != seed) from[e->getSourceVertex()] = e;
            });
        }
        if (from.empty() || sum.fuzzyZero()) continue;
        btAlignedObjectArray<int> rim;
        const Edge* start = from.begin()->second;
        const Edge* e = start;
        do {
            rim.push_back(e->getSourceVertex());
            auto next = from.find(e->getTargetVertex());
            e = next == from.end() ? nullptr : next->second;
        } while (e && e != start && rim.size() <= static_cast<int>(from.size()));
        if (e == start && rim.size() == static_cast<int>(from.size())) {
            add(sum.normalized(), rim);
            continue;
        }
        // A rim that is not one loop: the faces stay as they were.
        for (int m : members) {
            btAlignedObjectArray<int> own;
            around(m, [&](const Edge* o) { own.push_back(o->getSourceVertex()); });
            add(normal[m], own);
        }
    }
    if (!planes) return out;
    // Each face's plane as far out along its normal as the hull reaches.
    HullWalk walk(hull, corners);
    const btScalar slack = btMax(high.length(), low.length()) * btScalar(1e-3) + hair;
    for (int f = 0; f < out.m_faces.size(); ++f) {
        btFace& face = out.m_faces[f];
        const btVector3 n(face.m_plane[0], face.m_plane[1], face.m_plane[2]);
        face.m_plane[3] = -walk.Farthest(n, face.m_indices[0], slack);
    }
    // Each face's corners moved onto its plane, which they lie within a hair of (a few rounds, for
    // a corner of several faces): held by them, a body lying on the face comes to rest.
    for (int round = 0; round < 3; ++round)
        for (int f = 0; f < out.m_faces.size(); ++f) {
            const btFace& face = out.m_faces[f];
            if (face.m_indices.size() <= 3) continue;
            const btVector3 n(face.m_plane[0], face.m_plane[1], face.m_plane[2]);
            for (int i = 0; i < face.m_indices.size(); ++i) {
                btVector3& corner = out.m_vertices[face.m_indices[i]];
                corner -= n * (n.dot(corner) + face.m_plane[3]);
            }
        }
    return out;
}

// The corners and faces Bullet's hull shape gives itself from the same hull
// (btPolyhedralConvexShape::initializePolyhedralFeatures, its points not moved out): the hull's
// corners as found on its grid, each of its faces with its plane through its lowest corner.
// Bullet's record also lists the directions of its edges, found in a time that grows with the
// square of their number (seconds for a ball of a few thousand points); nothing here reads it.
btConvexPolyhedron BulletPolyhedronOf(const btConvexHullComputer& hull) {
    btConvexPolyhedron out;
    out.m_vertices.resize(hull.vertices.size());
    for (int p = 0; p < hull.vertices.size(); ++p) out.m_vertices[p] = hull.vertices[p];
    for (int j = 0; j < hull.faces.size(); ++j) {
        btVector3 sides[3];
        int count = 0;
        btFace face;
        const btConvexHullComputer::Edge* edge = &hull.edges[hull.faces[j]];
        const int v0 = edge->getSourceVertex();
        int previous = v0;
        face.m_indices.push_back(v0);
        int v1 = edge->getTargetVertex();
        while (v1 != v0) {
            btVector3 side = hull.vertices[v1] - hull.vertices[previous];
            side.normalize();
            if (count < 2) sides[count++] = side;
            face.m_indices.push_back(v1);
            edge = edge->getNextEdgeOfFace();
            previous = v1;
            v1 = edge->getTargetVertex();
        }
        btVector3 normal = sides[0].cross(sides[1]);
        normal.normalize();
        btScalar plane = 1e30f;
        for (int v = 0; v < face.m_indices.size(); ++v) {
            const btScalar along = out.m_vertices[face.m_indices[v]].dot(normal);
            if (plane > along) plane = along;
        }
        face.m_plane[0] = normal.getX();
        face.m_plane[1] = normal.getY();
        face.m_plane[2] = normal.getZ();
        face.m_plane[3] = -plane;
        out.m_faces.push_back(face);
    }
    return out;
}

// Bullet's planes of a few points (btGeometryUtil::getPlaneEquationsFromVertices, which
// btPolyhedralConvexShape::initializePolyhedralFeatures moves out by the margin): for every
// three points in turn, the plane through them, either way round, unless one along nearly the
// same normal is kept already, kept when no point lies more than 0.01 in front of it. The same
// planes in the same order, by the same arithmetic; only the tests are ordered for speed: the
// point that stood in front of the last plane tried is asked first, and the kept planes only
// for a plane that every point lies behind (both must pass; neither changes anything). And
// three points are tried only when each two of them can lie on such a plane: all of the points
// lie within 0.01 behind it, so the middle of each two lies within 0.01 of the hull's surface,
// that is of one of the hull's faces (`hull`, of the same points); two whose middle lies deeper
// under every face, by more than rounding can account for, never share a plane kept.
void PlanesOf(const std::vector<btVector3>& points, const btConvexHullComputer& hull,
              btAlignedObjectArray<btVector3>& out) {
    const int count = static_cast<int>(points.size());
    const btScalar margin = 0.01f;
    // Whether each two points may lie on one plane kept: how deep under each face of the hull
    // each point lies, and for each point the faces it lies within twice the reach of.
    std::vector<char> near(static_cast<size_t>(count) * count, 1);
    const int facecount = hull.faces.size();
    if (count > 8 && facecount >= 4) {
        btVector3 low = points[0], high = low;
        for (const btVector3& p : points) {
            low.setMin(p);
            high.setMax(p);
        }
        const btScalar reach = margin + btScalar(1e-3) * (1 + (high - low).length());
        std::vector<btScalar> depth(static_cast<size_t>(facecount) * count);
        bool sound = true;
        for (int f = 0; f < facecount && sound; ++f) {
            const btConvexHullComputer::Edge* start = &hull.edges[hull.faces[f]];
            const btConvexHullComputer::Edge* e = start;
            btVector3 n(0, 0, 0);
            const btVector3& origin = hull.vertices[start->getSourceVertex()];
            do {
                n += (hull.vertices[e->getSourceVertex()] - origin).cross(hull.vertices[e->getTargetVertex()] - origin);
                e = e->getNextEdgeOfFace();
            } while (e != start);
            if (!(n.length2() > 0)) {
                sound = false;
                break;
            }
            n.normalize();
            btScalar top = n.dot(points[0]);
            for (int v = 1; v < count; ++v) top = btMax(top, n.dot(points[v]));
            for (int v = 0; v < count; ++v) depth[static_cast<size_t>(f) * count + v] = top - n.dot(points[v]);
        }
        if (sound) {
            std::vector<std::vector<int>> faces(count);
            for (int f = 0; f < facecount; ++f)
                for (int v = 0; v < count; ++v)
                    if (depth[static_cast<size_t>(f) * count + v] <= 2 * reach) faces[v].push_back(f);
            for (int i = 0; i < count; ++i)
                for (int j = i + 1; j < count; ++j) {
                    bool may = false;
                    for (int f : faces[i])
                        if (depth[static_cast<size_t>(f) * count + i] + depth[static_cast<size_t>(f) * count + j] <=
                            2 * reach) {
                            may = true;
                            break;
                        }
                    near[static_cast<size_t>(i) * count + j] = near[static_cast<size_t>(j) * count + i] = may;
                }
        }
    }
    int witness = 0;
    auto behind = [&](const btVector3& plane) {
        auto front = [&](int v) { return btScalar(plane.dot(points[v])) + btScalar(plane[3]) - margin > btScalar(0.); };
        if (front(witness)) return false;
        for (int v = 0; v < count; ++v)
            if (front(v)) {
                witness = v;
                return false;
            }
        return true;
    };
    auto fresh = [&](const btVector3& plane) {
        for (int p = 0; p < out.size(); ++p)
            if (plane.dot(out[p]) > btScalar(0.999)) return false;
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const btVector3& n1 = points[i];
        const char* neari = &near[static_cast<size_t>(i) * count];
        for (int j = i + 1; j < count; ++j) {
            if (!neari[j]) continue;
            const btVector3& n2 = points[j];
            const char* nearj = &near[static_cast<size_t>(j) * count];
            for (int k = j + 1; k < count; ++k) {
                if (!neari[k] || !nearj[k]) continue;
                const btVector3& n3 = points[k];
                btVector3 plane, edge0, edge1;
                edge0 = n2 - n1;
                edge1 = n3 - n1;
                btScalar sign = btScalar(1.);
                for (int ww = 0; ww < 2; ww++) {
                    plane = sign * edge0.cross(edge1);
                    if (plane.length2() > btScalar(0.0001)) {
                        plane.normalize();
                        plane[3] = -plane.dot(n1);
                        if (behind(plane) && fresh(plane)) out.push_back(plane);
                    }
                    sign = btScalar(-1.);
                }
            }
        }
    }
}

// Bullet's corners of the planes (btGeometryUtil::getVerticesFromPlaneEquations): where every
// three planes meet, if no plane lies more than 0.01 behind the point; the same points in the
// same order by the same arithmetic, each pair's cross product found once, and the plane the
// last point stood outside asked first.
void CornersOf(const btAlignedObjectArray<btVector3>& planes, btAlignedObjectArray<btVector3>& out) {
    const int count = planes.size();
    std::vector<btVector3> cross(static_cast<size_t>(count) * count);
    std::vector<char> apart(static_cast<size_t>(count) * count);
    for (int a = 0; a < count; ++a)
        for (int b = 0; b < count; ++b) {
            cross[a * count + b] = planes[a].cross(planes[b]);
            apart[a * count + b] = cross[a * count + b].length2() > btScalar(0.0001);
        }
    int witness = 0;
    auto inside = [&](const btVector3& point) {
        auto outside = [&](int p) {
            return btScalar(planes[p].dot(point)) + btScalar(planes[p][3]) - btScalar(0.01) > btScalar(0.);
        };
        if (outside(witness)) return false;
        for (int p = 0; p < count; ++p)
            if (outside(p)) {
                witness = p;
                return false;
            }
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const btVector3& n1 = planes[i];
        for (int j = i + 1; j < count; ++j) {
            const btVector3& n2 = planes[j];
            if (!apart[i * count + j]) continue;
            for (int k = j + 1; k < count; ++k) {
                const btVector3& n3 = planes[k];
                if (!apart[j * count + k] || !apart[k * count + i]) continue;
                btScalar quotient = (n1.dot(cross[j * count + k]));
                if (btFabs(quotient) > btScalar(0.000001)) {
                    quotient = btScalar(-1.) / quotient;
                    btVector3 n2n3 = cross[j * count + k];
                    btVector3 n3n1 = cross[k * count + i];
                    btVector3 n1n2 = cross[i * count + j];
                    n2n3 *= n1[3];
                    n3n1 *= n2[3];
                    n1n2 *= n3[3];
                    btVector3 point = n2n3;
                    point += n3n1;
                    point += n1n2;
                    point *= quotient;
                    if (inside(point)) out.push_back(point);
                }
            }
        }
    }
}

// Bullet's corners and faces of the hull of a few points with its planes moved out by the
// margin (initializePolyhedralFeatures(1)): its planes through the points, moved out, where they
// meet, and the hull of those; false when there is none. Where Bullet finds more planes than
// the `faces` found through the points (a ball of quadrilaterals), its faces are other faces;
// where the hull's own are other faces too, the faces through the points are kept whatever these
// are (see MakeFaces): `out` is left empty, without finding where the planes meet (for a ball of
// 62 points 4,240 corners and their hull, nearly all of the record's cost).
bool ShiftedPolyhedronOf(const std::vector<btVector3>& points, const btConvexHullComputer& hull, btScalar margin,
                         int faces, btConvexPolyhedron& out) {
    btAlignedObjectArray<btVector3> planes, corners;
    PlanesOf(points, hull, planes);
    if (planes.size() > faces && hull.faces.size() != faces) return true;
    for (int p = 0; p < planes.size(); ++p) planes[p][3] -= margin;
    CornersOf(planes, corners);
    if (corners.size() == 0) return false;
    btConvexHullComputer shifted;
    shifted.compute(&corners[0].getX(), sizeof(btVector3), corners.size(), 0.f, 0.f);
    out = BulletPolyhedronOf(shifted);
    return true;
}

}  // namespace

// The faces of a shape that has none yet: its own, or those of a shape of the same corners.
// (Out of line: the shape's own are looked up at every step, the rest only the first time.)
[[gnu::noinline]] const Faces* MakeFaces(const btCollisionShape* shape) {
    // Its corners, and how far out of them its surface lies.
    std::vector<btVector3> points;
    btScalar margin = 0;
    const int type = shape->getShapeType();
    if (type == BOX_SHAPE_PROXYTYPE) {
        const btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
        // In the order Bullet's box gives them.
        for (int i = 0; i < 8; ++i)
            points.emplace_back(i & 1 ? -half.x() : half.x(), i & 2 ? -half.y() : half.y(),
                                i & 4 ? -half.z() : half.z());
    } else if (type == CONVEX_HULL_SHAPE_PROXYTYPE) {
        auto* hull = static_cast<const btConvexHullShape*>(shape);
        for (int i = 0; i < hull->getNumPoints(); ++i) points.push_back(hull->getScaledPoint(i));
        margin = hull->getMargin();
    } else {
        // A cylinder's margin lies inside its size, a cone's outside.
        int axis = 0;
        btScalar radius = 0, half = 0;
        bool cone = type == CONE_SHAPE_PROXYTYPE;
        if (cone) {
            auto* c = static_cast<const btConeShape*>(shape);
            axis = c->getConeUpIndex();
            radius = c->getRadius();
            half = c->getHeight() / 2;
        } else {
            auto* c = static_cast<const btCylinderShape*>(shape);
            axis = c->getUpAxis();
            btVector3 h = c->getHalfExtentsWithMargin();
            half = h[axis];
            radius = h[(axis + 1) % 3];
        }
        for (int k = 0; k < RoundSides; ++k) {
            btScalar a = SIMD_2_PI * k / RoundSides;
            btVector3 p;
            p[axis] = -half;
            p[(axis + 1) % 3] = radius * btCos(a);
            p[(axis + 2) % 3] = radius * btSin(a);
            points.push_back(p);
            if (!cone) {
                p[axis] = half;
                points.push_back(p);
            }
        }
        if (cone) {
            btVector3 apex(0, 0, 0);
            apex[axis] = half;
            points.push_back(apex);
        }
        margin = cone ? shape->getMargin() : 0;
    }
    const size_t hash = HashOf(points, margin);
    for (auto [at, end] = Shared().equal_range(hash); at != end; ++at) {
        Faces* same = at->second;
        if (std::memcmp(&same->pointmargin, &margin, sizeof margin) != 0 || !SamePoints(same->points, points)) continue;
        ++same->users;
        const_cast<btCollisionShape*>(shape)->setUserPointer(same);
        return same;
    }
    // The faces through its points, its corners' depths counted from the margin out; or, where
    // they are the same faces, Bullet's, moved out by the margin where the shape's other contacts
    // lie. Bullet finds those by trying every three of its points, which for a hull of a thousand
    // points (a ball) takes minutes: a shape of more points keeps them through its points. Of
    // points turned inside a hull Bullet's can split a face in many, or be none (a round disc of
    // 16 sides). Planes meeting at a sharp point (a cone's tip) moved out meet far beyond it, if
    // at all: a solid whose faces lose corners that way keeps the faces through its points too.
    // Of more points, where Bullet's are the same faces, they are Bullet's through its points.
    // The hull of its points is found once, for both (as Bullet's own hull building costs, n log
    // n in its points); Bullet's records are built as Bullet builds them, bit for bit, but
    // without the list of edge directions it finds in a time square in its edges (2.6 s for a
    // ball of 73,344 points), which nothing here reads.
    auto* faces = new Faces;
    faces->margin = margin;
    btConvexHullComputer hull;
    if (points.size() >= 4) hull.compute(&points[0][0], sizeof(btVector3), static_cast<int>(points.size()), 0, 0);
    btConvexPolyhedron own = PolyhedronOf(points, hull, false);
    bool shift = margin > 0 && static_cast<int>(points.size()) <= MostShiftedPoints;
    bool bullets = false;
    if (shift) {
        btConvexPolyhedron shifted;
        if (ShiftedPolyhedronOf(points, hull, margin, own.m_faces.size(), shifted) &&
            shifted.m_vertices.size() == static_cast<int>(points.size())) {
            if (shifted.m_faces.size() == own.m_faces.size()) {
                faces->polyhedron = shifted;
                faces->margin = 0;
                bullets = true;
            }
        } else {
            shift = false;
        }
    }
    if (!shift && points.size() >= 4 && hull.faces.size() == own.m_faces.size()) {
        faces->polyhedron = BulletPolyhedronOf(hull);
        bullets = true;
    }
    if (!bullets) faces->polyhedron = PolyhedronOf(points, hull, true);
    // A face rolls when a face sharing one of its edges lies within RollDegrees of it.
    const btAlignedObjectArray<btFace>& all = faces->polyhedron.m_faces;
    const btScalar rollcosine = btCos(btRadians(RollDegrees));
    faces->rolls.assign(all.size(), false);
    // Each edge (its lower corner, its higher, a face it bounds), sorted so that the faces
    // sharing an edge lie together (a sorted array: a map's node for each edge of a hull of
    // 70,000 points costs more than the hull).
    std::vector<std::array<int, 3>> edges;
    for (int f = 0; f < all.size(); ++f) {
        const btAlignedObjectArray<int>& corners = all[f].m_indices;
        for (int i = 0; i < corners.size(); ++i) {
            int a = corners[i], b = corners[(i + 1) % corners.size()];
            edges.push_back({btMin(a, b), btMax(a, b), f});
        }
    }
    std::sort(edges.begin(), edges.end());
    auto normal = [&all](int f) { return btVector3(all[f].m_plane[0], all[f].m_plane[1], all[f].m_plane[2]); };
    for (size_t first = 0, last = 0; first < edges.size(); first = last) {
        while (last < edges.size() && edges[last][0] == edges[first][0] && edges[last][1] == edges[first][1]) ++last;
        for (size_t i = first; i < last; ++i)
            for (size_t j = first; j < last; ++j)
                if (edges[i][2] != edges[j][2] && normal(edges[i][2]).dot(normal(edges[j][2])) > rollcosine)
                    faces->rolls[edges[i][2]] = true;
    }
    for (int f = 0; f < all.size(); ++f) {
        const btAlignedObjectArray<int>& corners = all[f].m_indices;
        if (faces->rolls[f] || corners.size() < 3) continue;
        btVector3 middle(0, 0, 0);
        for (int i = 0; i < corners.size(); ++i) middle += faces->polyhedron.m_vertices[corners[i]];
        middle /= btScalar(corners.size());
        btScalar reach2 = 0;
        for (int i = 0; i < corners.size(); ++i)
            reach2 = btMax(reach2, (faces->polyhedron.m_vertices[corners[i]] - middle).length2());
        const btScalar offset = -all[f].m_plane[3] + faces->margin;
        faces->flat.push_back({f, normal(f), offset, middle, reach2, offset - normal(f).dot(middle)});
    }
    if (faces->polyhedron.m_vertices.size() > 0) {
        btVector3 low = faces->polyhedron.m_vertices[0], high = low;
        for (int i = 1; i < faces->polyhedron.m_vertices.size(); ++i) {
            low.setMin(faces->polyhedron.m_vertices[i]);
            high.setMax(faces->polyhedron.m_vertices[i]);
        }
        faces->centre = (low + high) * btScalar(0.5);
        if (type == CONVEX_HULL_SHAPE_PROXYTYPE) {
            btScalar far2 = 0;
            for (const btVector3& p : points) far2 = btMax(far2, (p - faces->centre).length2());
            // Only a hull that cannot lie on a face (its points within a quarter of its margin
            // of their middle: some 5 mm across and less) is a ball; a larger one lies flat.
            const btScalar limit = btScalar(0.25) * margin;
            if (far2 < limit * limit) faces->ball = btMax(btSqrt(far2), SIMD_EPSILON);
        }
    }
    faces->points = std::move(points);
    faces->pointmargin = margin;
    faces->users = 1;
    Shared().emplace(hash, faces);
    const_cast<btCollisionShape*>(shape)->setUserPointer(faces);
    return faces;
}

// Four of the points, the same corners of a solid's face from step to step as it turns with it,
// spanning as much of them as four can: those furthest either way from the face's middle towards
// its first corner (`along`), and across that (a coin's rim at its four quarters, a box face's
// four corners). A manifold keeps four points, and handed a round face's sixteen, or the
// deepest four as a body rocks, it would swap them at every step and the body would never
// quite rest.
int Spread(const Held& held, const btVector3& along, const btVector3& normal, int (&chosen)[4]) {
    int count = 0;
    if (held.size() <= 4) {
        for (; count < held.size(); ++count) chosen[count] = count;
    } else {
        const btVector3 across = normal.cross(along);
        int ends[4] = {0, 0, 0, 0};
        btScalar low = held[0].at.dot(along), high = low, left = held[0].at.dot(across), right = left;
        for (int i = 1; i < held.size(); ++i) {
            const btScalar a = held[i].at.dot(along), c = held[i].at.dot(across);
            if (a < low) low = a, ends[0] = i;
            if (a > high) high = a, ends[1] = i;
            if (c < left) left = c, ends[2] = i;
            if (c > right) right = c, ends[3] = i;
        }
        for (int e : ends) {
            bool known = false;
            for (int k = 0; k < count; ++k) known = known || chosen[k] == e;
            if (!known) chosen[count++] = e;
        }
    }
    // In the order the solver takes them: the deepest, then the one furthest from it. Pushed
    // out at one side of a thin face first, then the other, a plank landing on its edge would
    // be tipped over.
    for (int i = 1; i < count; ++i)
        if (held[chosen[i]].depth < held[chosen[0]].depth) std::swap(chosen[0], chosen[i]);
    for (int i = 2; i < count; ++i)
        if ((held[chosen[i]].at - held[chosen[0]].at).length2() > (held[chosen[1]].at - held[chosen[0]].at).length2())
            std::swap(chosen[1], chosen[i]);
    return count;
}

// A convex polygon, clipped in place to the side of the plane through `at` that `inward` points to.
void ClipTo(Polygon& polygon, Polygon& spare, const btVector3& at, const btVector3& inward) {
    const int n = static_cast<int>(polygon.size());
    // Wholly on that side already (a coin on a floor), it stays as it is.
    int inside = 0;
    while (inside < n && inward.dot(polygon[inside] - at) >= 0) ++inside;
    if (inside == n) return;
    spare.clear();
    // Each corner's distance taken once, as the end of one edge and the start of the next.
    btScalar da = inward.dot(polygon[0] - at);
    for (int i = 0; i < n; ++i) {
        const btVector3& a = polygon[i];
        const btVector3& b = polygon[(i + 1) % n];
        const btScalar db = inward.dot(b - at);
        if (da >= 0) spare.push_back(a);
        if ((da >= 0) != (db >= 0)) spare.push_back(a + (b - a) * (da / (da - db)));
        da = db;
    }
    polygon.swap(spare);
}

}  // namespace Solids

using namespace Solids;

// A hull of more faces than this gives only those it can lie on (a disc of 32 sides its two
// ends, a ball none: its own axes find its thinnest side, and its hundreds of faces would be
// looked at every time its body changes).
constexpr int MostFaceSides = 32;

void FaceNormals(const btCollisionShape* shape, std::vector<btVector3>& out) {
    const Faces* faces = FacesOf(shape);
    if (!faces) return;
    if (faces->polyhedron.m_faces.size() <= MostFaceSides) {
        for (int f = 0; f < faces->polyhedron.m_faces.size(); ++f) {
            const btScalar* plane = faces->polyhedron.m_faces[f].m_plane;
            out.emplace_back(plane[0], plane[1], plane[2]);
        }
    } else if (faces->flat.size() <= MostFaceSides) {
        for (const Faces::Flat& f : faces->flat) out.push_back(f.normal);
    }
}

void ForgetFaces(btCollisionShape* shape) {
    int type = shape->getShapeType();
    if (type != BOX_SHAPE_PROXYTYPE && type != CONVEX_HULL_SHAPE_PROXYTYPE && type != CYLINDER_SHAPE_PROXYTYPE &&
        type != CONE_SHAPE_PROXYTYPE)
        return;
    auto* faces = static_cast<Faces*>(shape->getUserPointer());
    shape->setUserPointer(nullptr);
    if (!faces || --faces->users > 0) return;
    for (auto [at, end] = Shared().equal_range(HashOf(faces->points, faces->pointmargin)); at != end; ++at)
        if (at->second == faces) {
            Shared().erase(at);
            break;
        }
    delete faces;
}

}  // namespace Corvantis
