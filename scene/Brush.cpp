/*
 * Builds, reshapes, picks and draws a solid made of a convex hull, which the entity's matrix
 * places in the world. Vertices and face planes are in the brush's own space, so picking and the
 * camera test first carry their points into it. Create gives the brush its hull, and the methods
 * here rely on it being there. Once vertices and faces are added, Build derives surfaces, boxes,
 * normals, texture coordinates and the collision shape, in an order where later steps use the
 * results of earlier ones.
 */
#include "scene/Brush.h"

#include <vector>

#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/Transform.h"
#include "graphics/Batch.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "scene/Camera.h"
#include "scene/ConvexHull.h"
#include "scene/Face.h"
#include "scene/PickInfo.h"
#include "scene/StartScope.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// Scratch state of UpdateNormals.
AABB searchbox;
// Shared by all brushes, so one UpdateNormals must end before another begins.
std::vector<Brush*> neighbours;

bool HasCorner(Face* face, int hullvertex) {
    for (int v : face->indices)
        if (v == hullvertex) return true;
    return false;
}

void MoveBox(AABB& box, const Vec3& d) {
    box.min += d;
    box.max += d;
    box.center += d;
}

}  // namespace

// Leaves the hull unset; a brush made without Create needs one before its other methods are
// called.
Brush::Brush() {
    classid = BrushClass;
    renderable = 1;
    renderablecount = 1;
    lightingmode = 1;
    navigationmode = 1;
    shadowmode = 1;
}

Brush::~Brush() {
    if (hull) reinterpret_cast<Object*>(hull)->Release();
    hull = nullptr;
}

int Brush::GetClass() { return BrushClass; }
std::string Brush::GetClassName() { return "Brush"; }

Brush* Brush::Create(Entity* parent) {
    Brush* brush = new Brush;
    brush->hull = ConvexHull::Create();
    brush->hull->driver = brush->occlusiondriver;
    if (parent) brush->SetParent(parent, false);
    return brush;
}

int Brush::AddVertex(float x, float y, float z) { return hull->AddVertex(x, y, z); }

Face* Brush::AddFace() {
    Face* face = hull->AddFace();
    // A new face starts with the brush's present material; a later SetMaterial on the brush
    // replaces it on all faces.
    face->SetMaterial(material);
    return face;
}

Face* Brush::GetFace(int index) { return hull->GetFace(index); }
int Brush::CountFaces() { return hull->CountFaces(); }
Vec3 Brush::GetVertexPosition(int index) { return hull->GetVertexPosition(index); }
void Brush::ScaleHull(float x, float y, float z) { hull->Scale(x, y, z); }
void Brush::Refresh(float, float, float) {}

void Brush::SetVertexPosition(int index, float x, float y, float z) {
    hull->SetVertexPosition(index, x, y, z, true);
    QueueUpdate();
}

void Brush::UpdateTextureCoordinates() { hull->UpdateTextureCoordinates(mat); }

// The order matters: UpdateNormals searches around the world box that UpdateAABB has just set and
// writes into the face surfaces, and BuildShape gives up unless the hull has its line surface.
void Brush::Build() {
    hull->Update();
    hull->FixOrientation();
    hull->BuildSharedSurfaces(mat);
    localaabb = hull->aabb;
    UpdateAABB(GlobalAABB | RecursiveAABB);
    UpdateNormals();
    UpdateTextureCoordinates();
    BuildShape(false, false);
    UpdateOctreeNode(false);
}

// The world box is taken from the transformed vertices themselves, which fits a turned brush
// closer than turning its local box would. A hull without vertices keeps its old world box. Flags
// other than the local and global ones go on to the entity.
void Brush::UpdateAABB(int flags) {
    if (flags & LocalAABB) localaabb = hull->aabb;
    if ((flags & GlobalAABB) && !hull->vertices.empty()) {
        Mat4 world;
        for (size_t i = 0; i < hull->vertices.size(); ++i) {
            Vec3 p = Transform::Point(hull->vertices[i], mat, world);
            if (i == 0) {
                aabb.min = aabb.max = p;
            } else {
                aabb.min = Vec3(std::min(aabb.min.x, p.x), std::min(aabb.min.y, p.y), std::min(aabb.min.z, p.z));
                aabb.max = Vec3(std::max(aabb.max.x, p.x), std::max(aabb.max.y, p.y), std::max(aabb.max.z, p.z));
            }
        }
        aabb.Update();
        // As for any entity: the recursive boxes up to the root go stale and the root takes its
        // octree node again.
        InvalidateRecursiveAABB();
    }
    int rest = flags & ~(LocalAABB | GlobalAABB);
    if (rest) Entity::UpdateAABB(rest);
}

