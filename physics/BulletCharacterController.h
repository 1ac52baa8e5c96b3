#pragma once
// The character controller's movement solve on Bullet. Bullet never integrates the
// character: once per fixed step the controller computes its velocity from its input or
// its agent, probes the ground with a convex cast of its cylinder, resolves overlaps with
// nearby bodies and characters by direct contact queries, pushes them, leaves collision
// records (the simulation calls their "Collision" functions after the step), and goes idle
// once it has come to rest.
#include <vector>

#include "scene/CharacterController.h"

namespace Corvantis {

class BulletShape;
class PickInfo;

class BulletCharacterController : public CharacterController {
public:
    Vec3 negativecorrection{0.0f, 0.0f, 0.0f};
    Vec3 positivecorrection{0.0f, 0.0f, 0.0f};
    Vec3 velocity{0.0f, 0.0f, 0.0f};
    std::vector<Entity*> neighbours;
    // The base's cylinder stands for the library body of the controller: the casts and
    // contact queries use it (never a body in the Bullet world, which would sit at the origin).
    Vec3 groundvelocity{0.0f, 0.0f, 0.0f};
    // On ground when the step began: only then does sinking ground below the feet carry them.
    bool riding = false;
    // The ground found by the probe this step is under the feet (not a step met above them).
    bool standing = false;

    // Mass ≤ 0 ignores the force.
    void AddForce(const Vec3& force) override;
    Vec3 GetVelocity() override { return velocity; }
    void Update() override;

    virtual Vec3 GetVelocity(bool local);
    // Hits below `lowest` are not ground (the feet, when not given).
    virtual bool ConvexCast(const Vec3& from, const Vec3& to, PickInfo& result);
    bool ConvexCast(const Vec3& from, const Vec3& to, PickInfo& result, float lowest);
    virtual bool CheckGround();
    virtual void Move();
    virtual void CollectNeighbours();

    static BulletCharacterController* Make(Entity* entity, float radius, float height, float stepheight,
                                           float crouchheight);

    Vec3 Position() const { return Vec3(pose.t.x, pose.t.y, pose.t.z); }
    void SetPositionOnly(const Vec3& p) { pose.SetTranslation(p); }

private:
    void ReleaseNeighbours();
    void MoveAgainstBody(Entity* other);
    void MoveAgainstCharacter(Entity* other);
};

}  // namespace Corvantis
