#include "core/Shape.h"

#include "core/PhysicsDriver.h"

namespace Corvantis {

std::string Shape::GetClassName() { return "Shape"; }

Surface* Shape::GetSurface() { return surface; }

void Shape::BuildSurfaces() {}

bool Shape::Pick(const Vec3&, const Vec3&, PickInfo&, const Vec3&, bool) { return false; }

bool Shape::PickTransformed(Shape*, const Vec3&, const Vec3&, PickInfo&, bool) { return false; }

Surface* Shape::Extract(const AABB&) { return nullptr; }

Shape* Shape::Share() { return nullptr; }

void Shape::ReleaseSurfaces() {
    // Surface derives from Object by single inheritance (through Asset or directly).
    for (Surface** s : {&surface, &wiresurface}) {
        if (!*s) continue;
        Object* object = reinterpret_cast<Object*>(*s);
        *s = nullptr;
        object->Release();
    }
}

Shape* Shape::Load(const std::string& path, int flags) {
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    if (!driver) return nullptr;
    return Asset::LoadShared<Shape>(driver, path, flags, "shape", [driver]() { return driver->CreateShape(); });
}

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

Shape* Shape::ConvexHull(Surface* surface) {
    PhysicsDriver* driver = surface ? PhysicsDriver::GetCurrent() : nullptr;
    return driver ? driver->CreateConvexHullShape(surface, nullptr) : nullptr;
}

Shape* Shape::PolyMesh(Surface* surface) {
    PhysicsDriver* driver = surface ? PhysicsDriver::GetCurrent() : nullptr;
    return driver ? driver->CreatePolyMeshShape(surface, nullptr) : nullptr;
}

Shape* Shape::ConvexDecomposition(Surface* surface) {
    PhysicsDriver* driver = surface ? PhysicsDriver::GetCurrent() : nullptr;
    return driver ? driver->CreateConvexDecompositionShape(surface) : nullptr;
}

}  // namespace Corvantis
