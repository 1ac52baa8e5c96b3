// The Bullet side of a shape (BulletShape, completing core/Shape.h): one collision per part
// (primitives with an offset sit in a one-child compound), hulls, decompositions and polygon
// meshes, picks, and the polygons and surfaces a shape gives back. One process-wide query world
// (QueryWorld) serves trigger tests and the characters' pair tests.
//
// A polygon mesh notes where its triangles meet (Bullet's triangle info map), made once a mesh
// by BuildMeshEdges when a body's mass is applied with it, never for a mesh only picked; bodies
// over a mesh carry CF_CUSTOM_MATERIAL_CALLBACK, and the driver's contact-added callback
// (SmoothMeshEdgeContact) turns a contact on a shared edge to the triangle's own normal, so bodies
// cross the edges instead of catching on them. The solids' holding on a mesh reads the same notes
// (physics/SolidOnTriangle.cpp).
#include "physics/BulletShape.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <LinearMath/btConvexHullComputer.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-copy"
#include <hacdHACD.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Debug.h"
#include "core/PhysicsDriver.h"
#include "core/System.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "physics/BulletInternal.h"
#include "physics/ShapeSurfaces.h"
#include "scene/PickInfo.h"

namespace Corvantis {

namespace {

// Bullet adds this margin outside a hull's points when it collides; UpdateAABB leaves it out of
// the bounds.
constexpr btScalar HullMargin = 0.01f;

// Sizes are full extents, while Bullet takes halves and radii. Cylinders and cones are made along
// Bullet's X axis, with s.x as the diameter and s.y as the height: a size of (2, 5, 2) gives a
// cylinder with half extents (2.5, 1, 1). Their s.z is not read, and a sphere reads s.x alone.
btCollisionShape* MakePrimitiveShape(int kind, const Vec3& s) {
    switch (kind) {
    case Shape::BoxKind:
        return new btBoxShape(btVector3(s.x * 0.5f, s.y * 0.5f, s.z * 0.5f));
    case Shape::CylinderKind:
        return new btCylinderShapeX(btVector3(s.y * 0.5f, s.x * 0.5f, s.x * 0.5f));
    case Shape::ConeKind:
        return new btConeShapeX(s.x * 0.5f, s.y);
    case Shape::SphereKind:
        return new btSphereShape(s.x * 0.5f);
    default:
        return new btEmptyShape();
    }
}

// The origin is compared with a tolerance but the rotation exactly. A rotation off by rounding
// just costs a compound around the primitive, with the same placement.
bool IsIdentity(const btTransform& t) {
    return t.getOrigin().fuzzyZero() && t.getBasis() == btMatrix3x3::getIdentity();
}

// A primitive placed by its offset: bare at the identity, else the one child of a compound.
BulletCollision* MakePlacedPrimitive(int kind, const Vec3& size, const Mat4& offset) {
    auto* c = new BulletCollision;
    // The record owns the primitive even when a compound holds it, because a Bullet compound does
    // not delete its children.
    btCollisionShape* primitive = c->Own(MakePrimitiveShape(kind, size));
    btTransform t = ToBullet(offset);
    // A cylinder or cone without a rotation of its own still takes the compound path, because
    // PrimitiveOffset adds a quarter turn for those kinds.
    if (IsIdentity(t)) {
        c->shape = primitive;
    } else {
        // The false leaves out the compound's bounding tree, which a single child has no use for.
        auto* compound = c->Own(new btCompoundShape(false, 1));
        compound->addChildShape(t, primitive);
        c->shape = compound;
    }
    return c;
}

// A hull with volume: the convex hull of the points is tested first, since Bullet accepts
// flat hulls that collide badly.
bool AllFinite(const float* values, size_t count) {
    // The count is in floats, not points, so callers pass three times their point count. An
    // infinity is refused as well as a NaN.
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// Returns null when the points enclose no volume; otherwise the caller owns the hull and passes it
// to a record's Own.
btConvexHullShape* MakeHull(const float* points, int count) {
    if (count < 4 || !AllFinite(points, 3 * static_cast<size_t>(count))) return nullptr;
    btConvexHullComputer computer;
    computer.compute(points, 3 * sizeof(float), count, 0, 0);
    // A tetrahedron, with 4 vertices and 4 faces, is the smallest solid, so anything below either
    // count is flat, a line or a point.
    if (computer.vertices.size() < 4 || computer.faces.size() < 4) return nullptr;
    auto* hull = new btConvexHullShape();
    // Just the computed corners are added, so interior and repeated points drop out. The false
    // puts off the bounds update at each point, which makes the recalcLocalAabb call below
    // necessary.
    for (int i = 0; i < computer.vertices.size(); ++i) hull->addPoint(computer.vertices[i], false);
    hull->recalcLocalAabb();
    hull->setMargin(HullMargin);
    return hull;
}

}  // namespace

// Flattens nested compounds into convex pieces, multiplying the transforms on the way down so that
// each piece is placed in the space of the first call. Shapes that are neither compound nor
// convex, such as triangle meshes, add nothing, so callers that need those handle them apart.
void CollectConvexLeaves(const btCollisionShape* shape, const btTransform& transform, std::vector<ConvexLeaf>& out) {
    if (!shape) return;
    if (shape->isCompound()) {
        auto* compound = static_cast<const btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
            CollectConvexLeaves(compound->getChildShape(i), transform * compound->getChildTransform(i), out);
    } else if (shape->isConvex()) {
        out.push_back({static_cast<const btConvexShape*>(shape), transform});
    }
}

// The four objects are made on the first call, in the order they depend on each other, and are not
// deleted, so the world stays usable while other statics are destroyed at exit. Callers share it,
// so an object added to it stays there until it is removed.
btCollisionWorld* QueryWorld() {
    static btDefaultCollisionConfiguration* configuration = new btDefaultCollisionConfiguration();
    static btCollisionDispatcher* dispatcher = new btCollisionDispatcher(configuration);
    static btDbvtBroadphase* broadphase = new btDbvtBroadphase();
    static btCollisionWorld* world = new btCollisionWorld(dispatcher, broadphase, configuration);
    return world;
}

BulletShape::BulletShape(PhysicsDriver* owner) { driver = owner; }

// Records go before the source is released: a shared copy's records point at the source's Bullet
// shapes, and the release may end the source's life.
BulletShape::~BulletShape() {
    DeleteCollisions();
    ReleaseSurfaces();
    if (source) source->Release();
    if (!path.empty()) System::Print("Deleting shape \"" + LogPath() + "\"");
}

void BulletShape::DeleteCollisions() {
    for (BulletCollision* c : collisions) delete c;
    collisions.clear();
}

// The Add methods append, so old collisions have to be cleared before a shape is filled afresh.
// Position, rotation, size and bounds keep their old values here.
void BulletShape::Reset() {
    DeleteCollisions();
    kind = NoKind;
    trianglecount = 0;
    ReleaseSurfaces();
    if (source) source->Release();
    source = nullptr;
}

// The copy's collision records own nothing: Bullet's shapes stay the source's, which the
// copy keeps alive. No body or query changes a collision shape in place (a scaled body
// builds its own), so sharing them shares no change.
Shape* BulletShape::Share() {
    auto* copy = new BulletShape(nullptr);
    copy->driver = driver;
    copy->kind = kind;
    copy->position = position;
    copy->rotation = rotation;
    copy->size = size;
    copy->bounds = bounds;
    copy->trianglecount = trianglecount;
    for (BulletCollision* c : collisions) {
        // Just the shape pointer is copied. The vertices, mesh interface and edge notes stay in
        // the original record, which is why Empty and BuildMeshEdges go to the source.
        auto* record = new BulletCollision;
        record->shape = c->shape;
        copy->collisions.push_back(record);
    }
    // Both shapes now hold these surfaces, so the copy takes a reference of its own for each one
    // that exists.
    for (Surface* s : {surface, wiresurface})
        if (s) reinterpret_cast<Object*>(s)->AddRef();
    copy->surface = surface;
    copy->wiresurface = wiresurface;
    // Balanced by the Release in the copy's destructor or Reset. Sharing a copy makes that copy
    // the source, so a chain of sources can form and each link keeps the next alive.
    AddRef();
    copy->source = this;
    return copy;
}

Asset* BulletShape::Copy() {
    auto* copy = new BulletShape(nullptr);
    copy->kind = kind;
    return copy;
}

Mat4 BulletShape::PrimitiveOffset(int kind, const Vec3& position, const Vec3& rotation) {
    Mat4 offset;
    offset.SetRotation(rotation);
    // Bullet's cylinder and cone lie along X here, and the quarter turn about Z stands them along
    // Y, the axis their height is given on.
    if (kind == CylinderKind || kind == ConeKind) {
        Mat4 roll;
        roll.SetRotation(0.0f, 0.0f, 90.0f);
        offset *= roll;
    }
    // The translation is written last, over whatever the rotation product left in that row.
    offset.t = Vec4(position.x, position.y, position.z, 1.0f);
    return offset;
}

// The parameters are kept as well as the collision, because BuildCollision makes a scaled
// primitive anew from size, position and rotation.
void BulletShape::MakePrimitive(int k, const Vec3& p, const Vec3& r, const Vec3& s) {
    position = p;
    rotation = r;
    size = s;
    kind = k;
    collisions.push_back(MakePlacedPrimitive(k, s, PrimitiveOffset(k, p, r)));
    BuildSurfaces();
}

void BulletShape::AddConvexHull(const float* points, int count) {
    kind = ConvexHullKind;
    auto* c = new BulletCollision;
    btConvexHullShape* hull = MakeHull(points, count);
    // Points without volume still get a record, holding an empty shape. Code that reads the front
    // collision then finds a shape, and Empty reports that there is nothing to hit.
    c->shape = hull ? c->Own<btCollisionShape>(hull) : c->Own<btCollisionShape>(new btEmptyShape());
    collisions.push_back(c);
}

namespace {

BulletCollision* MakeMesh(const float* vertices, int vertexcount, const int* indices, int triangles) {
    auto* c = new BulletCollision;
    // The counts are tested before the data is read, and a NaN or infinity is kept out because it
    // would spoil the bounding tree built below.
    if (vertexcount <= 0 || triangles <= 0 || !AllFinite(vertices, 3 * static_cast<size_t>(vertexcount))) {
        c->shape = c->Own<btCollisionShape>(new btEmptyShape());
        return c;
    }
    // Bullet's vertex array stores pointers, not data, so the record keeps its own copy. The bases
    // set below point into these vectors, which must not be resized or freed while the shape is in
    // use.
    c->vertices.assign(vertices, vertices + 3 * vertexcount);
    c->indices.assign(indices, indices + 3 * triangles);
    btIndexedMesh mesh;
    mesh.m_numTriangles = triangles;
    mesh.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(c->indices.data());
    mesh.m_triangleIndexStride = 3 * sizeof(int);
    mesh.m_numVertices = vertexcount;
    mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(c->vertices.data());
    // The stride follows btScalar because the copy above converted the floats to that type.
    mesh.m_vertexStride = 3 * sizeof(btScalar);
    // The mesh shape refers to this interface for as long as it lives, so the record holds both.
    c->meshinterface = std::make_unique<btTriangleIndexVertexArray>();
    c->meshinterface->addIndexedMesh(mesh, PHY_INTEGER);
    // The true asks for a bounding tree with quantized, smaller nodes.
    c->shape = c->Own<btCollisionShape>(new btBvhTriangleMeshShape(c->meshinterface.get(), true));
    return c;
}

}  // namespace

// Where two triangles meet, a body sliding or rolling across from one to the other would
// otherwise meet the edge and catch on it (bodies hop, stop or turn on a flat floor). Only a
// body's contacts read the edges, so a mesh that is only picked (every surface's) never
// builds them.
void BulletShape::BuildMeshEdges() {
    // A shared copy has no mesh data of its own, so the notes are made on the source. Its Bullet
    // shape is the same object, so bodies on either one read the same notes.
    if (auto* owner = dynamic_cast<BulletShape*>(source)) {
        owner->BuildMeshEdges();
        return;
    }
    for (BulletCollision* c : collisions) {
        // A mesh that already has its notes is skipped, so this may be called each time a body's
        // mass is applied.
        if (c->edges || !c->meshinterface || c->shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) continue;
        c->edges = std::make_unique<btTriangleInfoMap>();
        // Bullet also stores the map's pointer in the mesh shape, so the record has to keep the
        // map as long as the shape.
        btGenerateInternalEdgeInfo(static_cast<btBvhTriangleMeshShape*>(c->shape), c->edges.get());
    }
}

bool SmoothMeshEdgeContact(btManifoldPoint& point, const btCollisionObjectWrapper* a, int parta, int indexa,
                           const btCollisionObjectWrapper* b, int partb, int indexb) {
    // Bullet's adjustment reads the triangle's mesh from the wrapper's collision object and
    // takes the mesh as the point's B: a mesh inside a compound (a body's shape offset, several
    // surfaces) is handed over on a stand-in object, a mesh that is A with the point turned
    // round.
    auto smooth = [&point](const btCollisionObjectWrapper* triangle, const btCollisionObjectWrapper* other, int part,
                           int index, bool meshisa) {
        // Each side is tried in turn, and this test picks out the one that is a mesh triangle. A
        // contact without such a side passes through unchanged.
        if (triangle->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE || !triangle->m_parent) return;
        btCollisionObject standin;
        standin.setCollisionShape(const_cast<btCollisionShape*>(triangle->m_parent->getCollisionShape()));
        btCollisionObjectWrapper wrapper(nullptr, triangle->getCollisionShape(), &standin,
                                         triangle->getWorldTransform(), part, index);
        // Swaps the roles of A and B and flips the normal. It undoes itself, so calling it before
        // and after the adjustment gives the caller back a point in its original order.
        auto turn = [&point] {
            std::swap(point.m_positionWorldOnA, point.m_positionWorldOnB);
            std::swap(point.m_localPointA, point.m_localPointB);
            point.m_normalWorldOnB = -point.m_normalWorldOnB;
        };
        if (meshisa) turn();
        btAdjustInternalEdgeContacts(point, &wrapper, other, part, index);
        if (meshisa) turn();
    };
    smooth(b, a, partb, indexb, false);
    smooth(a, b, parta, indexa, true);
    return false;
}

void BulletShape::AddPolyMesh(const float* vertices, int vertexcount, const int* indices, int triangles) {
    kind = PolyMeshKind;
    collisions.push_back(MakeMesh(vertices, vertexcount, indices, triangles));
    // Adds up over several meshes in one shape; a negative count adds nothing.
    trianglecount += std::max(triangles, 0);
}

void BulletShape::MakeConvexDecomposition(const float* vertices, int vertexcount, const int* indices, int triangles) {
    // Unlike the Add methods, this replaces the collisions with a single compound.
    DeleteCollisions();
    kind = ConvexDecompositionKind;
    auto* c = new BulletCollision;
    auto* compound = c->Own(new btCompoundShape(true, 0));
    c->shape = compound;
    // The compound is stored before the input is tested, so bad input leaves one compound without
    // children, which Empty counts as nothing.
    collisions.push_back(c);
    if (vertexcount <= 0 || triangles <= 0 || !AllFinite(vertices, 3 * static_cast<size_t>(vertexcount))) return;

    std::vector<HACD::Vec3<HACD::Real>> points(vertexcount);
    // The corners start at opposite extremes, so the first vertex sets both.
    Vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (int i = 0; i < vertexcount; ++i) {
        Vec3 v(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]);
        points[i] = HACD::Vec3<HACD::Real>(v.x, v.y, v.z);
        lo = Min(lo, v);
        hi = Max(hi, v);
    }
    std::vector<HACD::Vec3<long>> tris(triangles);
    for (int i = 0; i < triangles; ++i)
        tris[i] = HACD::Vec3<long>(indices[3 * i], indices[3 * i + 1], indices[3 * i + 2]);
    // Ties the concavity allowance to the size of the model: a box of 3 by 4 by 12 has a diagonal
    // of 13, so the first run allows 0.13.
    double diagonal = (hi - lo).Length();

