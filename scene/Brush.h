#pragma once
// The entity of level geometry: one convex hull whose faces carry materials, planar
// texture mapping, smoothing groups and lightmaps, in the brush's local space. Brushes are
// made by the scene-file reader, which merges most of them into models; those that stay
// are drawn face by face, picked against their faces and smoothed with their neighbours.
//
// Faces are drawn through the faces' batches (alone, for its projected shadow, with the faces
// drawn at once); a copy keeps each face's material.
#include "scene/Entity.h"

namespace Corvantis {

class ConvexHull;
class Face;

class Brush : public Entity {
public:
    // One reference held.
    ConvexHull* hull = nullptr;
    // Degrees: faces of one smoothing group share vertex normals up to this angle.
    float smoothangle = 45.0f;

    Brush();
    ~Brush() override;
    int GetClass() override;
    std::string GetClassName() override;

    void BuildShape(bool a = false, bool b = false) override;
    bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0, bool closest = false,
              bool recursive = false, int collisiontype = 0) override;
    void UpdateAABB(int flags) override;
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;
    void SetMaterial(Material* material, bool recursive = false) override;
    void Draw(Camera* camera, bool recursive, bool flag) override;
    // Draws its faces at once (a projected shadow renders its caster alone this way).
    void DrawChildren(Camera* camera, bool flag) override;

    virtual void UpdateTextureCoordinates();
    virtual void CopyTo(Brush* target, int mode);
    // Fatal "Face index out of range." outside the faces.
    virtual Face* GetFace(int index);
    virtual void CenterPivot();
    virtual void CollapseTransform();
    virtual void SetVertexPosition(int index, float x, float y, float z);
    virtual Vec3 GetVertexPosition(int index);
    virtual int AddVertex(float x, float y, float z);
    // A new face with the brush's material.
    virtual Face* AddFace();
    // Finishes the geometry: planes, orientation, surfaces, boxes, normals, mapping, shape.
    virtual void Build();
    virtual int CountFaces();
    virtual void ScaleHull(float x, float y, float z);
    virtual void TranslateVertices(float x, float y, float z);
    virtual void Refresh(float a, float b, float c);
    virtual void ScaleVertices(float x, float y, float z);
    // Smoothed vertex normals by smoothing group, across this hull and touching brushes.
    virtual void UpdateNormals();

    // A new brush with an empty hull of the current graphics driver.
    static Brush* Create(Entity* parent = nullptr);
    // The world box query's callback of UpdateNormals.
    static void CollectBrushesInBox(Entity* entity, Object* brush);
};

}  // namespace Corvantis
