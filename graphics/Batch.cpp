#include "graphics/Batch.h"

namespace Corvantis {

namespace {
Batch::CameraListFunction cameralist = nullptr;
}

void Batch::SetCameraList(CameraListFunction function) { cameralist = function; }

Batch::CameraListFunction Batch::GetCameraList() { return cameralist; }

Batch::~Batch() = default;

void Batch::AddInstance(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity) {
    if (camera && camera != collecting) {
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
    Mat4& m = matrices[count - 1];
    m = matrix;
    m.i.w = color.x;
    m.j.w = color.y;
    m.k.w = color.z;
    m.t.w = color.w;
    entities[count - 1] = entity;
}

void Batch::DrawInstance(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity) {
    int before = count;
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
