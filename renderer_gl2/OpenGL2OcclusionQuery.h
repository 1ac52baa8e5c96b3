#pragma once
// The OpenGL 2 occlusion query: a samples-passed query object, read without waiting. The
// result starts at 100 and Reset sets 1000, both above the culling threshold, so a query
// that never delivered counts as visible.
#include "graphics/OcclusionQuery.h"

namespace Corvantis {

class OpenGL2GraphicsDriver;

class OpenGL2OcclusionQuery : public OcclusionQuery {
public:
    unsigned int query = 0;
    int result = 100;
    bool active = false;
    bool issued = false;
    bool pending = false;

    // Makes the GL query when the driver supports occlusion queries.
    explicit OpenGL2OcclusionQuery(OpenGL2GraphicsDriver* driver);
    ~OpenGL2OcclusionQuery() override;

    void Reset() override;
    void Begin() override;
    void End() override;
    int GetResult() override;
    // Running 1, never issued or reset 0, pending 2, delivered 3 (asked of GL once).
    int GetStatus() override;
};

}  // namespace Corvantis
