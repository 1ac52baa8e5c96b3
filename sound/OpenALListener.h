#pragma once
// The OpenAL listener entity: whenever its global matrix changes it places the current
// OpenAL driver's listener there (position and orientation) and moves the point against
// which that driver culls sources by range.
#include "scene/Listener.h"

namespace Corvantis {

class OpenALListener : public Listener {
public:
    void UpdateMatrix() override;
};

}  // namespace Corvantis
