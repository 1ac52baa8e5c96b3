#include "core/Driver.h"

#include <set>

#include "core/String.h"
#include "files/Asset.h"
#include "files/FileSystem.h"

namespace Corvantis {

namespace {
// Never destroyed: assets and drivers may go during static destruction.
std::set<const Driver*>& LiveDrivers() {
    static std::set<const Driver*>* live = new std::set<const Driver*>;
    return *live;
}
}  // namespace

Driver::Driver() { LiveDrivers().insert(this); }

Driver::~Driver() {
    DeleteCachedAssets();
    LiveDrivers().erase(this);
    Asset::ForgetDriver(this);
}

bool Driver::IsLive(const Driver* driver) { return driver && LiveDrivers().count(driver) != 0; }

void Driver::DeleteCachedAssets() {
    // Each asset's destructor erases its own entry, so take the entry out first.
    while (!assetcache.empty()) {
        auto it = assetcache.begin();
        Asset* asset = it->second;
        assetcache.erase(it);
        delete asset;
    }
}

std::string Driver::GetName() { return name; }

Asset* Driver::FindAsset(const std::string& path) {
    std::string key = String::Lower(FileSystem::RealPath(path));
    if (key.empty()) return nullptr;
    auto it = assetcache.find(key);
    if (it == assetcache.end()) return nullptr;
    if (it->second == nullptr) {
        assetcache.erase(it);
        return nullptr;
    }
    // An asset whose last reference went is being destroyed, and its destructor may run a
    // script that loads its path (a prefab's tree, a script class's "Cleanup"): it is handed
    // out no more, and the load reads the file as on a miss.
    if (it->second->GetRefCount() <= 0) return nullptr;
    return it->second;
}

}  // namespace Corvantis
