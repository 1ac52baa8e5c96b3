/*
 * Answers device queries from process-wide state: orientation starts as Landscape and keeps the
 * last value set; acceleration starts at zero.
 */
#include "window/Device.h"

namespace Corvantis {

namespace {

Vec3& Acceleration() {
    static Vec3 acceleration(0, 0, 0);
    return acceleration;
}

int orientation = Device::Landscape;

}  // namespace

Vec3 Device::GetAcceleration() { return Acceleration(); }

void Device::SetOrientation(int o) {
    if (o != orientation) orientation = o;
}

int Device::GetOrientation() { return orientation; }

}  // namespace Corvantis
