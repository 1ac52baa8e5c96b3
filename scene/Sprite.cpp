/*
 * Draws a flat quad that turns to face whichever camera renders it. The constructor builds one
 * unit quad per sprite, and size and angle are only stored until Draw works them into a fresh
 * matrix for each camera. Without a graphics driver there is no quad, so the code that uses it
 * checks for null first.
 */
#include "scene/Sprite.h"

#include "core/GraphicsDriver.h"
#include "graphics/Batch.h"
#include "graphics/Surface.h"
#include "scene/Camera.h"
#include "scene/StartScope.h"

namespace Corvantis {

Sprite::Sprite() {
    renderable = 1;
    renderablecount = 1;
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    if (!driver) return;
    quadsurface = driver->CreateSurface();
    // Corners lie half a unit from the centre, so size gives the full width and height; v is 1
    // along the bottom edge and 0 along the top.
    quadsurface->AddVertex(-0.5f, -0.5f, 0, 0, 0, 1, 0, 1);
    quadsurface->AddVertex(0.5f, -0.5f, 0, 0, 0, 1, 1, 1);
    quadsurface->AddVertex(0.5f, 0.5f, 0, 0, 0, 1, 1, 0);
    quadsurface->AddVertex(-0.5f, 0.5f, 0, 0, 0, 1, 0, 0);
    quadsurface->AddTriangle(0, 1, 2);
    quadsurface->AddTriangle(0, 2, 3);
}

Sprite::~Sprite() {
    if (quadsurface) quadsurface->Release();
    quadsurface = nullptr;
}

std::string Sprite::GetClassName() { return "Sprite"; }

Sprite* Sprite::CopySettings(bool withmaterial, bool recursive) {
    Sprite* copy = Create(nullptr);
    copy->size = size;
    copy->angle = angle;
    // The copy's constructor made its own quad, which needs the material set separately.
    if (withmaterial && copy->quadsurface) copy->quadsurface->SetMaterial(material);
    CopyTo(copy, recursive);
    return copy;
}

Entity* Sprite::Copy(bool recursive) {
    StartScope starts;
    return starts.Finish(CopySettings(true, recursive));
}

Entity* Sprite::Instance(bool recursive) {
    StartScope starts;
    return starts.Finish(CopySettings(false, recursive));
}

void Sprite::SetMaterial(Material* m, bool recursive) {
    // Draw submits the quad's batch, so the quad must get the material as well as the entity.
    if (quadsurface) quadsurface->SetMaterial(m);
    Entity::SetMaterial(m, recursive);
}

void Sprite::SetSize(float width, float height) { size = Vec2(width, height); }
Vec2 Sprite::GetSize() { return size; }
void Sprite::SetAngle(float degrees) { angle = degrees; }

void Sprite::Draw(Camera* camera, bool, bool) {
    if (!quadsurface || !quadsurface->batch) return;
    // The camera's batch keeps this sprite until the render ends.
    HoldUntilRenderEnds();
    Vec4 colour = color[0];
    Mat4 m;
    Vec3 p = GetPosition(true);
    // In projection mode 1 the quad faces the camera's position; otherwise it faces against the
    // camera's view axis, whatever the sprite's position.
    Vec3 d = camera->projectionmode == 1 ? camera->GetPosition(true) - p : -camera->mat.k.xyz();
    m.AlignToVector(d.Normalize(), 2);
    Mat4 r;
    r.SetRotation(0, 0, angle);
    m = m * r;
    // Scaling the already turned axes keeps the quad rectangular: with size 2 by 4, a corner lies
    // 1 along i and 2 along j from the centre.
    m.i = m.i * size.x;
    m.j = m.j * size.y;
    m.t = Vec4(p.x, p.y, p.z, 1);
    camera->DrawInstance(quadsurface->batch, m, colour, this);
}

Sprite* Sprite::Create(Entity* parent) {
    Sprite* sprite = new Sprite;
    if (parent) sprite->SetParent(parent, false);
    return sprite;
}

}  // namespace Corvantis
