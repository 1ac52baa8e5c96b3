#pragma once
// The OpenGL 2 batch every OpenGL 2 surface owns: draws a run of its instances with one
// material set-up, skinning each instance's skeleton and handing each instance up to four
// lights (the world's directional lights first, then the entity's own, nearest first).
#include "graphics/Batch.h"

namespace Corvantis {

class Material;

class OpenGL2Batch : public Batch {
public:
    void Draw(Camera* camera, int first) override;
    // Draws the batches in turn, each from its `first` instance, with one enable of their
    // material: every batch's surface must draw with the same material (DrawnMaterial).
    static void DrawRun(Camera* camera, Batch* const* batches, int n);
    // The material a surface draws with: its own, else its driver's fallback; null for none.
    static Material* DrawnMaterial(Surface* surface);
};

}  // namespace Corvantis