void Brush::CollectBrushesInBox(Entity* top, Object*) {
    // Parents before their children, in a loop: a hierarchy may be thousands deep.
    std::vector<Entity*> pending{top};
    while (!pending.empty()) {
        Entity* entity = pending.back();
        pending.pop_back();
        if (entity->GetClass() == BrushClass && entity->aabb.IntersectsAABB(searchbox, 0))
            neighbours.push_back(static_cast<Brush*>(entity));
        // Pushed in reverse so that the first child comes off the stack first: for children A and
        // B, A and what lies below it are handled before B.
        for (auto it = entity->kids.rbegin(); it != entity->kids.rend(); ++it)
            if ((*it)->aabb.IntersectsAABB(searchbox, 0)) pending.push_back(*it);
    }
}

void Brush::UpdateNormals() {
    // A limit for the dot product of two face normals: a smoothangle of 90 gives 2 * 90 / 180 - 1
    // = 0, so faces up to a right angle apart blend.
    float t = 2.0f * smoothangle / 180.0f - 1.0f;
    searchbox = aabb;
    // The margin of 0.1 on each side brings in brushes that merely touch this one.
    searchbox.min -= Vec3(0.1f, 0.1f, 0.1f);
    searchbox.max += Vec3(0.1f, 0.1f, 0.1f);
    searchbox.Update();
    neighbours.clear();
    bool gathered = false;
    for (Face* face : hull->faces) {
        Vec3 nj = face->plane.GetNormal();
        if (!face->surface) continue;
        int corners = face->surface->CountVertices();
        // A face in no smoothing group is flat: its corners take the plane's normal.
        if (face->smoothgroup == 0) {
            for (int k = 0; k < corners; ++k) face->SetVertexNormal(k, nj.x, nj.y, nj.z);
            continue;
        }
        // The world is searched once, at the first face that smooths; a brush with flat faces
        // alone skips the cost.
        if (!gathered) {
            gathered = true;
            if (world) world->ForEachEntityInAABBDo(searchbox, &Brush::CollectBrushesInBox, this);
        }
        for (int k = 0; k < corners; ++k) {
            Vec3 p = face->surface->GetVertexPosition(k);
            // The hull vertex behind this corner. A corner beyond the index list gets -1, which
            // matches no vertex, so no other face of this hull adds to it.
            int h = k < static_cast<int>(face->indices.size()) ? face->indices[k] : -1;
            Vec3 s = nj;
            for (Face* other : hull->faces) {
                // Groups are bit masks and one shared bit is enough: 1 and 3 blend, 1 and 2 do
                // not.
                if (other == face || !(other->smoothgroup & face->smoothgroup) || !HasCorner(other, h)) continue;
                Vec3 nl = other->plane.GetNormal();
                // The test is against the face's own normal, not the running sum, so the order of
                // the faces does not decide which ones join.
                if (nl.Dot(nj) >= t) s += nl;
            }
            for (Brush* b : neighbours) {
                // The search finds this brush as well; its faces were already added above and
                // would count twice.
                if (b == this) continue;
                for (size_t i = 0; i < b->hull->vertices.size(); ++i) {
                    // Neighbours share no vertex indices with this hull, so corners are matched by
                    // place: the vertex is carried into this brush's space and must lie within
                    // 0.01.
                    Vec3 q = Transform::Point(b->hull->vertices[i], b->mat, mat);
                    if (p.DistanceToPoint(q) > 0.01f) continue;
                    for (Face* m : b->hull->faces) {
                        if (!(m->smoothgroup & face->smoothgroup) || !HasCorner(m, static_cast<int>(i))) continue;
                        Vec3 nm = m->plane.GetNormal();
                        if (nm.Dot(nj) >= t) s += nm;
                    }
                }
            }
            // Normals (1, 0, 0) and (0, 1, 0) sum to (1, 1, 0) and give about (0.71, 0.71, 0).
            // Normals that cancel out leave a zero sum, which is kept to avoid dividing by 0.
            Vec3 n = s.Length() > 0 ? s.Normalize() : s;
            face->SetVertexNormal(k, n.x, n.y, n.z);
        }
    }
    neighbours.clear();
}

