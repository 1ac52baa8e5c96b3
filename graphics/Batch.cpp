/*
 * Collects instances in growing arrays and lets a nested camera borrow the batch. AddInstance
 * starts a collection when a different camera arrives, pushing the interrupted one on a stack;
 * Clear cuts the count back to where the collection began and pops the stack.
 */
#include "graphics/Batch.h"

namespace Corvantis {

namespace {
Batch::CameraListFunction cameralist = nullptr;
}

void Batch::SetCameraList(CameraListFunction function) { cameralist = function; }

Batch::CameraListFunction Batch::GetCameraList() { return cameralist; }

void InstanceMatrix::Set(const Mat4& m) {
    i = {m.i.x, m.i.y, m.i.z, m.i.w};
    j = {m.j.x, m.j.y, m.j.z, m.j.w};
    k = {m.k.x, m.k.y, m.k.z, m.k.w};
    t = {m.t.x, m.t.y, m.t.z, m.t.w};
}

void InstanceMatrix::GetFloats(float* out) const {
    for (const Row* row : {&i, &j, &k, &t}) {
        *out++ = row->x;
        *out++ = row->y;
        *out++ = row->z;
        *out++ = row->w;
    }
}

Batch::~Batch() = default;

void Batch::AddInstance(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity) {
    if (camera && camera != collecting) {
        // Camera A with 3 instances, interrupted by B, is saved as {A, 0} and first becomes 3; B's
        // Clear returns count to 3 and the batch to A.
        if (collecting) outer.push_back({collecting, first});
        collecting = camera;
        first = count;
        if (cameralist) cameralist(camera, this);
    }
    ++count;
    if (static_cast<int>(matrices.size()) < count) {
        matrices.resize(count * 2);
        entities.resize(count * 2, nullptr);
    }
    InstanceMatrix& m = matrices[count - 1];
    m.Set(matrix);
    // Must follow Set, which fills w from the matrix.
    m.i.w = color.x;
    m.j.w = color.y;
    m.k.w = color.z;
    m.t.w = color.w;
    entities[count - 1] = entity;
}

void Batch::DrawInstance(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity) {
    int before = count;
    // The null camera leaves the collecting state and the registration untouched.
    AddInstance(nullptr, matrix, color, entity);
    Draw(camera, before);
    count = before;
}

void Batch::Clear() {
    count = first;
    collecting = nullptr;
    first = 0;
    if (!outer.empty()) {
        collecting = outer.back().camera;
        first = outer.back().first;
        outer.pop_back();
    }
}

}  // namespace Corvantis
