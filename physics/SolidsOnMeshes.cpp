#include "physics/SolidsOnMeshes.h"

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/BroadphaseCollision/btQuantizedBvh.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "physics/BulletInternal.h"

namespace Corvantis {

namespace {

// The faces of a box, a hull, a barrel or a cone, built the first time it meets a triangle and
// kept in the shape's user pointer until the shape goes (ForgetFaces; shapes of the same
// corners share one, freed with the last); a shape whose faces cannot be found keeps an empty
// record, so it is not asked again. A hull's and a cone's faces
// lie their margin out from their points, where their other contacts are found, or go through
// them, its surface `margin` further out (see FacesOf). Kept apart from the shape: a shape that
// carries Bullet's faces of its own meets other boxes and hulls by them too, and those contacts
// stay Bullet's.
struct Faces {
    btConvexPolyhedron polyhedron;
    // How far out from its corners the solid's surface lies (a hull's and a cone's margin).
    btScalar margin = 0;
    // For each face, whether the solid rolls off it: a neighbouring face lies less than
    // RollDegrees away (a hull barrel's sides), so it turns onto it at a push.
    std::vector<bool> rolls;
    // The faces it can lie on (those it does not roll off), with the middle of their corners;
    // a round rock has none, a barrel its two ends.
    struct Flat {
        int face;
        btVector3 normal;  // outward, in the solid's own space
        btScalar offset;   // how far out along it the face's plane lies, the margin included
        btVector3 middle;
        btScalar reach2;  // the square of its corners' greatest distance from its middle
        btScalar lift;    // how far out of its middle its plane lies (its margin)
    };
    std::vector<Flat> flat;
    // The middle of its corners' bounds, in its own space.
    btVector3 centre{0, 0, 0};
    // What they were built from (the shape's corners and its margin), and how many shapes
    // share them (see Shared).
    std::vector<btVector3> points;
    btScalar pointmargin = 0;
    int users = 0;
};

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
// for a plane that every point lies behind (both must pass; neither changes anything).
void PlanesOf(const std::vector<btVector3>& points, btAlignedObjectArray<btVector3>& out) {
    const int count = static_cast<int>(points.size());
    const btScalar margin = 0.01f;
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
        for (int j = i + 1; j < count; ++j) {
            const btVector3& n2 = points[j];
            for (int k = j + 1; k < count; ++k) {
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
// meet, and the hull of those; false when there is none.
bool ShiftedPolyhedronOf(const std::vector<btVector3>& points, btScalar margin, btConvexPolyhedron& out) {
    btAlignedObjectArray<btVector3> planes, corners;
    PlanesOf(points, planes);
    for (int p = 0; p < planes.size(); ++p) planes[p][3] -= margin;
    CornersOf(planes, corners);
    if (corners.size() == 0) return false;
    btConvexHullComputer hull;
    hull.compute(&corners[0].getX(), sizeof(btVector3), corners.size(), 0.f, 0.f);
    out = BulletPolyhedronOf(hull);
    return true;
}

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
        if (ShiftedPolyhedronOf(points, margin, shifted) &&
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
    }
    faces->points = std::move(points);
    faces->pointmargin = margin;
    faces->users = 1;
    Shared().emplace(hash, faces);
    const_cast<btCollisionShape*>(shape)->setUserPointer(faces);
    return faces;
}

const Faces* FacesOf(const btCollisionShape* shape) {
    if (auto* known = static_cast<const Faces*>(shape->getUserPointer())) return known;
    return MakeFaces(shape);
}

// The angle between two triangles, in radians, under which the mesh counts as flat across their edge.
constexpr btScalar FlatEdge = 0.01f;

// The angles a mesh's triangle makes with its neighbours across its three edges, when the
// mesh has them (a body's mesh does, BuildMeshEdges), else null.
const btTriangleInfo* EdgesOf(const btCollisionObjectWrapper* triangle) {
    const btCollisionObjectWrapper* mesh = triangle->m_parent;
    if (!mesh) return nullptr;
    const btCollisionShape* shape = mesh->getCollisionShape();
    if (shape->getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
        shape = static_cast<const btScaledBvhTriangleMeshShape*>(shape)->getChildShape();
    if (shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) return nullptr;
    const btTriangleInfoMap* edges = static_cast<const btBvhTriangleMeshShape*>(shape)->getTriangleInfoMap();
    if (!edges) return nullptr;
    int key = (triangle->m_partId << (31 - MAX_NUM_PARTS_IN_BITS)) | triangle->m_index;
    return edges->find(key);
}

// Where a point on a triangle's plane lies: inside its three edges, beyond only edges where the
// mesh goes on flat (a floor of many triangles), or elsewhere. `wound` is the normal its
// corners' order gives.
enum class Lies { Inside, OnTheFlat, Elsewhere };

Lies Where(const btVector3 (&t)[3], const btVector3& wound, const btVector3& p, const btTriangleInfo* edges) {
    Lies where = Lies::Inside;
    for (int i = 0; i < 3; ++i) {
        const btVector3& a = t[i];
        const btVector3& b = t[(i + 1) % 3];
        if ((b - a).cross(p - a).dot(wound) >= 0) continue;
        if (!edges) return Lies::Elsewhere;
        btScalar angle = i == 0 ? edges->m_edgeV0V1Angle : i == 1 ? edges->m_edgeV1V2Angle : edges->m_edgeV2V0Angle;
        if (btFabs(angle) > FlatEdge) return Lies::Elsewhere;
        where = Lies::OnTheFlat;
    }
    return where;
}

// Whether a point on a triangle's plane beyond its edges lies beyond only edges where the mesh
// folds by less than 45 degrees (a rolling terrain's), not beyond a step's or a wall's edge.
bool Gently(const btVector3 (&t)[3], const btVector3& wound, const btVector3& p, const btTriangleInfo* edges) {
    if (!edges) return false;
    for (int i = 0; i < 3; ++i) {
        if ((t[(i + 1) % 3] - t[i]).cross(p - t[i]).dot(wound) >= 0) continue;
        btScalar angle = i == 0 ? edges->m_edgeV0V1Angle : i == 1 ? edges->m_edgeV1V2Angle : edges->m_edgeV2V0Angle;
        if (btFabs(angle) >= SIMD_PI / 4) return false;
    }
    return true;
}

// Whether a corner of a solid's face, seen along a triangle's normal (`wound`, as its corners'
// order gives it), lies beyond one of the triangle's edges where the mesh folds.
bool PastFold(const btVector3 (&t)[3], const btVector3& wound, const btTriangleInfo* edges,
              const btConvexPolyhedron& solid, const btAlignedObjectArray<int>& corners, const btTransform& placed) {
    for (int i = 0; i < 3; ++i) {
        btScalar angle = i == 0 ? edges->m_edgeV0V1Angle : i == 1 ? edges->m_edgeV1V2Angle : edges->m_edgeV2V0Angle;
        if (btFabs(angle) <= FlatEdge) continue;
        const btVector3& a = t[i];
        const btVector3& b = t[(i + 1) % 3];
        for (int k = 0; k < corners.size(); ++k)
            if ((b - a).cross(placed * solid.m_vertices[corners[k]] - a).dot(wound) < 0) return true;
    }
    return false;
}

// A point of a face on a triangle's plane and how far the face lies out from it (below 0: in).
struct Point {
    btVector3 at;
    btScalar depth;
};
using Held = btAlignedObjectArray<Point>;

// The points of one contact, kept from one to the next (the steps run on one thread, one pair at
// a time). The algorithm itself stays as small as Bullet's own: it lives in the dispatcher's pool.
Held& Work() {
    static Held held;
    return held;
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

// How deep a face may have gone into the floor in one step and still be pushed straight back
// out by it; a body that fell further in (a plank dropped on its edge without swept collision)
// is left to Bullet, which brings it back up by the way it went in.
constexpr btScalar Deep = 0.1f;

// How far from a solid's face the face of another may be turned and still hold it by its lowest
// corners there: a coin landing tilted, or one leaning on another, rests on its rim's points
// pushed straight out of the face below it, not on the one point Bullet finds, which on a thin
// solid may lie on its far side. A barrel on its side, or a coin on its edge, rests on its
// lowest line instead (SolidOnSolid::Side).
const btScalar TiltCosine = btCos(btRadians(btScalar(45)));

// How deep a pair must have gone in for a solid's middle to be looked for inside the other.
constexpr btScalar Shallow = 0.005f;

// Half the thickness of the thinnest solid looked for inside another before Shallow (a coin
// 1 mm thick).
constexpr btScalar ThinnestHalf = 0.0005f;

// How far past a triangle's plane a solid's middle may have gone and still be pushed back out
// the side it came from.
constexpr btScalar Crossing = 0.02f;
// How far apart two planes may lie at a solid's middle and be taken for one.
constexpr btScalar PlaneSlack = 0.01f;

// How far from a triangle's plane a solid's face may be turned and still lie on it. A face
// turned further (a crate tipping off a ramp onto the floor at its foot) is held by the
// triangle only when it lies wholly short of the triangle's edges where the mesh folds: at a
// fold it lies on the plane beyond, and held by this one's corners as well a crate sliding off
// a ramp sank twice as deep into the floor at its foot as it does by Bullet's contact there, and
// one set near the fold came to rest across it.
const btScalar LyingCosine = btCos(btRadians(btScalar(10)));

// How much lower than its face another part of a solid may reach and the face still hold it.
constexpr btScalar FaceSlack = 0.002f;

// Whether any face the solid, placed by `basis`, can lie on is within TiltCosine of facing
// either way along the world direction `normal`: a solid turned otherwise is never held by
// its face there.
bool MayLieAlong(const Faces& faces, const btMatrix3x3& basis, const btVector3& normal) {
    const btVector3 local = basis.transpose() * normal;
    for (const Faces::Flat& f : faces.flat)
        if (btFabs(f.normal.dot(local)) >= TiltCosine) return true;
    return false;
}

// The face of a solid it can lie on turned most squarely along `down` (in the solid's own
// space, of length 1), if one is within TiltCosine of it; else null.
const Faces::Flat* Facing(const Faces& faces, const btVector3& down) {
    const Faces::Flat* facing = nullptr;
    btScalar level = TiltCosine;
    for (const Faces::Flat& f : faces.flat)
        if (-f.normal.dot(down) >= level) {
            level = -f.normal.dot(down);
            facing = &f;
        }
    return facing;
}

// A convex polygon, clipped in place to the side of the plane through `at` that `inward` points to.
using Polygon = std::vector<btVector3>;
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

// Two solids, each a box, a hull, a barrel or a cone (a box on a box excepted: Bullet holds it
// by its own four points). Bullet finds one point a step between them, from their closest
// points, and a thin or small solid lying on another rocks on it and sinks: a coin thrown onto
// a box floor ends inside it, a pile of coins pushes its lowest ones through. When a face of
// one lies within TiltCosine of a face of the other and the other's middle lies over it, the
// pair is held by the polygon the two faces share (the lower face clipped to the upper, or
// the other way round), up to four of its corners, as a box on a box is; a solid whose middle
// has gone inside the other is pushed back out by its nearest face; a barrel or a disc lying on
// its round side on a face of the other rests on its lowest line (Side); otherwise, the contact
// is Bullet's own. All write to one manifold.
class SolidOnSolid : public btActivatingCollisionAlgorithm {
public:
    SolidOnSolid(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                 const btCollisionObjectWrapper* b)
        : btActivatingCollisionAlgorithm(ci, a, b), manifold(ci.m_manifold) {
        if (!manifold) {
            manifold = m_dispatcher->getNewManifold(a->getCollisionObject(), b->getCollisionObject());
            own = true;
        }
        btCollisionAlgorithmConstructionInfo mine = ci;
        mine.m_manifold = manifold;
        btCollisionConfiguration* configuration =
            static_cast<btCollisionDispatcher*>(ci.m_dispatcher1)->getCollisionConfiguration();
        bullets = configuration
                      ->getCollisionAlgorithmCreateFunc(a->getCollisionShape()->getShapeType(),
                                                        b->getCollisionShape()->getShapeType())
                      ->CreateCollisionAlgorithm(mine, a, b);
    }
    ~SolidOnSolid() override {
        bullets->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(bullets);
        if (own) m_dispatcher->releaseManifold(manifold);
    }

    void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        out->setPersistentManifold(manifold);
        if (!Flat(a, b, *out) && !Side(a, b, *out)) {
            // Whether the pair went deep at the last step. A solid spinning fast (a thin disc
            // tipped over by its rim's landing, its middle carried past a box's top) has turned
            // its last points too far for Bullet to keep any, and then only Bullet's new point
            // shows how deep it went: a middle inside is looked for after that.
            const bool none = manifold->getNumContacts() == 0;
            if (!(!none && DeepEnough(a, b) && Inside(a, b, *out))) {
                Turn(false);
                bullets->processCollision(a, b, info, out);
                if (none && DeepEnough(a, b)) Inside(a, b, *out);
            }
        }
        if (own) out->refreshContactPoints();
    }
    btScalar calculateTimeOfImpact(btCollisionObject* a, btCollisionObject* b, const btDispatcherInfo& info,
                                   btManifoldResult* out) override {
        return bullets->calculateTimeOfImpact(a, b, info, out);
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override {
        if (own) manifolds.push_back(manifold);
    }

private:
    // A face of one solid that the other lies on by a face of its own, and how far the two are
    // apart along the first face's normal (below 0: how deep the other is in).
    struct Resting {
        const btCollisionObjectWrapper* top;
        const Faces* topfaces;
        const Faces::Flat* on;
        const btCollisionObjectWrapper* bottom;
        const Faces* bottomfaces;
        const Faces::Flat* face;
        bool swapped;  // `top` is the pair's second solid
        btScalar gap;
        btVector3 middle;  // the top solid's, in the bottom solid's own space
    };

    // The middle of the top solid in the bottom's own space.
    static btVector3 Middle(const btCollisionObjectWrapper* top, const Faces* topfaces,
                            const btCollisionObjectWrapper* bottom) {
        return bottom->getWorldTransform().invXform(top->getWorldTransform() * topfaces->centre);
    }

    // Adds the points of a face lying on a face of the other solid, when one does; false, for
    // Bullet's own contact, when neither does. Of the faces each could lie on, the one the two
    // are least deep across holds them, as two boxes are held.
    bool Flat(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, btManifoldResult& out) {
        const Faces* fa = FacesOf(a->getCollisionShape());
        const Faces* fb = FacesOf(b->getCollisionShape());
        if (fa->flat.empty() || fb->flat.empty()) return false;
        Resting best{};
        bool found = false;
        for (Resting r : {Resting{a, fa, nullptr, b, fb, nullptr, false, 0, Middle(a, fa, b)},
                          Resting{b, fb, nullptr, a, fa, nullptr, true, 0, Middle(b, fb, a)}}) {
            // The bottom's faces whose region the top's middle lies in, and the top's face
            // turned most squarely to each.
            btMatrix3x3 turn;
            bool turned = false;
            for (const Faces::Flat& face : r.bottomfaces->flat) {
                const btVector3 along = r.middle - face.middle;
                const btScalar height = face.normal.dot(along);
                if (height <= face.lift || (along - face.normal * height).length2() > face.reach2) continue;
                r.face = &face;
                if (!turned) {
                    turn =
                        r.top->getWorldTransform().getBasis().transposeTimes(r.bottom->getWorldTransform().getBasis());
                    turned = true;
                }
                r.on = Facing(*r.topfaces, turn * face.normal);
                if (r.on && Gap(r) && (!found || r.gap > best.gap)) {
                    best = r;
                    found = true;
                }
            }
        }
        if (!found || best.gap < -Deep) return false;
        Hold(best, out);
        return true;
    }

    // Whether the solid on top lies over the face with its middle, its face `on` lowest of it
    // there; sets how far apart the two are.
    static bool Gap(Resting& r) {
        const btTransform& tb = r.bottom->getWorldTransform();
        const btVector3& middle = r.middle;
        const btVector3& n = r.face->normal;
        if (!Over(r.bottomfaces->polyhedron, *r.face, middle)) return false;
        btScalar lowest = 0;
        if (!Lowest(r, &lowest)) return false;
        r.gap = lowest + n.dot(tb.inverseTimes(r.top->getWorldTransform()).getOrigin()) - r.topfaces->margin -
                r.face->offset;
        return true;
    }

    // Whether the top solid's face `on` is the lowest of it along the bottom face's normal
    // (within FaceSlack): a tipped cone's tip lies lower than its base, and its base does not
    // hold it. Sets how low its lowest corner lies along the normal, in its own space.
    static bool Lowest(const Resting& r, btScalar* least = nullptr) {
        const btVector3& n = r.face->normal;
        const btTransform into = r.bottom->getWorldTransform().inverseTimes(r.top->getWorldTransform());
        const btVector3 down = into.getBasis().transpose() * n;
        const btConvexPolyhedron& upper = r.topfaces->polyhedron;
        btScalar lowest = BT_LARGE_FLOAT, lowestface = BT_LARGE_FLOAT;
        for (int i = 0; i < upper.m_vertices.size(); ++i) lowest = btMin(lowest, down.dot(upper.m_vertices[i]));
        const btAlignedObjectArray<int>& corners = upper.m_faces[r.on->face].m_indices;
        for (int i = 0; i < corners.size(); ++i) lowestface = btMin(lowestface, down.dot(upper.m_vertices[corners[i]]));
        if (least) *least = lowest;
        return lowestface - lowest <= FaceSlack;
    }

    // How deep the pair's deepest point went in at the last step (0 when none did).
    btScalar Deepest() const {
        btScalar deepest = 0;
        for (int i = 0; i < manifold->getNumContacts(); ++i)
            deepest = btMin(deepest, manifold->getContactPoint(i).getDistance());
        return deepest;
    }

    // Whether the pair went deep enough at the last step for a middle to be looked for inside
    // the other: Shallow, or as deep as the thinner solid's middle lies in from its nearest face
    // (a coin 2 mm thick sunk 1 mm into a box has its middle inside, and Bullet's one point a
    // step rocks it on its rim and sinks it further).
    bool DeepEnough(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) const {
        const btScalar deepest = Deepest();
        if (deepest < -Shallow) return true;
        // (A pair resting on each other, a fraction of a millimetre in, looks no further.)
        if (deepest >= -ThinnestHalf) return false;
        for (const Faces* f : {FacesOf(a->getCollisionShape()), FacesOf(b->getCollisionShape())})
            for (const Faces::Flat& face : f->flat)
                if (deepest < -(face.offset - face.normal.dot(f->centre))) return true;
        return false;
    }

    // A solid whose middle has gone inside the other (a coin driven into a box floor) is pushed
    // back out of the face nearest its middle, by its face turned most squarely to it or its
    // lowest corner. Bullet's own contact there may push a thin solid along its own face and
    // hold it inside for good.
    bool Inside(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, btManifoldResult& out) {
        const Faces* fa = FacesOf(a->getCollisionShape());
        const Faces* fb = FacesOf(b->getCollisionShape());
        for (Resting r : {Resting{a, fa, nullptr, b, fb, nullptr, false, 0, Middle(a, fa, b)},
                          Resting{b, fb, nullptr, a, fa, nullptr, true, 0, Middle(b, fb, a)}}) {
            if (r.topfaces->flat.empty() || r.bottomfaces->flat.empty()) continue;
            const btVector3& middle = r.middle;
            // The face the middle is nearest, if it is inside them all.
            const btConvexPolyhedron& lower = r.bottomfaces->polyhedron;
            btScalar nearest = -BT_LARGE_FLOAT;
            int face = -1;
            for (int f = 0; f < lower.m_faces.size(); ++f) {
                const btScalar* plane = lower.m_faces[f].m_plane;
                btScalar beyond =
                    btVector3(plane[0], plane[1], plane[2]).dot(middle) + plane[3] - r.bottomfaces->margin;
                if (beyond >= 0) {
                    face = -1;
                    break;
                }
                if (beyond > nearest) nearest = beyond, face = f;
            }
            if (face < 0) continue;
            for (const Faces::Flat& f : r.bottomfaces->flat)
                if (f.face == face) r.face = &f;
            if (!r.face) continue;
            r.on = Facing(*r.topfaces, (r.top->getWorldTransform().getBasis().transpose() *
                                        r.bottom->getWorldTransform().getBasis()) *
                                           r.face->normal);
            if (r.on && Lowest(r)) {
                Hold(r, out);
                return true;
            }
        }
        return false;
    }

    // A barrel or a disc lying on its round side on a face of the other solid, its axis level
    // with the face (within about 10 degrees) and its middle over it: held by the ends of its
    // lowest line (the lowest points of its two rims) or, where the line runs past the face's
    // edge, of its part over the face, those within reach, pushed straight out of the face, as
    // a mesh's triangle holds it. Bullet's own contact there is one point a step, kept while the body's
    // material under it moves less than the pair's breaking distance (a few millimetres for a
    // coin): a disc standing on its rim and turning about the upright loses it at every step,
    // rocks from one edge of its rim to the other on one point at a time, sinks 8 mm into the
    // floor and spins on for good. False, for Bullet's own contact, when neither solid lies so.
    bool Side(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, btManifoldResult& out) {
        for (const bool swapped : {false, true}) {
            const btCollisionObjectWrapper* round = swapped ? b : a;
            const btCollisionObjectWrapper* other = swapped ? a : b;
            const btCollisionShape* shape = round->getCollisionShape();
            if (shape->getShapeType() != CYLINDER_SHAPE_PROXYTYPE) continue;
            const Faces* faces = FacesOf(other->getCollisionShape());
            if (faces->flat.empty()) continue;
            auto* cylinder = static_cast<const btCylinderShape*>(shape);
            const int axis = cylinder->getUpAxis();
            const btVector3 h = cylinder->getHalfExtentsWithMargin();
            const btScalar half = h[axis], radius = h[(axis + 1) % 3];
            const btTransform& tb = other->getWorldTransform();
            const btTransform into = tb.inverseTimes(round->getWorldTransform());
            const btVector3 along = into.getBasis().getColumn(axis);
            const btVector3& middle = into.getOrigin();
            const btConvexPolyhedron& lower = faces->polyhedron;
            for (const Faces::Flat& face : faces->flat) {
                const btVector3& n = face.normal;
                if (btFabs(n.dot(along)) > btScalar(0.17) || !Over(lower, face, middle)) continue;
                const btAlignedObjectArray<int>& rim = lower.m_faces[face.face].m_indices;
                // Down the round side, square to the axis: its lowest line.
                const btVector3 across = (n - along * n.dot(along)).normalized();
                btVector3 ends[2] = {middle + along * half - across * radius, middle - along * half - across * radius};
                // The part of it over the face: a barrel whose end hangs past the face's edge is
                // held up to the edge, so that it tips over it when loaded there.
                bool apart = false;
                for (int i = 0; i < rim.size() && !apart; ++i) {
                    const btVector3 inward = Inward(lower, rim, i, face);
                    const btVector3& at = lower.m_vertices[rim[i]];
                    const btScalar d0 = inward.dot(ends[0] - at), d1 = inward.dot(ends[1] - at);
                    apart = d0 < 0 && d1 < 0;
                    if (apart) break;
                    if (d0 < 0) ends[0] += (ends[1] - ends[0]) * (d0 / (d0 - d1));
                    if (d1 < 0) ends[1] += (ends[0] - ends[1]) * (d1 / (d1 - d0));
                }
                if (apart) continue;
                const btScalar reach = manifold->getContactBreakingThreshold();
                Point points[2];
                int count = 0;
                for (const btVector3& end : ends) {
                    const btScalar depth = n.dot(end) - face.offset;
                    if (depth < -Deep) return false;
                    if (depth < reach) points[count++] = {end, depth};
                }
                Turn(true);
                const btVector3 up = tb.getBasis() * n;
                for (int i = 0; i < count; ++i) {
                    // Bullet's point lies on the pair's second solid, its normal pointing from it to the first.
                    if (swapped)
                        out.addContactPoint(-up, tb * points[i].at, points[i].depth);
                    else
                        out.addContactPoint(up, tb * (points[i].at - n * points[i].depth), points[i].depth);
                }
                return true;
            }
        }
        return false;
    }

    // Whether a point (in the solid's space) lies over the face: outside its plane, within its
    // edges seen along its normal.
    static bool Over(const btConvexPolyhedron& solid, const Faces::Flat& face, const btVector3& p) {
        if (face.normal.dot(p) <= face.offset) return false;
        const btAlignedObjectArray<int>& rim = solid.m_faces[face.face].m_indices;
        for (int i = 0; i < rim.size(); ++i)
            if (Inward(solid, rim, i, face).dot(p - solid.m_vertices[rim[i]]) < 0) return false;
        return true;
    }

    // The direction into a face from its i-th edge, along the face, in its solid's space.
    static btVector3 Inward(const btConvexPolyhedron& solid, const btAlignedObjectArray<int>& rim, int i,
                            const Faces::Flat& face) {
        const btVector3& p = solid.m_vertices[rim[i]];
        btVector3 side = face.normal.cross(solid.m_vertices[rim[(i + 1) % rim.size()]] - p);
        return side.dot(face.middle - p) < 0 ? -side : side;
    }

    // Holds the two by the top face's corners clipped to the bottom face's edges, those that
    // are within reach of it, up to four.
    void Hold(const Resting& r, btManifoldResult& out) {
        const btTransform& tb = r.bottom->getWorldTransform();
        const btVector3& n = r.face->normal;
        const btConvexPolyhedron& lower = r.bottomfaces->polyhedron;
        const btAlignedObjectArray<int>& rim = lower.m_faces[r.face->face].m_indices;
        static Polygon polygon, spare;
        polygon.clear();
        const btTransform into = tb.inverseTimes(r.top->getWorldTransform());
        const btConvexPolyhedron& upper = r.topfaces->polyhedron;
        const btAlignedObjectArray<int>& corners = upper.m_faces[r.on->face].m_indices;
        for (int i = 0; i < corners.size(); ++i) polygon.push_back(into * upper.m_vertices[corners[i]]);
        for (int i = 0; i < rim.size() && !polygon.empty(); ++i)
            ClipTo(polygon, spare, lower.m_vertices[rim[i]], Inward(lower, rim, i, *r.face));
        Held& held = Work();
        held.resize(0);
        const btScalar reach = manifold->getContactBreakingThreshold();
        for (const btVector3& corner : polygon) {
            // On the top solid's surface, its margin out from its face.
            btVector3 surface = corner - n * r.topfaces->margin;
            btScalar depth = n.dot(surface) - r.face->offset;
            if (depth < reach) held.push_back({surface, depth});
        }
        Turn(true);
        const btVector3 up = tb.getBasis() * n;
        int chosen[4];
        const int count = Spread(held, into.getBasis() * (upper.m_vertices[corners[0]] - r.on->middle), n, chosen);
        for (int i = 0; i < count; ++i) {
            const Point& p = held[chosen[i]];
            // Bullet's point lies on the pair's second solid, its normal pointing from it to the first.
            if (r.swapped)
                out.addContactPoint(-up, tb * p.at, p.depth);
            else
                out.addContactPoint(up, tb * (p.at - n * p.depth), p.depth);
        }
    }

    // Changing from one kind of contact to the other: the points of the one are no guide to
    // the other.
    void Turn(bool toflat) {
        if (toflat == wasflat) return;
        if (own) manifold->clearManifold();
        wasflat = toflat;
    }

    btPersistentManifold* manifold;
    bool own = false;
    bool wasflat = false;
    btCollisionAlgorithm* bullets = nullptr;  // Bullet's own algorithm for the pair
};

// A solid lying by a face on a floor whose triangles under it are not in one plane (a rolling
// terrain, a ramp's foot): the face is held by the floor under it as a whole, not by each
// triangle on its own (which, one point each into a manifold of four, changes its points at
// every step and rocks a big crate on the waves for minutes). Every triangle facing up under
// the face is clipped to the face's outline; the corners of what is left are where the floor
// meets the face (its own points inside the outline, the face's corners over it, the crossings
// of their edges), and those it rests on under its middle (Under), with the deepest, up to
// four, push the face straight out along its own normal. The first triangle of the pass over
// the solid's triangles that lies within the face's reach does it for them all (the points are
// the same whichever it is) and clears the manifold of other points facing the same way; the
// others add nothing.
struct UnevenPass {
    // Whether the pass goes on at this triangle: the same pair, the solid and the floor where
    // they were, and not its first triangle again (a solid nearly still may stand exactly where
    // it stood at the last step).
    bool Covers(const btPersistentManifold* m, const btTransform& at, const btCollisionObjectWrapper* triangle) const {
        return manifold == m && solid == at && mesh == triangle->getWorldTransform() &&
               !(triangle->m_partId == part && triangle->m_index == index);
    }
    const btPersistentManifold* manifold = nullptr;
    int part = -1, index = -1;  // its first triangle
    btTransform solid, mesh;
    const Faces::Flat* face = nullptr;
    bool held = false;
    bool prism = false;  // the solid lies within the face's outline, seen along its normal
    Polygon outline;     // the face, in the world
    btVector3 up;        // out of the floor, into the face
};
UnevenPass uneven;

// How far under the plane a point of the floor may lie and still count as on it.
constexpr btScalar UnevenSlack = 0.005f;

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

// Finds the floor's points under the face for the pass and holds the face by them; false when
// the face has gone more than Deep into the floor (Bullet's then, as on a flat floor).
struct UnderFace : btTriangleCallback {
    UnderFace(const UnevenPass& pass, const btTransform& mesh, const btVector3& corner, btScalar reach)
        : pass(pass), mesh(mesh), corner(corner), reach(reach) {}
    void processTriangle(btVector3* local, int, int) override {
        const btVector3 t[3] = {mesh * local[0], mesh * local[1], mesh * local[2]};
        btVector3 normal = (t[1] - t[0]).cross(t[2] - t[0]);
        if (normal.length2() < SIMD_EPSILON) return;
        normal.normalize();
        if (btFabs(normal.dot(pass.up)) < TiltCosine) return;
        static Polygon under;
        UnderOutline(pass, t, under);
        Held& held = Work();
        for (const btVector3& p : under) {
            const btScalar depth = pass.up.dot(corner - p);
            if (depth < reach) held.push_back({p, depth});
        }
    }
    const UnevenPass& pass;
    const btTransform& mesh;
    const btVector3& corner;
    btScalar reach;
};

// A solid on one triangle of a polygon mesh. Bullet finds one point a step there (its closest
// point), and a body held up at one corner at a time tips, sinks into the floor and slides on it.
// A solid lying flat on the floor, with its middle above the triangle (over it, in front of it
// whichever way it is wound), rests on the corners of its lowest face, as a box on a box does:
// up to four points at once, pushed out along the triangle's normal, which hold it level at the
// surface, at rest and asleep; a barrel or a cone lying on its round side there rests on its
// lowest line (Side). A floor of many triangles is one plane under it: the triangle under its
// middle holds the face or the line, its flat neighbours add nothing. Anywhere else (tipping,
// across a fold or a step's edge, or gone deep in) the contact is Bullet's own.
class SolidOnTriangle : public btActivatingCollisionAlgorithm {
public:
    SolidOnTriangle(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* solid,
                    const btCollisionObjectWrapper* triangle, btCollisionAlgorithm* bullets)
        : btActivatingCollisionAlgorithm(ci, solid, triangle), manifold(ci.m_manifold), bullets(bullets) {}
    ~SolidOnTriangle() override {
        bullets->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(bullets);
    }

    void processCollision(const btCollisionObjectWrapper* solid, const btCollisionObjectWrapper* triangle,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        if (!manifold || !Flat(solid, triangle, *out)) bullets->processCollision(solid, triangle, info, out);
    }
    btScalar calculateTimeOfImpact(btCollisionObject* a, btCollisionObject* b, const btDispatcherInfo& info,
                                   btManifoldResult* out) override {
        return bullets->calculateTimeOfImpact(a, b, info, out);
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override { bullets->getAllContactManifolds(manifolds); }

private:
    // Holds the solid by the corners of its lowest face when it lies flat over the triangle's
    // floor; false, for Bullet's own contact, when it does not.
    bool Flat(const btCollisionObjectWrapper* solid, const btCollisionObjectWrapper* triangle, btManifoldResult& out) {
        const Faces* faces = FacesOf(solid->getCollisionShape());
        if (faces->flat.empty()) return false;
        auto* shape = static_cast<const btTriangleShape*>(triangle->getCollisionShape());
        const btTransform& at = triangle->getWorldTransform();
        btVector3 t[3] = {at * shape->m_vertices1[0], at * shape->m_vertices1[1], at * shape->m_vertices1[2]};
        const btVector3 wound = (t[1] - t[0]).cross(t[2] - t[0]);
        if (wound.length2() < SIMD_EPSILON) return false;
        btVector3 normal = wound.normalized();
        // The solid's own middle, not its body's: a part of a body of several (a decomposition,
        // a shape of several hulls) lies over triangles its body's middle may be far from, and
        // only the triangles under the part are looked at for it.
        btVector3 low, high;
        solid->getCollisionShape()->getAabb(solid->getWorldTransform(), low, high);
        const btVector3 centre = (low + high) * btScalar(0.5);
        btScalar above = (centre - t[0]).dot(normal);
        const bool behind = above < 0;
        if (behind) {
            normal = -normal;
            above = -above;
        }
        // The lowest of a pile, pressed into the floor by those above it, can have its middle
        // pass the plane: it is still pushed back out the side the mesh last held it on.
        // Only past the plane it was held by: a ceiling or a shelf's underside it meets from
        // below is another plane, though its normal be the floor's turned round; and a wall
        // square to the floor is not the floor, though the floor's kept normal, rounded, lean
        // a hair its way (a disc tipping over a table's edge, its middle a hair below the top
        // and past the side, was taken for past the side and pushed into the table).
        btVector3 was;
        btScalar offset = 0;
        const bool near = above < Crossing;
        const bool crossed = near && Remembered(solid->getCollisionObject(), was, offset) &&
                             was.dot(normal) < -TiltCosine && btFabs(was.dot(centre) - offset + above) < PlaneSlack;
        if (crossed) {
            normal = -normal;
            above = -above;
        } else if (above <= 0) {
            return false;
        }
        const btTriangleInfo* edges = EdgesOf(triangle);
        Lies where = Where(t, wound, centre - normal * above, edges);
        // A middle just past the plane of the face a mesh held it by last (the top of a closed
        // mesh: a table or a board made as a box's surface) has gone into the mesh across that
        // face. A triangle it lies behind there (against the normal its corners' order gives),
        // folded from that face, does not hold it from behind: a disc tipping over a table's
        // edge, its middle a hair below the top and inside the side, was held by the side from
        // inside and drawn into the table. Nor is another plane taken for the one it was held
        // by while it is past that one: a disc landing hard on a thin board, held by the board's
        // bottom from inside, would be pushed on down. The plane is noted at the triangle under
        // the middle, near it, on the side the middle is pushed out to.
        if ((behind && !crossed) || (near && where == Lies::Inside)) {
            const bool kept = Remembered(solid->getCollisionObject(), was, offset);
            const btScalar past = kept ? was.dot(centre) - offset : 0;
            const bool gone = past < 0 && past > -Crossing;
            if (behind && !crossed && gone && btFabs(was.dot(normal)) < TiltCosine) return false;
            if (near && where == Lies::Inside && !gone)
                Remember(solid->getCollisionObject(), normal, centre - normal * above);
        }
        // Over a floor that folds gently under the face (the middle lies beyond an edge where
        // the floor folds by less than 45 degrees), the floor holds it as a whole, and once it
        // does, for the rest of the pass over its triangles; at a steeper fold (a step's or a
        // wall's edge) as before.
        const btTransform& placed = solid->getWorldTransform();
        const bool covered = uneven.manifold == manifold && uneven.Covers(manifold, placed, triangle);
        if (where == Lies::Elsewhere && !covered && !Gently(t, wound, centre - normal * above, edges)) return false;
        // Its face turned most squarely down, if it is within TiltCosine of the triangle and
        // nothing else of it lies lower.
        const btVector3 down = placed.getBasis().transpose() * normal;
        const Faces::Flat* lowest = Facing(*faces, down);
        if (!lowest) return where != Lies::Elsewhere && Side(solid, t, wound, normal, edges, where, out);
        const btConvexPolyhedron& solidfaces = faces->polyhedron;
        const btAlignedObjectArray<int>& corners = solidfaces.m_faces[lowest->face].m_indices;
        btScalar least = BT_LARGE_FLOAT, leastface = BT_LARGE_FLOAT;
        for (int i = 0; i < solidfaces.m_vertices.size(); ++i) least = btMin(least, down.dot(solidfaces.m_vertices[i]));
        for (int i = 0; i < corners.size(); ++i)
            leastface = btMin(leastface, down.dot(solidfaces.m_vertices[corners[i]]));
        if (leastface - least > FaceSlack) return false;
        if (covered || where == Lies::Elsewhere) return OnUneven(solid, triangle, *faces, *lowest, t, out);
        // (One whose middle has just passed the plane is pushed back out by its face, even
        // where the face reaches past a fold: Bullet's contact there can push it on in.)
        if (!crossed && edges && -lowest->normal.dot(down) < LyingCosine &&
            PastFold(t, wound, edges, solidfaces, corners, placed))
            return false;
        Held& held = Work();
        held.resize(0);
        const btScalar reach = manifold->getContactBreakingThreshold();
        btScalar deepest = 0;
        for (int i = 0; i < corners.size(); ++i) {
            btVector3 v = placed * solidfaces.m_vertices[corners[i]];
            btScalar depth = (v - t[0]).dot(normal) - faces->margin;
            deepest = btMin(deepest, depth);
            if (depth < reach) held.push_back({v - normal * (depth + faces->margin), depth});
        }
        // (A triangle flat with a neighbour on a gently folding floor may lie far from the face.)
        if (deepest < -Deep)
            return where == Lies::OnTheFlat && edges && OnUneven(solid, triangle, *faces, *lowest, t, out);
        // The triangle under the centre holds the face for all of the flat floor around it.
        if (where == Lies::OnTheFlat) return true;
        out.setPersistentManifold(manifold);
        int chosen[4];
        const btVector3 along = placed.getBasis() * (solidfaces.m_vertices[corners[0]] - lowest->middle);
        for (int i = 0, n = Spread(held, along, normal, chosen); i < n; ++i)
            out.addContactPoint(normal, held[chosen[i]].at, held[chosen[i]].depth);
        return true;
    }

    // A barrel or a cone lying on its round side over the flat floor (its middle over the
    // triangle or a flat neighbour), held by the lowest points of its two rims (a cone's by its
    // tip and the lowest point of its base's rim), those within reach, pushed straight out
    // along the triangle's normal. Bullet's own contact there comes from the closest points of
    // the round side and the triangle, which on a large triangle now and then come out facing
    // along the barrel's axis, sideways, or down through the floor: a barrel held at one end
    // only tips, rocks on one point a step and sinks through, spinning. False, for Bullet's own
    // contact, when a point lies beyond an edge where the floor does not go on flat.
    bool Side(const btCollisionObjectWrapper* solid, const btVector3 (&t)[3], const btVector3& wound,
              const btVector3& normal, const btTriangleInfo* edges, Lies where, btManifoldResult& out) {
        const btCollisionShape* shape = solid->getCollisionShape();
        const bool cone = shape->getShapeType() == CONE_SHAPE_PROXYTYPE;
        if (!cone && shape->getShapeType() != CYLINDER_SHAPE_PROXYTYPE) return false;
        int axis = 0;
        btScalar radius = 0, half = 0, margin = 0;
        if (cone) {
            auto* c = static_cast<const btConeShape*>(shape);
            axis = c->getConeUpIndex();
            radius = c->getRadius();
            half = c->getHeight() / 2;
            margin = c->getMargin();
        } else {
            auto* c = static_cast<const btCylinderShape*>(shape);
            axis = c->getUpAxis();
            const btVector3 h = c->getHalfExtentsWithMargin();
            half = h[axis];
            radius = h[(axis + 1) % 3];
        }
        const btTransform& placed = solid->getWorldTransform();
        const btVector3 along = placed.getBasis().getColumn(axis);
        // Down the round side, square to the axis: its lowest line.
        btVector3 across = normal - along * normal.dot(along);
        if (across.length2() < btScalar(0.5)) return false;
        across.normalize();
        const btVector3& middle = placed.getOrigin();
        const btVector3 ends[2] = {cone ? middle + along * half : middle + along * half - across * radius,
                                   middle - along * half - across * radius};
        const btScalar reach = manifold->getContactBreakingThreshold();
        Point points[2];
        int count = 0;
        for (const btVector3& end : ends) {
            const btScalar depth = (end - t[0]).dot(normal) - margin;
            const btVector3 on = end - normal * (depth + margin);
            if (Where(t, wound, on, edges) == Lies::Elsewhere) return false;
            if (depth < reach) points[count++] = {on, depth};
        }
        // The triangle under the middle holds it for all of the flat floor around it.
        if (where == Lies::OnTheFlat) return true;
        if (count == 2 && points[1].depth < points[0].depth) std::swap(points[0], points[1]);
        // The floor's other points of the pair (Bullet's, found at earlier steps) go.
        const bool solidfirst = manifold->getBody0() == solid->getCollisionObject();
        const btScalar near2 = reach * reach;
        for (int m = manifold->getNumContacts() - 1; m >= 0; --m) {
            const btManifoldPoint& point = manifold->getContactPoint(m);
            const btVector3& on = solidfirst ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
            if (btFabs((on - t[0]).dot(normal)) > reach) continue;
            bool mine = false;
            for (int i = 0; i < count && !mine; ++i) mine = (points[i].at - on).length2() < near2;
            if (!mine) manifold->removeContactPoint(m);
        }
        out.setPersistentManifold(manifold);
        for (int i = 0; i < count; ++i) out.addContactPoint(normal, points[i].at, points[i].depth);
        return true;
    }

    // The plane a mesh last held a solid by while its middle lay within Crossing of it, kept in
    // the solid's collision object: its normal in the third user index (-1 when none; each
    // component to within 0.002), its offset along that normal, through the point under the
    // solid's middle, in the second (a float's bits); so the lowest of a pile, pressed until
    // its middle passes the plane, is still pushed out the side it came from.
    static void Remember(const btCollisionObject* solid, const btVector3& normal, const btVector3& on) {
        int packed = 0;
        for (int i = 0; i < 3; ++i)
            packed |= int((btClamped(normal[i], btScalar(-1), btScalar(1)) + 1) * 511.5f) << (10 * i);
        auto* object = const_cast<btCollisionObject*>(solid);
        object->setUserIndex3(packed);
        btVector3 kept;
        btScalar offset = 0;
        Remembered(solid, kept, offset);
        offset = kept.dot(on);
        int bits = 0;
        std::memcpy(&bits, &offset, sizeof bits);
        object->setUserIndex2(bits);
    }
    static bool Remembered(const btCollisionObject* solid, btVector3& normal, btScalar& offset) {
        const int packed = solid->getUserIndex3();
        if (packed < 0) return false;
        for (int i = 0; i < 3; ++i) normal[i] = ((packed >> (10 * i)) & 1023) / 511.5f - 1;
        const int bits = solid->getUserIndex2();
        std::memcpy(&offset, &bits, sizeof offset);
        return true;
    }

    // The face held by the floor under it as a whole (UnevenPass), at the pass's first
    // triangle; false, for Bullet's own contact with this triangle, when it is not.
    bool OnUneven(const btCollisionObjectWrapper* solid, const btCollisionObjectWrapper* triangle, const Faces& faces,
                  const Faces::Flat& face, const btVector3 (&t)[3], btManifoldResult& out) {
        UnevenPass& pass = uneven;
        const btTransform& placed = solid->getWorldTransform();
        const btTransform& mesh = triangle->getWorldTransform();
        if (pass.Covers(manifold, placed, triangle)) {
            // A triangle that turns another face of the solid to itself (its plane passes over
            // the solid's middle) is part of the floor the pass holds when it faces up as the
            // floor does; a wall's is not.
            if (!pass.held) return false;
            if (pass.face != &face && btFabs((t[1] - t[0]).cross(t[2] - t[0]).normalized().dot(pass.up)) < TiltCosine)
                return false;
            if (pass.prism) return true;
            // A solid reaching out past its face meets what lies beyond the outline by
            // Bullet's own contact.
            static Polygon under;
            UnderOutline(pass, t, under);
            return !under.empty();
        }
        const btCollisionObjectWrapper* parent = triangle->m_parent;
        if (!parent || !parent->getCollisionShape()->isConcave()) return false;
        pass.manifold = manifold;
        pass.part = triangle->m_partId;
        pass.index = triangle->m_index;
        pass.solid = placed;
        pass.mesh = mesh;
        pass.face = &face;
        pass.held = false;
        const btVector3 outward = placed.getBasis() * face.normal;
        pass.up = -outward;
        const btConvexPolyhedron& solidfaces = faces.polyhedron;
        const btAlignedObjectArray<int>& corners = solidfaces.m_faces[face.face].m_indices;
        pass.outline.clear();
        btVector3 low(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), high = -low;
        for (int i = 0; i < corners.size(); ++i) {
            pass.outline.push_back(placed * solidfaces.m_vertices[corners[i]] + outward * faces.margin);
            low.setMin(pass.outline.back());
            high.setMax(pass.outline.back());
        }
        // Whether every corner of the solid lies within the outline, seen along the face's normal.
        pass.prism = true;
        for (int v = 0; v < solidfaces.m_vertices.size() && pass.prism; ++v) {
            const btVector3 p = placed * solidfaces.m_vertices[v];
            for (int i = 0; i < corners.size(); ++i) {
                const btVector3& a = pass.outline[i];
                const btVector3& b = pass.outline[(i + 1) % corners.size()];
                btVector3 inward = pass.up.cross(b - a);
                if (inward.dot(pass.outline[(i + 2) % corners.size()] - a) < 0) inward = -inward;
                if (inward.dot(p - a) < -FaceSlack * inward.length()) pass.prism = false;
            }
        }
        // A triangle out of the face's reach does not start the pass (one whose plane passes
        // over the solid's middle turns its top face down to it): one beside the outline, or
        // under it out of reach, touches nothing of a solid within the outline; one the face
        // has gone deep into is Bullet's.
        const btScalar reach = manifold->getContactBreakingThreshold();
        static Polygon mine;
        UnderOutline(pass, t, mine);
        bool near = false, deep = false;
        for (const btVector3& p : mine) {
            const btScalar depth = pass.up.dot(pass.outline[0] - p);
            near = near || (depth < reach && depth > -Deep);
            deep = deep || depth <= -Deep;
        }
        if (!near) {
            pass.manifold = nullptr;
            return pass.prism && !deep;
        }
        // The floor's triangles within reach of the face, or as deep in as the face may be.
        const btScalar around = btMax(reach, Deep);
        low -= btVector3(around, around, around);
        high += btVector3(around, around, around);
        btVector3 locallow, localhigh;
        btTransformAabb(low, high, 0, mesh.inverse(), locallow, localhigh);
        Held& held = Work();
        held.resize(0);
        UnderFace under(pass, mesh, pass.outline[0], reach);
        static_cast<const btConcaveShape*>(parent->getCollisionShape())
            ->processAllTriangles(&under, locallow, localhigh);
        btScalar deepest = BT_LARGE_FLOAT;
        for (int i = 0; i < held.size(); ++i) deepest = btMin(deepest, held[i].depth);
        if (held.size() > 0 && deepest < -Deep) return false;
        pass.held = true;
        // The manifold keeps only what it is given now.
        int chosen[4];
        const int count = Under(held, pass.up, placed.getOrigin(), chosen);
        const bool solidfirst = manifold->getBody0() == solid->getCollisionObject();
        const btScalar near2 = reach * reach;
        for (int m = manifold->getNumContacts() - 1; m >= 0; --m) {
            const btManifoldPoint& point = manifold->getContactPoint(m);
            // (A point of a steeper triangle, a wall's, stays.)
            const btVector3 normal = solidfirst ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
            if (normal.dot(pass.up) < TiltCosine) continue;
            const btVector3& on = solidfirst ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
            bool mine = false;
            for (int i = 0; i < count && !mine; ++i) mine = (held[chosen[i]].at - on).length2() < near2;
            if (!mine) manifold->removeContactPoint(m);
        }
        out.setPersistentManifold(manifold);
        for (int i = 0; i < count; ++i) out.addContactPoint(pass.up, held[chosen[i]].at, held[chosen[i]].depth);
        return true;
    }

    btPersistentManifold* manifold;
    btCollisionAlgorithm* bullets;  // Bullet's own algorithm for the pair
};

// One for every dispatcher: Bullet's own algorithm comes from the configuration of the
// dispatcher asking (each World has its own, gone with it).
struct SolidOnTriangleCreate : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* solid,
                                                   const btCollisionObjectWrapper* triangle) override {
        btCollisionConfiguration* configuration =
            static_cast<btCollisionDispatcher*>(ci.m_dispatcher1)->getCollisionConfiguration();
        btCollisionAlgorithm* bullets =
            configuration
                ->getCollisionAlgorithmCreateFunc(solid->getCollisionShape()->getShapeType(), TRIANGLE_SHAPE_PROXYTYPE)
                ->CreateCollisionAlgorithm(ci, solid, triangle);
        // A triangle's algorithm lasts the step it is made for: a solid that cannot lie on it
        // as it is turned now (a round rock, a crate on its edge) meets it by Bullet's alone; a
        // barrel or a cone may lie on it by its round side too.
        auto* shape = static_cast<const btTriangleShape*>(triangle->getCollisionShape());
        const btVector3 wound =
            triangle->getWorldTransform().getBasis() *
            (shape->m_vertices1[1] - shape->m_vertices1[0]).cross(shape->m_vertices1[2] - shape->m_vertices1[0]);
        const int type = solid->getCollisionShape()->getShapeType();
        const bool round = type == CYLINDER_SHAPE_PROXYTYPE || type == CONE_SHAPE_PROXYTYPE;
        if (!ci.m_manifold || wound.length2() < SIMD_EPSILON ||
            (!round && !MayLieAlong(*FacesOf(solid->getCollisionShape()), solid->getWorldTransform().getBasis(),
                                    wound.normalized())))
            return bullets;
        void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(SolidOnTriangle));
        return new (memory) SolidOnTriangle(ci, solid, triangle, bullets);
    }
};

struct SolidOnSolidCreate : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* a,
                                                   const btCollisionObjectWrapper* b) override {
        void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(SolidOnSolid));
        return new (memory) SolidOnSolid(ci, a, b);
    }
};

// A compound (a shape with an offset, a body's shape moved to its centre of mass) against
// another shape. Bullet's algorithm drops a part's contacts in the first step the part's box
// and the other's are apart, however little: a body lying still on a static box is held at a
// distance of 0, creeps up by a rounding step or two, and when its box comes a nanometre off
// the floor's it loses its contacts for a step, falls freely through that step (a third of a
// metre a second under a gravity of 20) and is pushed back out over the next ten, awake again.
// A part whose box lies within Slack of the other's keeps its algorithm and its contacts,
// which are refreshed as Bullet's own are and kept while they are within the breaking distance.
class CompoundWithSlack : public btCompoundCollisionAlgorithm {
public:
    CompoundWithSlack(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                      const btCollisionObjectWrapper* b, bool swapped)
        : btCompoundCollisionAlgorithm(ci, a, b, swapped) {}