void Brush::TranslateVertices(float x, float y, float z) {
    // Moved by hand, because the UpdateAABB call below asks for the world box alone. The entity's
    // position stays, so the shape shifts relative to its pivot.
    MoveBox(localaabb, Vec3(x, y, z));
    for (int i = 0; i < hull->CountVertices(); ++i) {
        Vec3 v = hull->vertices[i];
        hull->SetVertexPosition(i, v.x + x, v.y + y, v.z + z, true);
    }
    UpdateAABB(GlobalAABB);
    UpdateOctreeNode(false);
}

void Brush::ScaleVertices(float x, float y, float z) {
    Vec3 s(x, y, z);
    localaabb.min = localaabb.min * s;
    localaabb.max = localaabb.max * s;
    localaabb.center = localaabb.center * s;
    for (int i = 0; i < hull->CountVertices(); ++i) {
        // Scales about the brush's origin: a vertex at (2, 0, 0) scaled by 3 goes to (6, 0, 0).
        Vec3 v = hull->vertices[i] * s;
        hull->SetVertexPosition(i, v.x, v.y, v.z, true);
    }
    UpdateAABB(GlobalAABB);
    UpdateOctreeNode(false);
}

void Brush::CenterPivot() {
    // Copied before anything moves, since the box may change with the vertices and the position.
    // For an unturned, unscaled brush at 0 with its box centre at x = 4, a vertex at 5 becomes 1
    // and the brush moves to 4, so the vertex still lies at 5 in the world.
    Vec3 center = aabb.center;
    Vec3 d = center - GetPosition(true);
    for (int i = 0; i < hull->CountVertices(); ++i) {
        Vec3 v = hull->vertices[i] - d;
        SetVertexPosition(i, v.x, v.y, v.z);
    }
    MoveBox(hull->aabb, -d);
    MoveBox(localaabb, -d);
    SetPosition(center, true);
    hull->Update();
}

// Bakes the matrix into the vertices: for a brush at (10, 0, 0) the vertex (1, 0, 0) becomes (11,
// 0, 0). The matrix is reset last, as the loop still reads it, and the planes are derived again
// from the moved vertices.
void Brush::CollapseTransform() {
    Mat4 world;
    for (int i = 0; i < hull->CountVertices(); ++i) {
        Vec3 v = Transform::Point(hull->vertices[i], mat, world);
        hull->SetVertexPosition(i, v.x, v.y, v.z, true);
    }
    for (Face* face : hull->faces) face->UpdatePlane();
    SetMatrix(Mat4(), true);
}

void Brush::SetMaterial(Material* m, bool recursive) {
    for (Face* face : hull->faces) face->SetMaterial(m);
    Entity::SetMaterial(m, recursive);
}

void Brush::CopyTo(Brush* target, int mode) {
    // The hull that Create made gives way to a copy of this one, so instances too have a hull of
    // their own. It must be in place before the entity copy, which sets materials on its faces.
    if (target->hull) reinterpret_cast<Object*>(target->hull)->Release();
    target->hull = hull->Copy();
    Entity::CopyTo(target, mode);
    // The entity copy hands the brush's own material to every face (none for a brush whose
    // faces carry their own): the faces get theirs back, so copies look like the original.
    if (!material) {
        for (size_t i = 0; i < hull->faces.size() && i < target->hull->faces.size(); ++i)
            target->hull->faces[i]->SetMaterial(hull->faces[i]->material);
    }
}

Entity* Brush::Copy(bool recursive) {
    StartScope starts;
    Brush* c = Create(nullptr);
    CopyTo(c, 1);
    if (recursive) CopyKids(c, 1);
    return starts.Finish(c);
}

Entity* Brush::Instance(bool recursive) {
    StartScope starts;
    Brush* c = Create(nullptr);
    CopyTo(c, 0);
    if (recursive) CopyKids(c, 0);
    c->UpdateOctreeNode(false);
    return starts.Finish(c);
}

