#pragma once
// Orientation and acceleration of handheld devices, with their desktop answers.
#include "core/Vec3.h"

namespace Corvantis {

class Device {
public:
    static constexpr int Landscape = 0;
    static constexpr int Portrait = 1;

    // A copy of the process-wide acceleration, which stays (0, 0, 0) on the desktop.
    static Vec3 GetAcceleration();
    // Stores the orientation (nothing else reads it); starts at Landscape.
    static void SetOrientation(int orientation);
    static int GetOrientation();
};

}  // namespace Corvantis
