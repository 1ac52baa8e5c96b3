#pragma once
// The point of hearing (class id 7): an entity whose global matrix places the sound
// driver's listener. The sound back end makes it (SoundDriver::CreateListener) and follows
// its matrix changes; with several listeners the one moved last is the one heard through.
// Listeners are never copied.
//
// Create (also used by the map reader) goes through SoundDriver::CreateListener, which the
// OpenAL driver answers with sound/OpenALListener (so sound/ links the scene). UpdateMatrix
// hands the global matrix to the current driver's PlaceListener: the OpenAL listener's position
// and orientation and the position sources are culled against.
#include "scene/Entity.h"

namespace Corvantis {

class Listener : public Entity {
public:
    Listener();
    ~Listener() override;
    std::string GetClassName() override;
    // Null: listeners are not copied.
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;

    // A new listener from the current sound driver, parented keeping its world-space place
    // (also with no parent); null when there is no sound driver or it makes no listener.
    static Listener* Create(Entity* parent = nullptr);
};

}  // namespace Corvantis
