#pragma once
// Base of every resource loaded from a file by its path and shared through a driver's
// asset cache, and the one load contract that every static Load follows.
#include <functional>
#include <string>

#include "core/Object.h"

namespace Corvantis {

class Driver;
class Stream;

class Asset : public Object {
public:
    // Load flags.
    static constexpr int Unmanaged = 1;  // neither look the path up in the cache nor enter it
    static constexpr int CreateNew = 2;  // keep (and cache) the new asset even when Reload fails
    static constexpr int LoadQuiet = 4;  // read by the map loader only

    // The real path (a font's carries its size, style and character set; a script
    // component's is lower case). Scripts read and write it as the variable `path`.
    std::string path;
    // The path as the file's storage spells it, found as the asset was loaded (a game's
    // folders may be asked for in any letter case): the log lines name it. "" until loaded.
    std::string spelled;
    // The driver whose cache may hold the asset.
    Driver* driver = nullptr;
    // The file its load opened to name it in the loading line, until the reader takes it.
    Stream* opened = nullptr;

    Asset();
    // Leaves the owner's cache (only the entry that names this asset), then clears the path.
    virtual ~Asset();

    // Called by a driver as it goes: the assets that outlive it (uncached ones) lose their
    // link, so a later driver made at the same address is never taken for their owner.
    static void ForgetDriver(const Driver* gone);

    std::string GetClassName() override;
    // {path="<path>"}
    std::string Debug() override;

    virtual std::string GetPath();
    // The path the asset's log lines name: the spelling found at load while the path names
    // the same file (in any letter case), else the path as it stands.
    std::string LogPath() const;
    // Reads the asset's data from its path; true when the data was read.
    virtual bool Reload(int flags) = 0;
    // The reader's stream of its file: the one its load opened, else a fresh read of the path;
    // null when there is no such file. Notes the stream's name as the asset's spelling.
    Stream* ReadOwnFile();
    // Releases what the asset has loaded.
    virtual void Reset() = 0;
    // A new asset holding a copy of the data; null for the kinds that hand out instances.
    virtual Asset* Copy() = 0;

    // The words a kind prints while it is loaded. An empty line is not printed.
    struct LoadLines {
        std::string loading;  // printed by Load after a cache miss, before the object is made
        std::string error;    // printed when Reload fails and CreateNew does not keep the object
    };
    // "Loading <kind> \"<realpath>...\"" and "Error: Failed to load <kind> \"<realpath>\"". A
    // load that prints its loading line first opens the file and hands its lines the name the
    // stream opened (its reader takes it through ReadOwnFile); a kind whose reader prints the
    // line names the stream it opened and sets spelled.
    static LoadLines StandardLines(const std::string& kind, const std::string& realpath);

    // The load contract for a shared kind (one object, one more reference per load).
    // driver: the kind's current driver; null loads uncached, as with Unmanaged.
    // lines: the kind's lines for a real path. create: makes the empty object, or null.
    // iskind: true when a cached asset is of this kind (another kind is loaded uncached).
    static Asset* LoadShared(Driver* driver, const std::string& path, int flags,
                             const std::function<LoadLines(const std::string& realpath)>& lines,
                             const std::function<Asset*()>& create, const std::function<bool(Asset*)>& iskind);

    // The kind-typed form: T is the asset class, the factory answers a T*.
    template <class T>
    static T* LoadShared(Driver* driver, const std::string& path, int flags, const std::string& kind,
                         const std::function<T*()>& create) {
        Asset* asset = LoadShared(
            driver, path, flags, [&kind](const std::string& realpath) { return StandardLines(kind, realpath); },
            [&create]() -> Asset* { return create(); }, [](Asset* a) { return dynamic_cast<T*>(a) != nullptr; });
        return static_cast<T*>(asset);
    }

    // The load contract for an instance kind: a cache hit, or a fresh load, gives a new
    // instance that holds the reference keeping the asset alive.
    // instance: makes an instance of the asset (adding the reference it holds), or null.
    // honourcreatenew: false when only a successful Reload keeps the object.
    // releasebeforeerror: the failed object is released before the error line is printed.
    static Object* LoadInstance(Driver* driver, const std::string& path, int flags,
                                const std::function<LoadLines(const std::string& realpath)>& lines,
                                const std::function<Asset*()>& create, const std::function<bool(Asset*)>& iskind,
                                const std::function<Object*(Asset*)>& instance, bool honourcreatenew = true,
                                bool releasebeforeerror = false);
};

}  // namespace Corvantis
