#include "files/Asset.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/Debug.h"
#include "core/Driver.h"
#include "core/String.h"
#include "core/System.h"
#include "files/FileSystem.h"
#include "files/Stream.h"

namespace Corvantis {

namespace {
// Every asset alive. Never destroyed: assets may go during static destruction.
std::set<Asset*>& LiveAssets() {
    static std::set<Asset*>* live = new std::set<Asset*>;
    return *live;
}
}  // namespace

Asset::Asset() { LiveAssets().insert(this); }

void Asset::ForgetDriver(const Driver* gone) {
    for (Asset* asset : LiveAssets())
        if (asset->driver == gone) asset->driver = nullptr;
}

Asset::~Asset() {
    LiveAssets().erase(this);
    if (opened) opened->Release();
    // An uncached asset may outlive its driver; a cached one goes with it.
    if (Driver::IsLive(driver)) {
        auto& cache = driver->assetcache;
        auto it = path.empty() ? cache.end() : cache.find(String::Lower(path));
        if (it != cache.end() && it->second == this) {
            cache.erase(it);
        } else {
            // The stored path no longer names the entry (a script renamed the asset, even
            // to ""): never leave the cache pointing at a deleted asset.
            for (auto e = cache.begin(); e != cache.end();) {
                if (e->second == this) {
                    e = cache.erase(e);
                } else {
                    ++e;
                }
            }
        }
    }
    path.clear();
}

std::string Asset::GetClassName() { return "Asset"; }

std::string Asset::Debug() { return "{path=\"" + path + "\"}"; }

std::string Asset::GetPath() { return path; }

std::string Asset::LogPath() const {
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return std::equal(spelled.begin(), spelled.end(), path.begin(), path.end(), same) ? spelled : path;
}

Stream* Asset::ReadOwnFile() {
    Stream* stream = opened;
    opened = nullptr;
    if (!stream) stream = FileSystem::ReadFile(path);
    if (stream && !stream->name.empty()) spelled = stream->name;
    return stream;
}

Asset::LoadLines Asset::StandardLines(const std::string& kind, const std::string& realpath) {
    LoadLines lines;
    lines.loading = "Loading " + kind + " \"" + realpath + "...\"";
    lines.error = "Error: Failed to load " + kind + " \"" + realpath + "\"";
    return lines;
}

namespace {

struct Key {
    std::string realpath;
    std::string key;
};

Key MakeKey(const std::string& path) {
    Key k;
    k.realpath = FileSystem::RealPath(path);
    k.key = String::Lower(k.realpath);
    return k;
}

// The start of every load: the real path and cache key, whether this load goes through the
// cache, and the cached asset of the wanted kind when there is one. An asset of another kind
// under the key makes this load go without the cache.
struct Start {
    Key k;
    bool managed = false;
    Asset* cached = nullptr;
};

Start Begin(Driver* driver, const std::string& path, int flags, const std::function<bool(Asset*)>& iskind) {
    Start s;
    s.k = MakeKey(path);
    s.managed = driver && !(flags & Asset::Unmanaged);
    if (!s.managed) return s;
    Asset* cached = driver->FindAsset(s.k.key);
    if (cached && iskind && !iskind(cached))
        s.managed = false;
    else
        s.cached = cached;
    return s;
}

// Prints the loading line, creates the asset and runs its reader; null when nothing could be
// created. *ok is the reader's answer; *text the kind's lines, naming the file as its storage
// spells it when the load opened it. A kind whose loading line is printed here has its file
// opened first: the line names the stream's spelling, whatever spelling asked for it, and the
// reader takes that stream (ReadOwnFile), so the spelling costs no lookup of its own.
Asset* CreateAndRead(Driver* driver, const Key& k, Asset::LoadLines* text,
                     const std::function<Asset::LoadLines(const std::string&)>& lines, int flags,
                     const std::function<Asset*()>& create, bool* ok) {
    *text = lines(k.realpath);
    Stream* stream = nullptr;
    std::string spelled = k.realpath;
    if (!text->loading.empty()) {
        stream = FileSystem::ReadFile(k.realpath);
        if (stream && !stream->name.empty() && stream->name != k.realpath) {
            spelled = stream->name;
            *text = lines(spelled);
        }
        System::Print(text->loading);
    }
    Asset* asset = create();
    if (!asset) {
        if (stream) stream->Release();
        return nullptr;
    }
    asset->path = k.realpath;
    asset->spelled = spelled;
    asset->driver = driver;
    asset->opened = stream;
    *ok = asset->Reload(flags);
    if (asset->opened) asset->opened->Release();
    asset->opened = nullptr;
    return asset;
}

}  // namespace

Asset* Asset::LoadShared(Driver* driver, const std::string& path, int flags,
                         const std::function<LoadLines(const std::string&)>& lines,
                         const std::function<Asset*()>& create, const std::function<bool(Asset*)>& iskind) {
    Start s = Begin(driver, path, flags, iskind);
    if (s.cached) {
        s.cached->AddRef();
        return s.cached;
    }
    LoadLines text;
    bool ok = false;
    Asset* asset = CreateAndRead(driver, s.k, &text, lines, flags, create, &ok);
    if (!asset) return nullptr;
    if (ok || (flags & CreateNew)) {
        if (s.managed) driver->assetcache[s.k.key] = asset;
        return asset;
    }
    if (!text.error.empty()) System::Print(text.error);
    asset->path.clear();
    asset->Release();
    return nullptr;
}

Object* Asset::LoadInstance(Driver* driver, const std::string& path, int flags,
                            const std::function<LoadLines(const std::string&)>& lines,
                            const std::function<Asset*()>& create, const std::function<bool(Asset*)>& iskind,
                            const std::function<Object*(Asset*)>& instance, bool honourcreatenew,
                            bool releasebeforeerror) {
    Start s = Begin(driver, path, flags, iskind);
    if (s.cached) return instance(s.cached);
    LoadLines text;
    bool ok = false;
    Asset* asset = CreateAndRead(driver, s.k, &text, lines, flags, create, &ok);
    if (!asset) return nullptr;
    if (ok || (honourcreatenew && (flags & CreateNew))) {
        if (s.managed) driver->assetcache[s.k.key] = asset;
        Object* made = instance(asset);
        // The instance now holds the reference that keeps the asset alive.
        int left = asset->Release();
        Corvantis::Debug::Assert(left == 1);
        return made;
    }
    asset->path.clear();
    if (releasebeforeerror) {
        asset->Release();
        if (!text.error.empty()) System::Print(text.error);
    } else {
        if (!text.error.empty()) System::Print(text.error);
        asset->Release();
    }
    return nullptr;
}

}  // namespace Corvantis
