#pragma once
// An edge of a ConvexHull: a pair of hull vertices and the faces on either side of it.
// The hull creates, copies and deletes its edges.
#include "core/Object.h"

namespace Corvantis {

class Face;

class Edge : public Object {
public:
    int vertex0 = 0;
    int vertex1 = 0;
    // The face whose corner pair created the edge; not owned.
    Face* face0 = nullptr;
    // The second face on the pair, or null; not owned.
    Face* face1 = nullptr;

    // A new edge with the same vertices and faces.
    virtual Edge* Copy();
};

}  // namespace Corvantis
