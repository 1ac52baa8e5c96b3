#pragma once
// The instances of one surface drawn together: a matrix (carrying the instance colour in
// the w components of its rows) and an entity per instance. Every surface of a graphics
// driver owns one. The first instance of a collection registers the batch with the camera
// being rendered; the camera draws and clears its batches. Drawing is the back end's.
#include <vector>

#include "core/Mat4.h"
#include "core/Vec4.h"

namespace Corvantis {

class Camera;
class Entity;
class Surface;

// An instance's matrix as a batch keeps it: 16 plain floats, row i first (the order a Mat4
// sends), the instance colour in the rows' w. One cache line a record, where a Mat4 takes
// five: a frame writes and reads one per instance drawn.
struct alignas(64) InstanceMatrix {
    struct Row {
        float x, y, z, w;
    };
    Row i, j, k, t;

    void Set(const Mat4& m);
    // The 16 floats in row order.
    void GetFloats(float* out) const;
};

class Batch {
public:
    // Instances in use.
    int count = 0;
    // Indices 0..count-1 in use; the storage is kept by Clear and only grows.
    std::vector<InstanceMatrix> matrices;
    // No references held.
    std::vector<Entity*> entities;
    // The surface that owns the batch.
    Surface* surface = nullptr;
    // The camera collecting instances now and the first of them. A camera of another World
    // rendered from inside a render (a "Draw" function) collects behind the outer camera's
    // instances, draws only its own and hands the batch back (`outer`).
    Camera* collecting = nullptr;
    int first = 0;
    struct Collector {
        Camera* camera;
        int first;
    };
    std::vector<Collector> outer;

    Batch() = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    virtual ~Batch();

    // Adds the instance behind the others, draws only it, and forgets it again.
    virtual void DrawInstance(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity);
    // Stores one instance; the first one with a camera registers the batch with it.
    virtual void AddInstance(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity);
    // Drops the collecting camera's instances and hands the batch back to the camera it
    // interrupted, if any.
    virtual void Clear();
    // Draws the instances from `first` up to count - 1.
    virtual void Draw(Camera* camera, int first) = 0;

    // How a batch joins a camera's list of batches: the scene sets this. Unset, batches
    // register nowhere.
    typedef void (*CameraListFunction)(Camera* camera, Batch* batch);
    static void SetCameraList(CameraListFunction function);
    static CameraListFunction GetCameraList();
};

}  // namespace Corvantis
