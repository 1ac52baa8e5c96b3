#pragma once
// Lights: the common base keeps a range, the list of the models and brushes it lights (the
// counterpart of each entity's lights list), its place in the world's light list and, for
// point and spot lights, in the light list of its octree node. Point and spot lights relink
// whenever they move or are shown again; directional lights never link.
//
// Both sides of a link are kept (Light::litentities, Entity::lights), as is the light's place
// in the octree node's light list.
#include <list>

#include "core/Vec2.h"
#include "scene/Entity.h"

namespace Corvantis {

class Light : public Entity {
public:
    // Place in the world's light list (every light of the world).
    EntityList::iterator lightlistposition;
    // Place in the octree node's light list (point and spot lights).
    EntityList::iterator octreelightposition;
    // The models and brushes this light is linked to; no references.
    std::list<Entity*> litentities;
    float range = 5.0f;
    Vec2 coneangles{0.0f, 90.0f};
    // Distance to the entity whose light list is being sorted.
    float sortdistance = 0.0f;

    Light();
    // Unlinks, then leaves the world's and the octree node's light lists.
    ~Light() override;
    std::string GetClassName() override;
    void RemoveFromOctree() override;
    void UnlinkLights() override;
    // Links the light to every model and brush whose box meets the light's box.
    void LinkLights() override;
    void UpdateOctreeNode(bool immediate = false) override;
    void SetMatrix(const Mat4& m, bool global = true) override;
    // Shows a hidden light and relinks it; a visible light is left alone.
    void Show() override;
    void UpdateMatrix() override;

    // Stores the range, rebuilds the boxes and re-places the light; links stay until it moves.
    virtual void SetRange(float range);
    virtual float GetRange();

protected:
    // The light's octree node as of the last light-list bookkeeping.
    OctreeNode* lightnode = nullptr;
    // One entity reported by the world for LinkLights: linked when it is a model or a
    // brush meeting the light's box, its renderable children examined either way.
    void LinkStep(Entity* entity);
    static void LinkCallback(Entity* entity, Object* light);
    // Leaves the light list of the node recorded in lightnode.
    void LeaveNodeLightList();
};

class DirectionalLight : public Light {
public:
    // Place in the world's directional-light list.
    std::list<DirectionalLight*>::iterator directionallistposition;

    DirectionalLight();
    ~DirectionalLight() override;
    std::string GetClassName() override;
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;
    // Moves without relinking.
    void UpdateMatrix() override;

    // With a parent the light is placed relative to it.
    static DirectionalLight* Create(Entity* parent = nullptr);
};

class PointLight : public Light {
public:
    PointLight();
    ~PointLight() override;
    int GetClass() override;
    std::string GetClassName() override;
    // The local box is the cube of half side range.
    void UpdateAABB(int flags) override;
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;

    // Made by the current graphics driver ("Assert failed." without one); with a parent
    // the light keeps its world-space place.
    static PointLight* Create(Entity* parent = nullptr);
};

class SpotLight : public Light {
public:
    SpotLight();
    ~SpotLight() override;
    int GetClass() override;
    std::string GetClassName() override;
    // Exactly LocalAABB sets the local box to the cube of half side range.
    void UpdateAABB(int flags) override;
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;

    virtual void SetConeAngles(float x, float y);
    virtual Vec2 GetConeAngles();

    // With a parent the light sits at the parent's origin.
    static SpotLight* Create(Entity* parent = nullptr);
};

}  // namespace Corvantis