    // Bullet's steps for a compound without a tree of its parts' boxes (each with an offset or a
    // centre of mass has one part), each part's box and the other's taken once: the parts'
    // manifolds refreshed, the parts whose boxes meet the other's met, the algorithms of the
    // parts apart by more than Slack dropped. A part's algorithm that is itself a compound's
    // (a part that is a compound, or the other body's) refreshes its own manifolds when met.
    void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        const btCollisionObjectWrapper* self = m_isSwapped ? b : a;
        const btCollisionObjectWrapper* other = m_isSwapped ? a : b;
        const auto* compound = static_cast<const btCompoundShape*>(self->getCollisionShape());
        if (compound->getDynamicAabbTree() || out->m_closestPointDistanceThreshold > 0) {
            AroundBullets(self, other, compound, a, b, info, out);
            return;
        }
        if (compound->getUpdateRevision() != m_compoundShapeRevision) {
            removeChildAlgorithms();
            preallocateChildAlgorithms(a, b);
            m_compoundShapeRevision = compound->getUpdateRevision();
        }
        const int count = m_childCollisionAlgorithms.size();
        if (!count) return;
        btVector3 otherlow, otherhigh;
        other->getCollisionShape()->getAabb(other->getWorldTransform(), otherlow, otherhigh);
        const btVector3 slack(Slack, Slack, Slack);
        parts.resize(count);
        for (int i = 0; i < count; ++i) {
            Part& part = parts[i];
            part.transform = self->getWorldTransform() * compound->getChildTransform(i);
            btVector3 low, high;
            compound->getChildShape(i)->getAabb(part.transform, low, high);
            part.meets = TestAabbAgainstAabb2(low, high, otherlow, otherhigh);
            part.near = part.meets || TestAabbAgainstAabb2(low - slack, high + slack, otherlow, otherhigh);
        }
        const bool othercompound = other->getCollisionShape()->isCompound();
        for (int i = 0; i < count; ++i) {
            btCollisionAlgorithm* algorithm = m_childCollisionAlgorithms[i];
            if (!algorithm || !parts[i].near) continue;
            if (parts[i].meets && (othercompound || compound->getChildShape(i)->isCompound())) continue;
            Refresh(algorithm, out);
        }
        for (int i = 0; i < count; ++i)
            if (parts[i].meets) Meet(self, other, compound, i, info, out);
        for (int i = 0; i < count; ++i) {
            if (!m_childCollisionAlgorithms[i] || parts[i].near) continue;
            m_childCollisionAlgorithms[i]->~btCollisionAlgorithm();
            m_dispatcher->freeCollisionAlgorithm(m_childCollisionAlgorithms[i]);
            m_childCollisionAlgorithms[i] = nullptr;
        }
    }

private:
    static constexpr btScalar Slack = 0.001f;
    struct Part {
        btTransform transform;
        bool meets, near;
    };
    struct Kept {
        int index;
        btCollisionAlgorithm* algorithm;
    };