    // Each run starts from a fresh object. The library is given pointers to points and tris, so
    // both vectors must stay unchanged until the pieces have been read out.
    auto run = [&](size_t clusters, double concavity) {
        auto hacd = std::make_unique<HACD::HACD>();
        hacd->SetPoints(points.data());
        hacd->SetNPoints(points.size());
        hacd->SetTriangles(tris.data());
        hacd->SetNTriangles(tris.size());
        hacd->SetCompacityWeight(0.1);
        hacd->SetVolumeWeight(0.0);
        hacd->SetNClusters(clusters);
        hacd->SetNVerticesPerCH(100);
        hacd->SetConcavity(concavity);
        hacd->SetAddExtraDistPoints(true);
        hacd->SetAddFacesPoints(true);
        hacd->Compute();
        return hacd;
    };
    // The first run lets the concavity allowance decide the number of pieces. If that gives more
    // than 32, say 50, the second run lifts the allowance so that merging goes on toward 32
    // whatever shape the pieces take.
    std::unique_ptr<HACD::HACD> hacd = run(1, 0.01 * diagonal);
    if (hacd->GetNClusters() > 32) hacd = run(32, std::numeric_limits<double>::max());

    for (size_t n = 0; n < hacd->GetNClusters(); ++n) {
        // The counts are asked for first because GetCH writes into buffers the caller has already
        // sized.
        size_t np = hacd->GetNPointsCH(n), nt = hacd->GetNTrianglesCH(n);
        std::vector<HACD::Vec3<HACD::Real>> hp(np);
        std::vector<HACD::Vec3<long>> ht(nt);
        if (!hacd->GetCH(n, hp.data(), ht.data())) continue;
        std::vector<float> flat;
        for (auto& p : hp) {
            flat.push_back(static_cast<float>(p.X()));
            flat.push_back(static_cast<float>(p.Y()));
            flat.push_back(static_cast<float>(p.Z()));
        }
        btConvexHullShape* hull = MakeHull(flat.data(), static_cast<int>(np));
        // A flat piece has no hull and is left out; the others still make up the shape.
        if (!hull) continue;
        // The pieces' points are already in the shape's space, so no child needs a transform.
        compound->addChildShape(btTransform::getIdentity(), c->Own(hull));
    }
    // The decomposition finds no piece in a closed surface whose triangles face inward, nor in
    // one as small as a tetrahedron; points that enclose a volume are then one piece, their hull.
    if (compound->getNumChildShapes() == 0)
        if (btConvexHullShape* hull = MakeHull(vertices, vertexcount))
            compound->addChildShape(btTransform::getIdentity(), c->Own(hull));
}

// A mesh meets nothing when none of its triangles has an area (a NaN point gave it no mesh);
// a shared shape's meshes are its source's.
bool BulletShape::Empty() {
    // The copy's records hold no vertices to test. The cast gives null when there is no source,
    // and the shape then answers for itself.
    if (auto* owner = dynamic_cast<BulletShape*>(source)) return owner->Empty();
    for (const BulletCollision* c : collisions) {
        int type = c->shape->getShapeType();
        if (type == EMPTY_SHAPE_PROXYTYPE) continue;
        if (type == COMPOUND_SHAPE_PROXYTYPE && static_cast<btCompoundShape*>(c->shape)->getNumChildShapes() == 0)
            continue;
        // Primitives, hulls and compounds with children count as something to meet without a
        // closer look.
        if (type != TRIANGLE_MESH_SHAPE_PROXYTYPE) return false;
        const std::vector<btScalar>& v = c->vertices;
        for (size_t t = 0; t + 2 < c->indices.size(); t += 3) {
            auto at = [&](size_t k) {
                const btScalar* p = &v[3 * static_cast<size_t>(c->indices[t + k])];
                return btVector3(p[0], p[1], p[2]);
            };
            btVector3 a = at(0);
            // The cross product's length is twice the triangle's area. Corners at x = 0, 1 and 2
            // on one line give zero, and the search goes on; one triangle with area settles the
            // answer.
            if ((at(1) - a).cross(at(2) - a).length2() > 0) return false;
        }
    }
    return true;
}

// The caller gets a new record, but its shape may be borrowed from this object, in which case it
// is not passed to Own. This object must therefore outlive the record.
BulletCollision* BulletShape::BuildCollision(const Vec3& scale) {
    auto* c = new BulletCollision;
    if (collisions.empty()) {
        c->shape = c->Own<btCollisionShape>(new btEmptyShape());
        return c;
    }
    BulletCollision* first = collisions.front();
    bool unit = scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f;
    if (unit) {
        c->shape = first->shape;
        return c;
    }
    switch (kind) {
    case BoxKind:
    case CylinderKind:
    case ConeKind:
    case SphereKind: {
        // MakePlacedPrimitive allocates its own record, so the one made above is given up.
        delete c;
        // Round kinds can't be stretched across their round section, so X scales the diameter and
        // Z is ignored: a cylinder of size (2, 4, 2) scaled by (3, 0.5, 9) becomes (6, 2, 6).
        Vec3 s = size;
        if (kind == BoxKind)
            s = Vec3(size.x * scale.x, size.y * scale.y, size.z * scale.z);
        else if (kind == SphereKind)
            s = Vec3(size.x * scale.x);
        else
            s = Vec3(size.x * scale.x, size.y * scale.y, size.z * scale.x);
        return MakePlacedPrimitive(kind, s, PrimitiveOffset(kind, position, rotation));
    }
    case PolyMeshKind:
        // The scaled shape wraps the original mesh and reuses its bounding tree, so a scaled body
        // costs no rebuild but needs the original to stay alive. A mesh replaced by an empty shape
        // falls through and is shared as it is.
        if (first->shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
            c->shape = c->Own<btCollisionShape>(
                new btScaledBvhTriangleMeshShape(static_cast<btBvhTriangleMeshShape*>(first->shape), ToBullet(scale)));
            return c;
        }
        [[fallthrough]];
    default:
        c->shape = first->shape;
        return c;
    }
}

void BulletShape::UpdateAABB() {
    bool first = true;
    AABB box;
    for (BulletCollision* c : collisions) {
        btVector3 lo, hi;
        std::vector<ConvexLeaf> leaves;
        // The box is measured from support points, the farthest point of each piece in a
        // direction, which fits a turned piece more closely than turning its own box would.
        CollectConvexLeaves(c->shape, btTransform::getIdentity(), leaves);
        bool has = false;
        for (const ConvexLeaf& leaf : leaves) {
            if (leaf.shape->getShapeType() == EMPTY_SHAPE_PROXYTYPE) continue;
            // Hulls and cones carry their margin outside their points.
            bool hull = leaf.shape->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE ||
                        leaf.shape->getShapeType() == CONE_SHAPE_PROXYTYPE;
            for (int axis = 0; axis < 3; ++axis) {
                for (int sign = -1; sign <= 1; sign += 2) {
                    btVector3 d(0, 0, 0);
                    d[axis] = static_cast<btScalar>(sign);
                    // The transposed rotation is its inverse and brings the axis direction into
                    // the piece's own space; the point found there is carried back before its
                    // coordinate is read. A sphere of radius 1 centred at x = 3 gives 4 for +X and
                    // 2 for -X.
                    btVector3 local = leaf.transform.getBasis().transpose() * d;
                    // A hull of a cube with half width 1 thus reports 1, not 1.01.
                    btVector3 p = hull ? leaf.shape->localGetSupportingVertexWithoutMargin(local)
                                       : leaf.shape->localGetSupportingVertex(local);
                    btScalar v = (leaf.transform * p)[axis];
                    if (!has) {
                        // The first point found starts both corners. Starting from zero would pull
                        // the origin into every box.
                        lo = hi = leaf.transform * p;
                        has = true;
                    }
                    if (sign < 0)
                        lo[axis] = std::min(lo[axis], v);
                    else
                        hi[axis] = std::max(hi[axis], v);
                }
            }
        }
        // Triangle meshes have no convex pieces, so Bullet's own box is taken for them.
        if (!has && !c->shape->isConvex() && !c->shape->isCompound() &&
            c->shape->getShapeType() != EMPTY_SHAPE_PROXYTYPE) {
            c->shape->getAabb(btTransform::getIdentity(), lo, hi);
            has = true;
        }
        // A collision with nothing to measure counts as a point at the origin.
        if (!has) lo = hi = btVector3(0, 0, 0);
        AABB b(FromBullet(lo), FromBullet(hi));
        // The first box is taken whole, so the default value of box is not merged into the result.
        if (first)
            box = b;
        else
            box.Merge(b);
        first = false;
    }
    bounds = box;
    bounds.Update();
}

namespace {

// Fills the pick from a ray or sweep result when it is the nearest so far.
struct ClosestSweep : btCollisionWorld::ConvexResultCallback {
    bool hit = false;
    btVector3 normal{0, 0, 0};
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        (void)normalInWorldSpace;
        // The hit flag lets the first result in even at a fraction of exactly 1, which is the
        // value the closest fraction starts from.
        if (!hit || r.m_hitFraction < m_closestHitFraction) {
            m_closestHitFraction = r.m_hitFraction;
            // The target stands at the identity in Sweep, so its local normal is also the world
            // normal and the space flag can be ignored.
            normal = r.m_hitNormalLocal;
        }
        hit = true;
        return m_closestHitFraction;
    }
};

// Sweeps the convex pieces of the cast collision from p0 to p1 against the target at the
// identity; the nearest hit wins.
bool Sweep(const btCollisionShape* cast, const btTransform& castplace, const btCollisionShape* target, const Vec3& p0,
           const Vec3& p1, btScalar& fraction, btVector3& normal) {
    std::vector<ConvexLeaf> leaves;
    // Just convex pieces can be swept, so a cast shape that has none ends in a miss.
    CollectConvexLeaves(cast, castplace, leaves);
    btCollisionObject object;
    object.setCollisionShape(const_cast<btCollisionShape*>(target));
    object.setWorldTransform(btTransform::getIdentity());
    bool any = false;
    // Fractions along the path run from 0 to 1, so 2 loses to any hit. On a miss it stays 2 and
    // the normal is not set, so callers have to test the result first.
    fraction = 2;
    for (const ConvexLeaf& leaf : leaves) {
        // The path moves the whole cast shape without turning it, and each piece keeps its place
        // within that shape. Fractions of different pieces therefore measure the same movement and
        // can be compared.
        btTransform from = btTransform(btMatrix3x3::getIdentity(), ToBullet(p0)) * leaf.transform;
        btTransform to = btTransform(btMatrix3x3::getIdentity(), ToBullet(p1)) * leaf.transform;
        ClosestSweep sweep;
        btCollisionWorld::objectQuerySingle(leaf.shape, from, to, &object, target, btTransform::getIdentity(), sweep,
                                            0);
        if (sweep.hit && sweep.m_closestHitFraction < fraction) {
            fraction = sweep.m_closestHitFraction;
            normal = sweep.normal;
            any = true;
        }
    }
    return any;
}

void FillPick(PickInfo& pick, const Vec3& p0, const Vec3& p1, btScalar t, const btVector3& normal) {
    // The point lies on the line from p0 to p1: from y = 0 to y = 10 with t = 0.25 it is y = 2.5.
    // After a sweep this is where the moving shape's origin stands at contact, not the point
    // touched.
    pick.position = p1 * t + p0 * (1.0f - t);
    // A zero normal is passed on as it is, since normalizing it would divide by zero.
    pick.normal = FromBullet(normal.fuzzyZero() ? normal : normal.normalized());
}

}  // namespace

