#pragma once
// DebugUtils' immediate-mode drawing turned into engine surfaces: every filled triangle or
// quad batch becomes one Surface (flat-shaded triangles), line and point batches are
// dropped. Each NavTile draws its polygon mesh into its own debugger when it commits, and a
// camera in navigation debug mode draws the kept surfaces. Included by navigation sources
// and tests only (it carries the DebugUtils header).
#include <vector>

#include <DebugDraw.h>

#include "core/Vec4.h"

namespace Corvantis {

class Material;
class Surface;

class NavMeshDebugger : public duDebugDraw {
public:
    static constexpr const char* MaterialPath = "Materials/Common/NavMesh.mat";

    std::vector<Surface*> surfaces;  // the kept batches, one reference each
    int primitive = 0;               // DebugUtils primitive of the open batch
    Surface* current = nullptr;      // the open batch, null without a graphics driver
    Vec4 color;                      // random red, green and blue, alpha 0.5
    Material* material = nullptr;    // loaded at the first batch, one reference

    NavMeshDebugger();
    ~NavMeshDebugger() override;

    void depthMask(bool) override {}
    void texture(bool) override {}
    void begin(duDebugDrawPrimitives prim, float size = 1.0f) override;
    void vertex(const float* pos, unsigned int color) override;
    void vertex(const float x, const float y, const float z, unsigned int color) override;
    void vertex(const float* pos, unsigned int color, const float* uv) override;
    void vertex(const float x, const float y, const float z, unsigned int color, const float u, const float v) override;
    void end() override;

    // Releases every kept surface.
    virtual void Clear();
};

}  // namespace Corvantis
