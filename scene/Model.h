#pragma once
// The entity that carries renderable geometry: an ordered list of surfaces drawn with the
// entity's global matrix. Models are made through the graphics driver (CreateModel), by
// the primitive builders, by loading a model file and by copying another model.
#include <vector>

#include "scene/Entity.h"

namespace Corvantis {

class ModelFactory;
class Surface;
class Texture;

class Model : public Entity {
public:
    // Place in the world's models list.
    EntityList::iterator modellistposition;
    // The cached model file this model was instanced from; one reference, shared with
    // the other instances.
    ModelFactory* factory = nullptr;
    // Made by the scene-file reader from collapsed brushes.
    unsigned char collapsed = 0;
    // The entity whose shadow model this is.
    Entity* shadowowner = nullptr;
    // The geometry, one reference each, in drawing, picking and stream order.
    std::vector<Surface*> surfaces;

    Model();
    ~Model() override;
    // Asks the processor for the parts a model draws with, in stages: stage 0 reads only what
    // Entity::Prefetch asked for, stage n only what stage n - 1 asked for (the surface list,
    // its storage, the surfaces, then their batches and materials). Reads only what the model
    // holds a reference to, runs no script and changes nothing.
    static constexpr int PrefetchStages = 4;
    void PrefetchParts(int stage) const;
    int GetClass() override;
    std::string GetClassName() override;
    void WriteToStream(Stream* stream) override;
    void ReadFromStream(Stream* stream) override;
    bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0, bool closest = false,
              bool recursive = false, int collisiontype = 0) override;
    void UpdateAABB(int flags) override;
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;
    void DrawChildren(Camera* camera, bool flag) override;
    // Deletes the children, first merging the geometry of every model below into target
    // (into this model when there is none), surface by surface of the same material.
    void ReleaseChildren(Entity* target = nullptr) override;
    void SetMaterial(Material* material, bool recursive = false) override;

    virtual void FlipNormals();
    virtual int CountSurfaces();
    // Fatal "Surface index out of range." outside 0..count - 1.
    virtual Surface* GetSurface(int index);
    // copy true gives the target copies of the surfaces; false shares them (and the factory).
    virtual void CopySurfacesTo(Model* target, bool copy);
    // The first surface with this material and texture reference (by identity), or null.
    virtual Surface* FindSurface(Material* material, Texture* texture = nullptr);
    // The entity's collision shape from all surfaces, as one polygon mesh.
    virtual void UpdateSurfaces();
    virtual void TranslateSurfaces(float x, float y, float z);
    virtual void RotateSurfaces(float x, float y, float z);
    virtual void ScaleSurfaces(float x, float y, float z);

    // A new empty surface at the end of the list; null (with "Graphics driver does not
    // exist.") without a graphics driver.
    Surface* AddSurface();

    // A new model of the current graphics driver, placed relative to the parent; null
    // without a graphics driver.
    static Model* Create(Entity* parent = nullptr);
    // An instance of the cached model file, or null with "Error: Failed to load model ...".
    static Model* Load(const std::string& path, int flags = 0);
    // Primitives centred on the origin. Builders answer null without a graphics driver;
    // cones and cylinders need 3 segments, spheres 2.
    static Model* Box(Entity* parent = nullptr);
    static Model* Box(float size, Entity* parent = nullptr);
    static Model* Box(float width, float height, float depth, Entity* parent = nullptr);
    static Model* Cone(int segments = 16, Entity* parent = nullptr);
    static Model* Sphere(int segments = 16, Entity* parent = nullptr);
    static Model* Cylinder(int segments = 16, Entity* parent = nullptr);

private:
    // Applies one surface operation to every surface, then refreshes the boxes and the octree.
    template <class Operation>
    void ForEachSurfaceThenRefresh(Operation operation);
};

}  // namespace Corvantis