    void Refresh(btCollisionAlgorithm* algorithm, btManifoldResult* out) {
        manifolds.resize(0);
        algorithm->getAllContactManifolds(manifolds);
        for (int m = 0; m < manifolds.size(); ++m) {
            if (!manifolds[m]->getNumContacts()) continue;
            out->setPersistentManifold(manifolds[m]);
            out->refreshContactPoints();
            out->setPersistentManifold(nullptr);
        }
    }

    // The part i against the other body, as Bullet meets it: its algorithm made when it has
    // none, and the result told which part of the compound the contacts are on.
    void Meet(const btCollisionObjectWrapper* self, const btCollisionObjectWrapper* other,
              const btCompoundShape* compound, int i, const btDispatcherInfo& info, btManifoldResult* out) {
        btTransform pre = compound->getChildTransform(i);
        if (self->m_preTransform) pre = pre * *self->m_preTransform;
        btCollisionObjectWrapper wrap(self, compound->getChildShape(i), self->getCollisionObject(), parts[i].transform,
                                      pre, -1, i);
        if (!m_childCollisionAlgorithms[i])
            m_childCollisionAlgorithms[i] =
                m_dispatcher->findAlgorithm(&wrap, other, m_sharedManifold, BT_CONTACT_POINT_ALGORITHMS);
        const bool first = out->getBody0Internal() == self->getCollisionObject();
        const btCollisionObjectWrapper* was = first ? out->getBody0Wrap() : out->getBody1Wrap();
        if (first) {
            out->setBody0Wrap(&wrap);
            out->setShapeIdentifiersA(-1, i);
        } else {
            out->setBody1Wrap(&wrap);
            out->setShapeIdentifiersB(-1, i);
        }
        m_childCollisionAlgorithms[i]->processCollision(&wrap, other, info, out);
        if (first)
            out->setBody0Wrap(was);
        else
            out->setBody1Wrap(was);
    }

