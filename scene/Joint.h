#pragma once
// An entity (class id 17) that constrains a child entity to a parent entity: a hinge, a
// ball, a slider or a fixed weld. The creators record both poses, link the joint into both
// entities' joint lists and ask both bodies to build; the physics back end makes its own
// constraint before the next step.
#include <list>

#include "core/Mat4.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "scene/Entity.h"

namespace Corvantis {

class Joint : public Entity {
public:
    static constexpr int BallType = 2;
    static constexpr int SliderType = 3;
    static constexpr int FixedType = 4;
    static constexpr int HingeType = 1;

    EntityList::iterator worldlink;  // place in the World's joint list
    Entity* child = nullptr;
    Entity* parent = nullptr;
    Mat4 childmat;
    Mat4 parentmat;
    Vec3 pin{0.0f, 0.0f, 1.0f};
    int type = 0;
    bool limitsenabled = false;
    float limits[2] = {0.0f, 0.0f};
    Vec3 position{0.0f, 0.0f, 0.0f};  // the pivot, global space
    std::list<Joint*>::iterator childlink;
    std::list<Joint*>::iterator parentlink;

    Joint();
    // Leaves the child's, the parent's and the World's joint lists.
    ~Joint() override;
    std::string GetClassName() override;
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;

    virtual void SetLimits(float limit1, float limit2) = 0;
    virtual Vec2 GetLimits();
    // Called by an entity that is going: forgets it, and the constraint that holds it.
    virtual void Detach(Entity* entity);

    // Each answers null without a physics driver or with a null child or parent.
    static Joint* Hinge(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent);
    static Joint* Hinge(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent,
                        float limit1, float limit2);
    static Joint* Ball(float x, float y, float z, Entity* child, Entity* parent);
    static Joint* Ball(float x, float y, float z, Entity* child, Entity* parent, float cone);
    static Joint* Ball(float x, float y, float z, Entity* child, Entity* parent, float cone, float twist);
    static Joint* Slider(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent);
    static Joint* Slider(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent,
                         float limit1, float limit2);
    static Joint* Fixed(float x, float y, float z, Entity* child, Entity* parent);

protected:
    static Joint* Create(int type, const Vec3& position, const Vec3& pin, Entity* child, Entity* parent);
};

}  // namespace Corvantis
