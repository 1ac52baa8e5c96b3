/*
 * Gives shapes their base behaviour and routes each builder to the current physics driver, which
 * makes the real object. Asking for that driver may create it, so the first builder call can bring
 * up the back end. Shapes made from a surface pass one more check, which turns an empty result
 * into null, so callers must be ready for null from each builder.
 */
#include "core/Shape.h"

#include "core/PhysicsDriver.h"
#include "core/System.h"

namespace Corvantis {

std::string Shape::GetClassName() { return "Shape"; }

Surface* Shape::GetSurface() { return surface; }

void Shape::BuildSurfaces() {}

// The base reports a miss and leaves the pick as it was.
bool Shape::Pick(const Vec3&, const Vec3&, PickInfo&, const Vec3&, bool) { return false; }

bool Shape::PickTransformed(Shape*, const Vec3&, const Vec3&, PickInfo&, bool) { return false; }

Surface* Shape::Extract(const AABB&) { return nullptr; }

Shape* Shape::Share() { return nullptr; }

// A class that does not override this counts as solid, so Refused lets its shapes through.
bool Shape::Empty() { return false; }

void Shape::ReleaseSurfaces() {
    // Surface derives from Object by single inheritance (through Asset or directly).
    for (Surface** s : {&surface, &wiresurface}) {
        if (!*s) continue;
        // The member is cleared before the release, so a second call finds null and the reference
        // is not given back twice.
        Object* object = reinterpret_cast<Object*>(*s);
        *s = nullptr;
        object->Release();
    }
}

// The lambda keeps the driver found here, so a shape it makes comes from the same driver whose
// cache is used, even if the current driver changes meanwhile.
Shape* Shape::Load(const std::string& path, int flags) {
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    if (!driver) return nullptr;
    return Asset::LoadShared<Shape>(driver, path, flags, "shape", [driver]() { return driver->CreateShape(); });
}

// The nine numbers are offset, rotation and size, three each, and go to the driver unchecked. The
// other primitives follow the same pattern.
Shape* Shape::Box(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy, float sz) {
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    return driver ? driver->CreateBoxShape(px, py, pz, rx, ry, rz, sx, sy, sz) : nullptr;
}

Shape* Shape::Cylinder(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy, float sz) {
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    return driver ? driver->CreateCylinderShape(px, py, pz, rx, ry, rz, sx, sy, sz) : nullptr;
}

Shape* Shape::Cone(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy, float sz) {
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    return driver ? driver->CreateConeShape(px, py, pz, rx, ry, rz, sx, sy, sz) : nullptr;
}

Shape* Shape::Sphere(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy, float sz) {
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    return driver ? driver->CreateSphereShape(px, py, pz, rx, ry, rz, sx, sy, sz) : nullptr;
}

namespace {

// A shape of a surface that meets nothing is refused with the line given: a body of it would
// fall through everything, a floor of it hold nothing.
Shape* Refused(Shape* shape, const char* error) {
    // Null passes through without a message; only a shape that exists and is empty gets the error
    // line. It is released here because the caller receives null and could not do so.
    if (!shape || !shape->Empty()) return shape;
    System::Print(error);
    shape->Release();
    return nullptr;
}

}  // namespace

Shape* Shape::ConvexHull(Surface* surface) {
    // A null surface is treated as having no driver, so one test covers both cases and GetCurrent
    // is not called, which could otherwise create a back end for nothing. PolyMesh and
    // ConvexDecomposition do the same.
    PhysicsDriver* driver = surface ? PhysicsDriver::GetCurrent() : nullptr;
    return driver ? Refused(driver->CreateConvexHullShape(surface, nullptr),
                            "Error: A convex hull needs surface points that enclose a volume (four or more, not "
                            "flat, not in a line, all numbers).")
                  : nullptr;
}

Shape* Shape::PolyMesh(Surface* surface) {
    PhysicsDriver* driver = surface ? PhysicsDriver::GetCurrent() : nullptr;
    // The null shape asks for a new one, so the mesh is not added to an existing shape.
    return driver ? Refused(driver->CreatePolyMeshShape(surface, nullptr),
                            "Error: A polygon mesh needs a surface with a triangle of some area and every point a "
                            "number.")
                  : nullptr;
}

Shape* Shape::ConvexDecomposition(Surface* surface) {
    PhysicsDriver* driver = surface ? PhysicsDriver::GetCurrent() : nullptr;
    return driver ? Refused(driver->CreateConvexDecompositionShape(surface),
                            "Error: A convex decomposition needs surface triangles that enclose a volume (not "
                            "none, flat or in a line, every point a number).")
                  : nullptr;
}

}  // namespace Corvantis