// A zero radius casts a ray; any other sweeps a round solid along the same line. Both work in the
// shape's own space, with the target at the identity.
bool BulletShape::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest) {
    if (collisions.empty()) return false;
    const btCollisionShape* target = collisions.front()->shape;
    if (radius.x == 0.0f && radius.y == 0.0f && radius.z == 0.0f) {
        btCollisionObject object;
        object.setCollisionShape(const_cast<btCollisionShape*>(target));
        btTransform from(btMatrix3x3::getIdentity(), ToBullet(p0)), to(btMatrix3x3::getIdentity(), ToBullet(p1));
        btCollisionWorld::ClosestRayResultCallback ray(ToBullet(p0), ToBullet(p1));
        btCollisionWorld::rayTestSingle(from, to, &object, target, btTransform::getIdentity(), ray);
        if (!ray.hasHit() || ray.m_closestHitFraction > 1.0f) return false;
        FillPick(pick, p0, p1, ray.m_closestHitFraction, ray.m_hitNormalWorld);
        pick.triangle = 0;
        return true;
    }
    btVector3 centre(0, 0, 0);
    btScalar one = 1;
    // A multi-sphere takes a different scale on each axis, which Bullet's plain sphere does not,
    // so a unit sphere scaled by the radius serves for uneven radii too.
    btMultiSphereShape sphere(&centre, &one, 1);
    sphere.setLocalScaling(ToBullet(radius));
    btScalar t;
    btVector3 normal;
    if (!Sweep(&sphere, btTransform::getIdentity(), target, p0, p1, t, normal)) return false;
    // Without closest the sweep answers just yes or no and leaves pick as it was.
    if (closest) FillPick(pick, p0, p1, t, normal);
    return true;
}