    // A compound with a tree of its parts' boxes, or a closest-points query: Bullet's own
    // algorithm, with the parts within Slack taken out of its reach for the step and refreshed.
    void AroundBullets(const btCollisionObjectWrapper* self, const btCollisionObjectWrapper* other,
                       const btCompoundShape* compound, const btCollisionObjectWrapper* a,
                       const btCollisionObjectWrapper* b, const btDispatcherInfo& info, btManifoldResult* out) {
        kept.clear();
        if (compound->getUpdateRevision() == m_compoundShapeRevision) {
            btVector3 otherlow, otherhigh;
            bool otherbox = false;
            for (int i = 0; i < m_childCollisionAlgorithms.size(); ++i) {
                if (!m_childCollisionAlgorithms[i]) continue;
                if (!otherbox) other->getCollisionShape()->getAabb(other->getWorldTransform(), otherlow, otherhigh);
                otherbox = true;
                btVector3 low, high;
                compound->getChildShape(i)->getAabb(self->getWorldTransform() * compound->getChildTransform(i), low,
                                                    high);
                if (TestAabbAgainstAabb2(low, high, otherlow, otherhigh)) continue;
                const btVector3 slack(Slack, Slack, Slack);
                if (!TestAabbAgainstAabb2(low - slack, high + slack, otherlow, otherhigh)) continue;
                // Apart by less than Slack: out of Bullet's reach for this step.
                kept.push_back({i, m_childCollisionAlgorithms[i]});
                m_childCollisionAlgorithms[i] = nullptr;
            }
        }
        btCompoundCollisionAlgorithm::processCollision(a, b, info, out);
        for (const Kept& k : kept) {
            if (m_childCollisionAlgorithms[k.index]) {
                // Bullet made the part anew (it cannot while their boxes are apart).
                k.algorithm->~btCollisionAlgorithm();
                m_dispatcher->freeCollisionAlgorithm(k.algorithm);
                continue;
            }
            m_childCollisionAlgorithms[k.index] = k.algorithm;
            Refresh(k.algorithm, out);
        }
    }

