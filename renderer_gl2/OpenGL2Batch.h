#pragma once
// The OpenGL 2 batch every OpenGL 2 surface owns: draws a run of its instances with one
// material set-up, skinning each instance's skeleton and handing each instance up to four
// lights (the world's directional lights first, then the entity's own, nearest first).
//
// OpenGL2Camera::DrawBatches builds the dense list of records at each draw: within each stretch
// of batches that draw opaque, depth tested and written (no decal, no draw mode of the
// material's own, which stays for the batches after it), the records are grouped by program,
// then material, in the order each first appears, so that the order follows the scene and never
// the heap (at equal depth the surface drawn last shows); any other batch keeps its place and
// nothing moves across it. Each run of consecutive batches of one material is drawn by DrawRun
// with one enable of the material and one set-up of the world's directional lights (the
// surfaces enable their arrays only, Surface::ArraysOnly); unused light slots are cleared, and
// an instance lit by the world's lights alone after another one of the run sends no light
// arrays. A batch keeps its instances' matrices as InstanceMatrix records, 16 floats and one
// cache line each, sent through OpenGL2Uniform::SetMat4(const float*); DrawRun asks for each
// batch, its surface, the arrays the program reads and their banks some batches ahead of the
// one it draws (PrefetchAhead), and a surface decides by an entry's kind whether the program
// reads an array before it looks at the array. Draw draws one batch the same way (the sorted
// pass, an instance drawn at once).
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