bool BulletShape::PickTransformed(Shape* other, const Vec3& p0, const Vec3& p1, PickInfo& pick, bool closest) {
    auto* o = dynamic_cast<BulletShape*>(other);
    // The other shape is the one that moves, so it cannot be a polygon mesh; this shape may be
    // one. The cast also turns away a null pointer and a shape of another back end.
    if (!o || kind == NoKind || o->kind == NoKind || o->kind == PolyMeshKind) return false;
    if (collisions.empty() || o->collisions.empty()) return false;
    btScalar t;
    btVector3 normal;
    // An offset of the moving shape needs no handling here, since its collision already carries it
    // in a compound.
    if (!Sweep(o->collisions.front()->shape, btTransform::getIdentity(), collisions.front()->shape, p0, p1, t, normal))
        return false;
    if (closest) FillPick(pick, p0, p1, t, normal);
    return true;
}

namespace {

// The outline polygons of a convex piece: its hull faces (points taken from the shape's
// own vertices, or sampled from its support mapping for round solids).
void ConvexPolygons(const ConvexLeaf& leaf, const std::function<void(const std::vector<Vec3>&)>& f) {
    std::vector<btVector3> points;
    const btConvexShape* s = leaf.shape;
    switch (s->getShapeType()) {
    case EMPTY_SHAPE_PROXYTYPE:
        return;
    case CONVEX_HULL_SHAPE_PROXYTYPE: {
        auto* hull = static_cast<const btConvexHullShape*>(s);
        for (int i = 0; i < hull->getNumPoints(); ++i) points.push_back(hull->getUnscaledPoints()[i]);
        break;
    }
    case BOX_SHAPE_PROXYTYPE: {
        // Bullet keeps a box's margin inside its size, so the extents with margin are the true
        // ones.
        btVector3 h = static_cast<const btBoxShape*>(s)->getHalfExtentsWithMargin();
        // The three bits of i choose the signs: i = 5 is binary 101 and gives (+x, -y, +z).
        for (int i = 0; i < 8; ++i)
            points.emplace_back(i & 1 ? h.x() : -h.x(), i & 2 ? h.y() : -h.y(), i & 4 ? h.z() : -h.z());
        break;
    }
    default: {
        // Round solids are sampled in 9 rings of 16 directions, 144 in all. The end rings each
        // repeat one pole 16 times, and a flat end can give the same point for many directions;
        // the hull computation below merges the repeats.
        const int rings = 8, segments = 16;
        for (int r = 0; r <= rings; ++r) {
            btScalar theta = SIMD_PI * r / rings;
            for (int g = 0; g < segments; ++g) {
                btScalar phi = SIMD_2_PI * g / segments;
                btVector3 d(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
                points.push_back(s->localGetSupportingVertex(d));
            }
        }
        break;
    }
    }
    if (points.size() < 4) return;
    btConvexHullComputer computer;
    // The stride is a whole btVector3 because it carries a fourth component after x, y and z.
    computer.compute(&points[0].x(), sizeof(btVector3), static_cast<int>(points.size()), 0, 0);
    // The average of the corners lies inside the solid and serves below to tell outward from
    // inward.
    btVector3 centroid(0, 0, 0);
    for (int i = 0; i < computer.vertices.size(); ++i) centroid += computer.vertices[i];
    if (computer.vertices.size() > 0) centroid /= static_cast<btScalar>(computer.vertices.size());
    for (int i = 0; i < computer.faces.size(); ++i) {
        const btConvexHullComputer::Edge* start = &computer.edges[computer.faces[i]];
        const btConvexHullComputer::Edge* e = start;
        std::vector<btVector3> poly;
        // Follows the edges round one face until it is back at the start; the cap of 256 ends the
        // walk if it does not return.
        do {
            poly.push_back(computer.vertices[e->getSourceVertex()]);
            e = e->getNextEdgeOfFace();
        } while (e != start && poly.size() < 256);
        if (poly.size() < 3) continue;
        btVector3 n = (poly[1] - poly[0]).cross(poly[2] - poly[0]);
        // A normal pointing back at the centroid means the corners run the wrong way. With the
        // centroid at the origin, (0,0,1), (0,1,1), (1,0,1) gives the normal (0,0,-1) and a
        // product of -1, so the order is reversed and the face turns outward.
        if (n.dot(poly[0] - centroid) < 0) std::reverse(poly.begin(), poly.end());
        std::vector<Vec3> out;
        for (const btVector3& p : poly) out.push_back(FromBullet(leaf.transform * p));
        f(out);
    }
}

struct TriangleLister : btTriangleCallback {
    std::function<void(const std::vector<Vec3>&)> f;
    void processTriangle(btVector3* t, int, int) override { f({FromBullet(t[0]), FromBullet(t[1]), FromBullet(t[2])}); }
};

}  // namespace

// Gives convex pieces as whole faces and meshes as single triangles, all in the shape's own space.
// The vector passed to f is a temporary, so f must copy what it wants to keep.
void BulletShape::ForEachPolygon(const std::function<void(const std::vector<Vec3>&)>& f) const {
    for (BulletCollision* c : collisions) {
        std::vector<ConvexLeaf> leaves;
        CollectConvexLeaves(c->shape, btTransform::getIdentity(), leaves);
        for (const ConvexLeaf& leaf : leaves) ConvexPolygons(leaf, f);
        if (c->shape->isConcave()) {
            TriangleLister lister;
            lister.f = f;
            // Bullet lists the triangles that overlap a box, so a box this large takes in the
            // whole mesh.
            btVector3 big(1e30f, 1e30f, 1e30f);
            static_cast<const btConcaveShape*>(c->shape)->processAllTriangles(&lister, -big, big);
        }
    }
}

// To be called after any change to the collisions; the shape's builders and Reload end with it,
// and so do the driver's factories after they add geometry.
void BulletShape::BuildSurfaces() {
    ReleaseSurfaces();
    BuildShapeSurfaces(this);
    UpdateAABB();
}

// The PHY reader. Every count is checked against the bytes left and every index against
// the vertices of its part, so a lying file fails with an error line instead of reading
// past its end or indexing outside its data.
bool BulletShape::Reload(int) {
    if (path.empty()) return false;
    // The old contents go before the file is opened, so a failed load does not bring them back,
    // and parts read before an error stay in the shape.
    Reset();
    Stream* stream = ReadOwnFile();
    if (!stream) {
        System::Print("Error: Failed to read file \"" + path + "\".");
        return false;
    }
    // Every failure after the stream is open returns through here, which is what frees the stream.
    auto fail = [&](const std::string& message) {
        System::Print(message);
        delete stream;
        return false;
    };
    // The wide type keeps the sums and products of the size checks below from overflowing.
    auto left = [&]() { return static_cast<long long>(stream->GetSize()) - stream->GetPos(); };
    if (left() < 4 || stream->ReadString() != "PHY") return fail("Error: Shape file header not found.");
    if (left() < 4 || stream->ReadInt() != 2) return fail("Error: Unsupported shape file version.");
    if (left() < 4) return fail("Error: Shape file is truncated.");
    int parts = stream->ReadInt();
    // Each part takes at least the 4 bytes of its kind, so 40 bytes left allow no more than 10
    // parts.
    if (parts < 0 || parts > left() / 4) return fail("Error: Invalid shape part count.");
    std::vector<float> points;
    std::vector<int> indices;
    for (int p = 0; p < parts; ++p) {
        if (left() < 4) return fail("Error: Shape file is truncated.");
        int k = stream->ReadInt();
        kind = k;
        if (k == ConvexHullKind) {
            if (left() < 4) return fail("Error: Shape file is truncated.");
            int n = stream->ReadInt();
            // A point is three floats, 12 bytes: with 100 bytes left, 8 points pass and 9 fail.
            // Dividing the bytes left, instead of multiplying n, means a huge count is refused
            // before anything is allocated.
            if (n < 0 || n > left() / 12) return fail("Error: Invalid shape point count.");
            points.resize(3 * static_cast<size_t>(n));
            for (float& f : points) f = stream->ReadFloat();
            if (!AllFinite(points.data(), points.size())) return fail("Error: Invalid shape point.");
            AddConvexHull(points.data(), n);
        } else if (k == PolyMeshKind) {
            if (left() < 8) return fail("Error: Shape file is truncated.");
            int v = stream->ReadInt();
            int t = stream->ReadInt();
            // The tests run from left to right, so v is known to fit before its bytes are
            // subtracted. With 120 bytes left and v = 4, the vertices take 48, and the remaining
            // 72 allow 6 triangles of three indices.
            if (v < 0 || t < 0 || v > left() / 12 || t > (left() - 12LL * v) / 12)
                return fail("Error: Invalid shape vertex or triangle count.");
            points.resize(3 * static_cast<size_t>(v));
            for (float& f : points) f = stream->ReadFloat();
            if (!AllFinite(points.data(), points.size())) return fail("Error: Invalid shape point.");
            indices.resize(3 * static_cast<size_t>(t));
            for (int& i : indices) {
                i = stream->ReadInt();
                // Empty and Bullet's mesh code use these indices on the vertex array without
                // testing them, so they are tested here. With no vertices, any index fails.
                if (i < 0 || i >= v) return fail("Error: Invalid shape vertex index.");
            }
            AddPolyMesh(points.data(), v, indices.data(), t);
        }
    }
    // Done once after the last part, so the surfaces and bounds cover all the parts together.
    BuildSurfaces();
    delete stream;
    return true;
}

Surface* BulletShape::Extract(const AABB& box) {
    // Other kinds have no triangle list of their own to take from, so they give null.
    if (kind != PolyMeshKind || collisions.empty()) return nullptr;
    return ExtractShapeTriangles(this, box);
}

void BulletShape::AddSurfacePoints(Surface* surface, const Mat4& source, const Mat4& destination) {
    AppendSurfacePoints(this, surface, source, destination);
}

void BulletShape::AddSurface(Surface* surface, const Mat4& source, const Mat4& destination) {
    AppendSurfaceTriangles(this, surface, source, destination);
}

// The last argument chooses between points alone, for hulls, and triangles, as AddHierarchy passes
// it.
void BulletShape::AddHierarchyPoints(Entity* entity, Entity* root) { AppendHierarchy(this, entity, root, true); }

void BulletShape::AddHierarchy(Entity* entity, Entity* root) { AppendHierarchy(this, entity, root, false); }

}  // namespace Corvantis