    std::vector<Part> parts;
    std::vector<Kept> kept;
    btManifoldArray manifolds;
};

template <bool Swapped>
struct CompoundWithSlackCreate : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* a,
                                                   const btCollisionObjectWrapper* b) override {
        void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CompoundWithSlack));
        return new (memory) CompoundWithSlack(ci, a, b, Swapped);
    }
};

}  // namespace

int SolidsOnMeshesAlgorithmSize() {
    return static_cast<int>(std::max({sizeof(SolidOnTriangle), sizeof(SolidOnSolid), sizeof(CompoundWithSlack)}));
}

void HoldSolidsOnMeshes(btCollisionDispatcher* dispatcher) {
    static CompoundWithSlackCreate<false> compound;
    static CompoundWithSlackCreate<true> swappedcompound;
    for (int other = 0; other < MAX_BROADPHASE_COLLISION_TYPES; ++other) {
        dispatcher->registerCollisionCreateFunc(COMPOUND_SHAPE_PROXYTYPE, other, &compound);
        if (other != COMPOUND_SHAPE_PROXYTYPE)
            dispatcher->registerCollisionCreateFunc(other, COMPOUND_SHAPE_PROXYTYPE, &swappedcompound);
    }
    static SolidOnTriangleCreate ontriangle;
    static SolidOnSolidCreate onsolid;
    const int solids[] = {BOX_SHAPE_PROXYTYPE, CONVEX_HULL_SHAPE_PROXYTYPE, CYLINDER_SHAPE_PROXYTYPE,
                          CONE_SHAPE_PROXYTYPE};
    for (int a : solids) {
        dispatcher->registerCollisionCreateFunc(a, TRIANGLE_SHAPE_PROXYTYPE, &ontriangle);
        for (int b : solids)
            if (a != BOX_SHAPE_PROXYTYPE || b != BOX_SHAPE_PROXYTYPE)
                dispatcher->registerCollisionCreateFunc(a, b, &onsolid);
    }
}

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
