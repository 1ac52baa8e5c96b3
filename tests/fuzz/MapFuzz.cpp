// The scene file reader: an arbitrary file is loaded as a map into a world, with scripts,
// their property values, connections and "Start", and a script hook for every loaded
// entity; then as a prefab; then the record parser alone walks the file's records as data,
// with nothing made. Everything runs on the display-free graphics back end in one
// world and one script state kept for the whole run (cleared after each input), so that a
// run reaches thousands of files a minute. A file that cannot be read gives an error line
// and false or null; whatever loads is a well-formed entity tree.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/DefaultBackends.h"
#include "app/Interpreter.h"
#include "app/ScriptHost.h"
#include "core/Vec3.h"
#include "files/Asset.h"
#include "graphics/GraphicsSeams.h"
#include "scene/Model.h"
#include "scene/SceneSeams.h"
#include "scene/World.h"
#include "scene/files/Map.h"
#include "scene/files/MapRecord.h"
#include "scene/files/Prefab.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

namespace {

class SceneGraphics : public CorvantisTest::TestGraphicsDriver {
public:
    Model* CreateModel() override { return new Model; }
};

void Walk(Entity* e, Entity* parent) {
    if (e->parent != parent) __builtin_trap();
    for (int c = 0; c < e->CountChildren(); ++c) Walk(e->GetChild(c), e);
}

// The scripts that the seed maps name (tests/fuzz/MakeSeeds.cpp): every property type,
// an output that calls another component through a connection, and the load hook.
const char* const DoorScript = R"(
Script.speed=1.0 --float "Speed"
Script.count=0 --int "Count"
Script.mode=0 --choice "Mode"
Script.on=false --bool "On"
Script.label="" --string "Label"
Script.file="" --path "File"
Script.size=nil --vec2 "Size"
Script.offset=nil --vec3 "Offset"
Script.tint=nil --color "Tint"
Script.target=nil --entity "Target"
function Script:Start()
    if self.target then self.target:SetPosition(self.speed, self.count, 0) end
    self.component:CallOutputs("Open")
end
function Script:Value()
    return self.speed
end
)";
const char* const ButtonScript = R"(
function Script:Open(value)
    self.entity:SetKeyValue("opened", tostring(value))
end
)";
const char* const ErrorScript = R"(
function LuaErrorHandler(message)
    return tostring(message)
end
)";
const char* const Hook = R"(
function FuzzHook(entity, extra)
    entity:SetKeyValue("hooked", tostring(extra and extra.x))
end
)";

// Reads a record and its children as data; the reader never leaves the file's bytes and a
// record it passes over from version 10 ends inside them.
void ParseTree(MapRecordReader& file, int depth) {
    MapRecord record;
    MapRecordReader::Outcome outcome = file.ReadRecord(record);
    if (file.reader.position < 0 || file.reader.position > file.reader.size) __builtin_trap();
    if (outcome == MapRecordReader::Broken) {
        if (!file.failed) __builtin_trap();
        return;
    }
    if (outcome == MapRecordReader::PassOver && file.version >= 10) {
        file.PassOverRecord(record);
        if (file.reader.position > file.reader.size) __builtin_trap();
        return;
    }
    if (depth > 256) return;
    int children = file.ReadChildCount();
    for (int c = 0; c < children && !file.failed; ++c) ParseTree(file, depth + 1);
}

void ParseRecords(const uint8_t* data, size_t size) {
    if (size > 0x7fffffff) return;
    MapRecordReader file(data, static_cast<int>(size));
    if (!file.ReadHeader() || !file.reader.Seek(file.entitypos)) return;
    int count = file.reader.ReadInt();
    for (int i = 0; i < count && !file.failed && file.reader.Left() > 0; ++i) ParseTree(file, 1);
}

World* world = nullptr;
Vec3* extra = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    RegisterDefaultBackends();
    InstallScriptHost();
    InstallSceneSeams();
    InstallGraphicsSeams();
    // Scripts are found by their paths in the file: the harness's scripts lie in the
    // scratch folder, which is the working folder.
    const std::string& folder = CorvantisFuzz::ScratchFolder();
    if (chdir(folder.c_str()) != 0) std::abort();
    mkdir((folder + "/Scripts").c_str(), 0755);
    for (auto [name, text] : {std::pair{"Scripts/door.lua", DoorScript}, std::pair{"Scripts/button.lua", ButtonScript},
                              std::pair{"Scripts/Error.lua", ErrorScript}})
        CorvantisFuzz::WriteInput(name, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    static SceneGraphics graphics;
    Interpreter::Reset();
    Interpreter::ExecuteString(Hook);
    world = World::Create();
    extra = new Vec3(1, 2, 3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = CorvantisFuzz::WriteInput("input.map", data, size);
    World::SetCurrent(world);
    Map::Load(path, "FuzzHook", extra, Map::LoadScripts | Map::LoadQuiet);
    for (Entity* e : world->entities)
        if (!e->parent) Walk(e, nullptr);
    world->Clear();
    if (Entity* instance = Prefab::Load(path, Asset::Unmanaged | Map::LoadScripts)) {
        Walk(instance, nullptr);
        instance->Release();
    }
    world->Clear();
    Interpreter::CollectGarbage();
    ParseRecords(data, size);
    return 0;
}
