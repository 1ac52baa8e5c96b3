// The registration of the whole script API into a new state: the type names in their fixed
// order, then every package in the order of script_api/PackageOrder.cmake.
#include "script_api/Script.h"

#include "tolua++.h"

// The generated open functions (global namespace, one per package).
#define CORVANTIS_SCRIPT_PACKAGE(name) int tolua_##name##_open(lua_State* L);
#include "PackageList.inc"
#undef CORVANTIS_SCRIPT_PACKAGE

namespace Corvantis {

namespace Script {
void RecordType(const char* name);
}

namespace {

struct Package {
    const char* name;
    int (*open)(lua_State* L);
};

// Every package present, in registration order (generated from the ordered name list).
const Package packages[] = {
#define CORVANTIS_SCRIPT_PACKAGE(name) {#name, tolua_##name##_open},
#include "PackageList.inc"
#undef CORVANTIS_SCRIPT_PACKAGE
    {nullptr, nullptr}};

// clang-format off
const char* const typenames[] = {
    "Emitter", "Mat4", "Face", "Quat", "Component", "NewtonDynamicsPhysicsDriver",
    "OpenALSoundDriver", "Math", "Prefab", "Light", "Listener", "Mat3", "Surface", "Color",
    "OpenGL2GraphicsDriver", "GraphicsDriver", "Key", "Material", "Collision", "Map", "Event",
    "Driver", "Model", "Source", "Vec2", "Asset", "OpenGLES2GraphicsDriver", "Time", "Bone",
    "Entity", "PhysicsDriver", "Context", "Texture", "Buffer", "Blend", "Sprite", "Camera",
    "Object", "Vec3", "DirectionalLight", "Pivot", "Window", "Shader", "PointLight",
    "FileSystem", "Interpreter", "World", "SpotLight", "Sound", "Brush", "Stream", "Joint",
    "Debug", "Attractor", "Device", "Transform", "PickInfo", "System", "NetworkDriver", "AABB",
    "Vec4", "Plane", "SoundDriver", "dVec3", "Shape", "Font"};
// clang-format on

}  // namespace

void RegisterScriptTypes(lua_State* L) {
    for (const char* name : typenames) {
        tolua_usertype(L, name);
        Script::RecordType(name);
    }
}

int RegisterScriptAPI(lua_State* L) {
    int top = lua_gettop(L);
    // Everything made here stays reachable from the registry: collecting during it only
    // walks the growing tables again and again. The collector runs again however the
    // registration ends (a memory error raised through it, a failed allocation).
    lua_gc(L, LUA_GCSTOP, 0);
    struct CollectorStopped {
        explicit CollectorStopped(lua_State* L) : L(L) {}
        ~CollectorStopped() { lua_gc(L, LUA_GCRESTART, 0); }
        CollectorStopped(const CollectorStopped&) = delete;
        CollectorStopped& operator=(const CollectorStopped&) = delete;
        lua_State* L;
    } stopped(L);
    tolua_open(L);
    RegisterScriptTypes(L);
    for (const Package* p = packages; p->name; ++p) {
        p->open(L);
        lua_settop(L, top);
    }
    Script::HardenRuntime(L);
    Script::InstallQuickPaths(L);
    return 1;
}

}  // namespace Corvantis
