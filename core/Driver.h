#pragma once

// The common base of the four driver kinds (graphics, physics, sound, network).
//
// Every driver has a name and an asset cache: a map from the lower-case real path of a
// file to the shared Asset loaded from it. The cache holds plain pointers (no reference
// counts): an asset removes its own entry when it is destroyed, and a driver that is
// deleted deletes the assets still in its map.
//
// Each kind (GraphicsDriver, PhysicsDriver, SoundDriver, NetworkDriver) keeps one
// process-wide current driver with static GetCurrent/SetCurrent. The kinds live in core/
// and never include a back end: a back end registers a factory for its kind with
// DriverFactory<Kind>::Set, and the kind's GetCurrent calls that factory when it must
// create the default driver. The factory answers a new driver or null.
//
// GetCurrent answers null while a kind has no back end. No static initialiser registers one:
// the back ends are chosen in one place, RegisterDefaultBackends (app/DefaultBackends.h), which
// the program, the tests' support code (tests/support/DefaultBackends.cpp, which also checks
// that each kind has one), the fuzzers that reach a back end and the benchmarks call. The
// scene, the render resources and the scripts reach the back ends only through these
// interfaces.

#include <map>
#include <string>

#include "core/Object.h"

namespace Corvantis {
class Asset;

class Driver : public Object {
public:
    // "" for every driver except a graphics back end, which sets its own name.
    std::string name;

    // Key: String::Lower of the asset's real path (a font's key also carries its size,
    // style and character set). Plain pointers, no references held.
    std::map<std::string, Asset*> assetcache;

    Driver();
    // Deletes every asset still in the cache (each asset's own destructor leaves the
    // map, so the entry is taken out before the asset is deleted), then empties it.
    virtual ~Driver();

    virtual std::string GetName();

    // The cached asset of the file at path, or null. Adds no reference: loaders add
    // it on a hit. An empty key gives null; an entry holding null is erased. An asset whose
    // destruction has begun (its count reached 0) is not found: its destructor may run a script
    // that loads its path (a prefab's tree, a script class's "Cleanup"), and that load reads
    // the file as on a miss.
    virtual Asset* FindAsset(const std::string& path);

    // True while the driver exists. An asset kept out of the cache (Unmanaged, a copy)
    // may outlive its driver and must not use it then.
    static bool IsLive(const Driver* driver);

protected:
    // Deletes every cached asset while the derived driver still exists (the assets'
    // destructors may use it); the Driver destructor does the same for what is left.
    void DeleteCachedAssets();
};

// The registered default back end of one driver kind. Kind is the driver base class
// (SoundDriver, PhysicsDriver, GraphicsDriver, NetworkDriver).
//
//     // in the back end's .cpp
//     static SoundDriver* MakeOpenAL() { return new OpenALSoundDriver; }
//     void OpenALSoundDriver::Register() { DriverFactory<SoundDriver>::Set(MakeOpenAL); }
//
//     // in SoundDriver::GetCurrent
//     if (!current) { SoundDriver* d = DriverFactory<SoundDriver>::Create(); ... }
template <class Kind>
class DriverFactory {
public:
    using Function = Kind* (*)();

    static void Set(Function f) { function() = f; }
    static Function Get() { return function(); }
    // A new driver from the registered factory; null when none is registered.
    static Kind* Create() { return function() ? function()() : nullptr; }

private:
    static Function& function() {
        static Function f = nullptr;
        return f;
    }
};
}  // namespace Corvantis
