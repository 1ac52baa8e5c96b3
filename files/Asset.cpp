#include "files/Asset.h"

#include <set>

#include "core/Debug.h"
#include "core/Driver.h"
#include "core/String.h"
#include "core/System.h"
#include "files/FileSystem.h"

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

// The cached asset under key when it is of the wanted kind; null otherwise.
Asset* Lookup(Driver* driver, const std::string& key, const std::function<bool(Asset*)>& iskind,
              bool* otherkind) {
    *otherkind = false;
    Asset* cached = driver->FindAsset(key);
    if (!cached) return nullptr;
    if (iskind && !iskind(cached)) {
        *otherkind = true;
        return nullptr;
    }
    return cached;
}

}  // namespace

Asset* Asset::LoadShared(Driver* driver, const std::string& path, int flags,
                         const std::function<LoadLines(const std::string&)>& lines,
                         const std::function<Asset*()>& create,
                         const std::function<bool(Asset*)>& iskind) {
    Key k = MakeKey(path);
    bool managed = driver && !(flags & Unmanaged);
    if (managed) {
        bool otherkind = false;
        if (Asset* cached = Lookup(driver, k.key, iskind, &otherkind)) {
            cached->AddRef();
            return cached;
        }
        // An asset of another kind holds the key: load this one without the cache.
        if (otherkind) managed = false;
    }
    LoadLines text = lines(k.realpath);
    if (!text.loading.empty()) System::Print(text.loading);
    Asset* asset = create();
    if (!asset) return nullptr;
    asset->path = k.realpath;
    asset->driver = driver;
    bool ok = asset->Reload(flags);
    if (ok || (flags & CreateNew)) {
        if (managed) driver->assetcache[k.key] = asset;
        return asset;
    }
    if (!text.error.empty()) System::Print(text.error);
    asset->path.clear();
    asset->Release();
    return nullptr;
}

Object* Asset::LoadInstance(Driver* driver, const std::string& path, int flags,
                            const std::function<LoadLines(const std::string&)>& lines,
                            const std::function<Asset*()>& create,
                            const std::function<bool(Asset*)>& iskind,
                            const std::function<Object*(Asset*)>& instance, bool honourcreatenew,
                            bool releasebeforeerror) {
    Key k = MakeKey(path);
    bool managed = driver && !(flags & Unmanaged);
    if (managed) {
        bool otherkind = false;
        if (Asset* cached = Lookup(driver, k.key, iskind, &otherkind)) return instance(cached);
        if (otherkind) managed = false;
    }
    LoadLines text = lines(k.realpath);
    if (!text.loading.empty()) System::Print(text.loading);
    Asset* asset = create();
    if (!asset) return nullptr;
    asset->path = k.realpath;
    asset->driver = driver;
    bool ok = asset->Reload(flags);
    if (ok || (honourcreatenew && (flags & CreateNew))) {
        if (managed) driver->assetcache[k.key] = asset;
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
