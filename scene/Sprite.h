#pragma once
// A camera-facing textured quad of a given size, turned by an angle about the view axis.
// Its class id stays 0: there is no sprite class constant.
#include "core/Vec2.h"
#include "scene/Entity.h"

namespace Corvantis {

class Surface;

class Sprite : public Entity {
public:
    Vec2 size{1.0f, 1.0f};
    // Degrees about the view axis.
    float angle = 0.0f;
    // The unit quad drawn for the sprite; one reference. Null without a graphics driver.
    Surface* quadsurface = nullptr;

    Sprite();
    ~Sprite() override;
    std::string GetClassName() override;
    // Settings and material; never the children.
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;
    void SetMaterial(Material* material, bool recursive = false) override;
    // Draws the quad at once, facing the camera; children are not drawn.
    void Draw(Camera* camera, bool recursive, bool flag) override;

    virtual void SetSize(float width, float height);
    virtual Vec2 GetSize();
    virtual void SetAngle(float degrees);

    // With a parent the sprite is placed relative to it.
    static Sprite* Create(Entity* parent = nullptr);

private:
    Sprite* CopySettings(bool withmaterial, bool recursive);
};

}  // namespace Corvantis