// The hull is built by the driver, not by Shape::ConvexHull with its error line: a brush with no
// volume (a flat decal) is no fault of a script, and a map builds each brush's shape as it reads
// and places it, before its static brushes are merged into models.
void Brush::BuildShape(bool, bool) {
    if (!body || !hull->linesurface) return;
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    if (Shape* s = driver ? driver->CreateConvexHullShape(hull->linesurface, nullptr) : nullptr) {
        SetShape(s, Mat4());
        // Drops the reference from creating the shape; the body holds its own. When the driver
        // returns no shape, the body keeps the one it had.
        s->Release();
    }
}

bool Brush::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, bool recursive,
                 int collisiontype) {
    Mat4 world;
    Vec3 a = Transform::Point(p0, world, mat);
    Vec3 b = Transform::Point(p1, world, mat);
    // A collisiontype of -1 asks for a pick without collision types, which a brush joins if its
    // shadowmode is 1, the constructor's default. Its children are tried either way.
    bool takespart = collisiontype != -1 || shadowmode == 1;
    if (takespart && hull->Pick(a, b, pick, radius, closest, collisiontype == -1)) {
        pick.entity = this;
        pick.position = Transform::Point(pick.position, mat, world);
        pick.normal = Transform::Normal(pick.normal, mat, world);
        // The line now ends at this hit, so children are searched just up to that point. The
        // result is ignored because the brush itself was already hit.
        if (closest) Entity::Pick(p0, pick.position, pick, radius, closest, recursive, collisiontype);
        return true;
    }
    return Entity::Pick(p0, p1, pick, radius, closest, recursive, collisiontype);
}

void Brush::Draw(Camera* camera, bool recursive, bool flag) {
    Mat4 world;
    Vec3 c = Transform::Point(camera->GetPosition(true), world, mat);
    if (lightsdirty) LinkLights();
    Vec4 k(0, 0, 0, 0);
    if (GetDrawFlag() && camera->brushdrawmode == 0) {
        k = Vec4(1, 0, 0, 1);
    } else {
        if (camera->scenedrawmode == 0)
            k = Vec4(1, 1, 1, 1);
        else if (camera->scenedrawmode == 1)
            k = color[0] * intensity[0];
        else if (camera->scenedrawmode == 2)
            k = color[2] * intensity[2];
        // Marks the instance through a negative w: an alpha of 1 becomes -9, which no plain alpha
        // between 0 and 1 can give.
        if (GetDrawFlag()) k.w -= 10;
    }
    if (camera->drawmode == 2) {
        // Surfaces may be missing when Build has not run, so the first draw makes them.
        if (!hull->linesurface) hull->BuildSharedSurfaces(Mat4());
        if (hull->linesurface && hull->linesurface->batch) hull->linesurface->batch->AddInstance(camera, mat, k, this);
    } else if (camera->brushdrawmode == 1) {
        Vec3 z(camera->mat.k.x, camera->mat.k.y, camera->mat.k.z);
        for (Face* face : hull->faces) {
            if (!face->visible || !face->surface || !face->surface->batch) continue;
            // In projectionmode 2 the view direction decides, otherwise whether the camera, in the
            // brush's space, lies in front of the face's plane.
            bool facing =
                camera->projectionmode == 2 ? face->plane.GetNormal().Dot(z) < 0 : face->plane.DistanceToPoint(c) > 0;
            if (!facing) continue;
            Vec4 fk = k;
            if (face->marked) fk.w = -10;
            face->surface->batch->AddInstance(camera, mat, fk, this);
        }
    } else {
        if (!hull->trianglesurface) hull->BuildSharedSurfaces(Mat4());
        if (hull->trianglesurface && hull->trianglesurface->batch)
            hull->trianglesurface->batch->AddInstance(camera, mat, k, this);
    }
    if (flag) {
        if (recursive) DrawVisibleChildren(camera, flag);
    } else {
        Entity::Draw(camera, recursive, flag);
    }
}

// Draws the visible faces at once in opaque black, with no test of which way they face, before
// going on to the children.
void Brush::DrawChildren(Camera* camera, bool flag) {
    for (Face* face : hull->faces) {
        if (!face->visible || !face->surface || !face->surface->batch) continue;
        face->surface->batch->DrawInstance(camera, mat, Vec4(0, 0, 0, 1), this);
    }
    Entity::DrawChildren(camera, flag);
}

}  // namespace Corvantis
