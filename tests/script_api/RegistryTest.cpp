// The registration of the script API: type names, class order, bases, collectors and the
// member counts of every class, from the log the registration shims keep and from the
// live state.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Interpreter.h"
#include "script_api/Script.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;

namespace {

// Compares what the script API registers with tables written out by hand, so that a lost, added or
// reordered class or member fails a test. Two tests read the log of registrations: one takes the
// type names, the other gathers the classes and their members per module and checks them against
// rows, member lists and grand totals. The third reads the live Lua state and checks that each
// class table is linked to its base. A change to the API therefore has to be made in the row, in
// the totals and, where the class has one, in its member list.
struct ClassRow {
    const char* name;
    // Empty for a class without a base; the live test then skips the check of the link to a base.
    const char* base;
    // True when the class is registered with a collector, which the live test finds as a function
    // under ".collector" in the class table.
    bool collected;
    // Each overload counts, and so do new_local and .call, which the member lists leave out.
    int functions;  // registrations
    // Lower than the registrations where a function is overloaded: Buffer has 13 registrations but
    // 12 names, because Clear is registered twice.
    int names;      // distinct function names
    // Entity, for example, has 6: world, position, rotation, scale, mat and parent.
    int variables;
    int constants;
};

// The 65 classes in registration order.
const ClassRow classes[] = {
    {"Object", "", false, 10, 10, 0, 18},
    {"Asset", "Object", false, 2, 2, 1, 3},
    {"Blend", "", false, 0, 0, 0, 5},
    {"Buffer", "Object", false, 13, 12, 0, 0},
    {"Collision", "", false, 0, 0, 0, 7},
    {"Color", "", false, 0, 0, 0, 2},
    {"Component", "Object", false, 1, 1, 0, 0},
    {"Context", "Buffer", false, 25, 22, 0, 0},
    {"Device", "", false, 3, 3, 0, 2},
    {"Driver", "Object", false, 1, 1, 0, 0},
    {"GraphicsDriver", "Driver", false, 3, 3, 0, 0},
    {"OpenGL2GraphicsDriver", "GraphicsDriver", false, 0, 0, 0, 0},
    {"OpenGLES2GraphicsDriver", "GraphicsDriver", false, 0, 0, 0, 0},
    {"NetworkDriver", "Driver", false, 2, 2, 0, 0},
    {"PhysicsDriver", "Driver", false, 2, 2, 0, 0},
    {"NewtonDynamicsPhysicsDriver", "PhysicsDriver", false, 0, 0, 0, 0},
    {"SoundDriver", "Driver", false, 2, 2, 0, 0},
    {"OpenALSoundDriver", "SoundDriver", false, 1, 1, 0, 0},
    {"Entity", "Object", false, 121, 102, 6, 11},
    {"Attractor", "Entity", false, 7, 7, 3, 0},
    {"Bone", "Entity", false, 0, 0, 0, 0},
    {"Brush", "Entity", false, 0, 0, 0, 0},
    {"Camera", "Entity", false, 20, 19, 0, 0},
    {"Emitter", "Entity", false, 51, 50, 0, 0},
    {"Joint", "Entity", false, 10, 6, 0, 0},
    {"Light", "Entity", false, 2, 2, 0, 0},
    {"DirectionalLight", "Light", false, 1, 1, 0, 0},
    {"PointLight", "Light", false, 1, 1, 0, 0},
    {"SpotLight", "Light", false, 3, 3, 0, 0},
    {"Listener", "Entity", false, 1, 1, 0, 0},
    {"Model", "Entity", false, 13, 11, 0, 0},
    {"Pivot", "Entity", false, 1, 1, 0, 0},
    {"Sprite", "Entity", false, 4, 4, 0, 0},
    {"Event", "Object", true, 3, 3, 3, 13},
    {"Font", "Asset", false, 5, 4, 0, 4},
    {"Interpreter", "", false, 47, 46, 0, 0},
    {"Key", "", false, 0, 0, 0, 101},
    {"Map", "", false, 2, 1, 0, 1},
    {"Material", "Asset", false, 37, 32, 0, 0},
    {"AABB", "Object", true, 15, 9, 5, 0},
    {"dVec3", "Object", true, 33, 16, 6, 0},
    {"Mat3", "Object", true, 14, 8, 0, 0},
    {"Mat4", "Object", true, 27, 14, 4, 0},
    {"Math", "", false, 23, 23, 0, 0},
    {"Plane", "Object", true, 16, 9, 0, 0},
    {"Quat", "Object", true, 20, 8, 0, 0},
    {"Vec2", "Object", true, 13, 7, 4, 0},
    {"Vec3", "Object", true, 36, 19, 6, 0},
    {"Vec4", "Object", true, 7, 7, 8, 0},
    {"PickInfo", "Object", true, 3, 3, 6, 0},
    {"Prefab", "Map", false, 1, 1, 0, 0},
    {"Shader", "Asset", false, 23, 19, 0, 0},
    {"Shape", "Asset", false, 8, 8, 0, 0},
    {"Sound", "Asset", false, 3, 3, 0, 6},
    {"Source", "Object", false, 17, 17, 0, 3},
    {"Stream", "Object", false, 20, 20, 0, 0},
    {"Surface", "Object", false, 38, 28, 0, 0},
    {"Texture", "Asset", false, 16, 16, 0, 19},
    {"Transform", "", false, 20, 5, 0, 0},
    {"Window", "Object", false, 33, 31, 0, 5},
    {"World", "Object", false, 15, 12, 0, 0},
    {"Debug", "", false, 5, 3, 0, 0},
    {"FileSystem", "", false, 22, 22, 0, 2},
    {"System", "", false, 8, 5, 0, 0},
    {"Time", "", false, 9, 9, 0, 0},
};

// clang-format off
const char* const typeOrder[] = {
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

// Member names in registration order (functions, variables and constants together), for
// the classes whose member tables have been transcribed. A wrongly ordered overload family
// or a missing member shows here.
// clang-format off
const std::map<std::string, std::vector<std::string>> memberOrder = {
    {"Object", {"GetClass", "GetClassName", "SetUserData", "GetUserData", "Debug", "ToString", "Release",
                "AddRef", "GetRefCount", "GetAddress", "PivotClass", "ModelClass", "CameraClass",
                "DirectionalLightClass", "SpotLightClass", "PointLightClass", "ListenerClass", "Vec2Class",
                "Vec3Class", "Vec4Class", "Mat4Class", "SurfaceClass", "BrushClass", "EmitterClass",
                "AttractorClass", "JointClass", "LensFlareClass", "BoneClass"}},
    {"Entity",
     {"world", "position", "rotation", "scale", "mat", "parent", "GetDistanceToEntity", "EmitSound", "GetCulled",
      "SetOcclusionCullingMode", "GetOcclusionCullingMode", "SetCharacterControllerAngle",
      "GetCharacterControllerAngle", "GetPhysicsMode", "GetAirborne", "GetCrouched", "GoToPoint", "GoToPoint",
      "Follow", "Stop", "SetInput", "SetPhysicsMode", "RemoveAnimationSequence", "ExtractAnimationSequence",
      "SetPickMode", "GetPickMode", "SetQuaternion", "GetQuaternion", "CopyAnimations", "LoadAnimation",
      "GetAnimationFrame", "CountAnimations", "GetAnimationLength", "LockMatrix", "UnlockMatrix", "GetParent",
      "SetAnimationFrame", "GetComponent", "SetFriction", "GetPickRadius", "SetPickRadius", "GetGravityMode",
      "SetGravityMode", "SetSweptCollisionMode", "GetSweptCollisionMode", "BuildShape", "SetMass", "GetMass",
      "GetViewRange", "SetViewRange", "SetScript", "AddForce", "AddForce", "AddTorque", "AddTorque",
      "GetVelocity", "GetPointVelocity", "GetPointVelocity", "GetOmega", "SetVelocity", "SetOmega", "Pick",
      "SetPosition", "SetPosition", "SetPosition", "SetPosition", "Translate", "OnCollision", "Turn", "Turn",
      "Debug", "SetRotation", "SetRotation", "SetRotation", "SetScale", "SetScale", "SetScale", "GetPosition",
      "GetRotation", "GetScale", "GetMatrix", "SetCollisionType", "GetCollisionType", "SetColor", "SetColor",
      "SetColor", "SetIntensity", "GetIntensity", "Move", "Move", "AlignToVector", "AlignToVector", "Point",
      "SetMatrix", "GetAABB", "UpdateAABB", "CopyTo", "Copy", "Instance", "CopyKids", "FindChild", "CountKeys",
      "GetKeyName", "GetKeyValue", "GetKeyValue", "SetKeyValue", "ClearKeys", "Hide", "Show", "SetMaterial",
      "GetMaterial", "CountChildren", "GetChild", "SetParent", "Hidden", "PhysicsSetRotation",
      "PhysicsSetPosition", "AddPointForce", "AddPointForce", "SetNavigationMode", "GetNavigationMode",
      "SetShape", "SetShape", "GetShape", "SetShadowMode", "GetShadowMode", "CalcAverageOmega", "NearViewRange",
      "MediumViewRange", "FarViewRange", "MaxViewRange", "LocalAABB", "GlobalAABB", "RecursiveAABB",
      "RigidBodyPhysics", "CharacterPhysics", "SpherePick", "PolygonPick"}},
    {"Attractor",
     {"range", "force", "fadeOut", "GetAlphaMode", "SetAlphaMode", "GetForce", "SetForce", "GetRange", "SetRange",
      "Create"}},
    {"Bone", {}},
    {"Color", {"Diffuse", "Specular"}},
    {"Camera",
     {"Create", "ClearPostEffects", "AddPostEffect", "GetZoom", "SetDebugEntityBoxesMode", "SetDebugPhysicsMode",
      "SetDebugNavigationMode", "Pick", "Project", "UnProject", "GetRange", "SetRange", "SetProjectionMode",
      "GetProjectionMode", "SetClearColor", "SetClearColor", "GetClearColor", "SetZoom", "SetFOV", "GetFOV"}},
    {"Emitter",
     {"SetEmissionShape", "GetEmissionShape", "SetEmissionVolume", "GetEmissionVolume", "SetVelocity", "GetVelocity",
      "SetAcceleration", "GetAcceleration", "SetRotationSpeed", "GetRotationSpeed", "SetRotationByVelocityMode",
      "GetRotationByVelocityMode", "SetReleaseQuantity", "GetReleaseQuantity", "SetInterval", "GetInterval",
      "SetLoopMode", "GetLoopMode", "SetParticleCount", "GetParticleCount", "SetDuration", "GetDuration", "Pause",
      "Play", "GetPaused", "SetMaxScale", "GetMaxScale", "CountAlphaControlPoints", "CountScaleControlPoints",
      "ClearAlphaControlPoints", "ClearScaleControlPoints", "AddAlphaControlPoint", "GetAlphaAtTime",
      "AddScaleControlPoint", "GetScaleAtTime", "SetFacingDirection", "GetFacingDirection", "SetAnimationRows",
      "GetAnimationRows", "SetAnimationColumns", "GetAnimationColumns", "SetAnimationCycles", "GetAnimationCycles",
      "Reset", "Update", "SetEmissionVolume", "SetParticleColor", "GetParticleColor", "SetViewMode", "GetViewMode",
      "Create"}},
    {"Light", {"SetRange", "GetRange"}},
    {"DirectionalLight", {"Create"}},
    {"PointLight", {"Create"}},
    {"SpotLight", {"SetConeAngles", "GetConeAngles", "Create"}},
    {"Listener", {"Create"}},
    {"Model",
     {"AddSurface", "CountSurfaces", "GetSurface", "UpdateAABB", "FindSurface", "Box", "Box", "Box", "Sphere", "Cone",
      "Cylinder", "Create", "Load"}},
    {"Pivot", {"Create"}},
    {"Sprite", {"SetSize", "GetSize", "SetAngle", "Create"}},
    {"World",
     {"SetGravity", "GetGravity", "Pick", "Pick", "Update", "Render", "SetAmbientLight", "SetAmbientLight",
      "SetAmbientLight", "ForEachVisibleEntityDo", "ForEachEntityInAABBDo", "Clear", "Create", "SetCurrent",
      "GetCurrent"}},
    {"Interpreter",
     {"Reset", "Pop", "PushValue", "Remove", "GetStackSize", "PushFloat", "PushInt", "SetStackSize", "ExecuteString",
      "Invoke", "GetField", "SetField", "SetTable", "GetTable", "GetGlobal", "PushString", "IsString", "ToString",
      "IsNumber", "ToNumber", "PushObject", "PushCObject", "IsObject", "ToObject", "SetGlobal", "IsFunction",
      "IsTable", "IsBool", "ToBool", "NewTable", "CollectGarbage", "PushVec2", "PushVec3", "PushVec4", "PushMat3",
      "PushMat4", "PushAABB", "PushBool", "ExecuteFile", "EvaluateFile", "EvaluateString", "PushNull", "Connect",
      "Connect", "Disconnect", "IsConnected", "CheckError"}},
    {"Debug", {"Assert", "Assert", "Error", "Stop", "Stop"}},
    {"Font", {"DrawText", "GetTextWidth", "GetHeight", "Pixel", "Smooth", "LCD", "English", "Load", "Load"}},
    {"Material", {"SetFloat", "SetVec2", "SetVec3", "SetVec4", "SetVec2", "SetVec3", "SetVec4", "SetBlendMode",
                  "GetBlendMode", "SetColor", "SetColor", "SetColor", "GetColor", "SetShader", "SetTexture",
                  "GetTexture", "GetShader", "SetBackFaceCullMode", "GetBackFaceCullMode", "SetSortMode",
                  "SetLightingMode", "GetLightingMode", "GetSortMode", "SetDepthTestMode", "GetDepthTestMode",
                  "SetDepthMaskMode", "GetDepthMaskMode", "SetShadowMode", "GetShadowMode", "GetFloat", "GetVec2",
                  "GetVec3", "GetVec4", "GetMat3", "GetMat4", "Create", "Load"}},
    {"Buffer", {"CountColorTextures", "Clear", "Clear", "Enable", "Disable", "GetWidth", "GetHeight", "SetColorTexture",
                "SetDepthTexture", "GetColorTexture", "GetDepthTexture", "GetCurrent", "Create"}},
    {"Context", {"GetWindow", "Sync", "Create", "GetCurrent", "SetCurrent", "DrawStats", "DrawRect", "DrawLine", "Plot",
                 "DrawImage", "DrawImage", "SetColor", "SetColor", "SetColor", "GetColor", "SetTranslation",
                 "SetRotation", "SetScale", "SetFont", "GetFont", "DrawText", "SetShader", "GetShader", "SetBlendMode",
                 "GetBlendMode"}},
    {"Shader", {"GetLog", "Compile", "Link", "SetInt", "SetFloat", "SetFloat", "SetVec2", "SetVec2", "SetVec3", "SetVec3",
                "SetVec4", "SetVec4", "SetMat3", "SetMat4", "GetInt", "GetFloat", "GetVec2", "GetVec3", "GetVec4",
                "GetMat3", "GetMat4", "Create", "Load"}},
    {"Texture", {"Texture2D", "Cubemap", "RGBA8", "RGBA", "RGB", "Depth", "Alpha", "Intensity", "Pixel", "Smooth",
                 "Diffuse", "Normal", "Specular", "Displacement", "Reflection", "Emission", "Lightmap", "Ambient",
                 "Refraction", "GetPixels", "SetPixels", "CountMipmaps", "GetMipmapSize", "GetWidth", "GetHeight",
                 "GetDepth", "SetFilter", "Bind", "GetFormat", "SetClampMode", "GetClampMode", "GetFilter", "Draw",
                 "Create", "Load"}},
    {"System", {"GetMemoryUsage", "CollectGarbage", "GetProperty", "Print", "Print", "Print", "Print",
                "GetPlatformName"}},
    {"Surface",
     {"GetAABB", "GetMaterial", "Add", "GetVertexBinormal", "GetVertexTangent", "Pick", "Pick", "FlipNormals",
      "SetMaterial", "CountVertices", "CountTriangles", "UpdateNormals", "AddTriangle", "AddIndice", "AddVertex",
      "AddVertex", "AddVertex", "AddVertex", "AddVertex", "AddVertex", "SetVertexPosition", "SetVertexNormal",
      "SetVertexNormal", "SetVertexPosition", "SetVertexTexCoords", "SetVertexColor", "SetVertexTangent",
      "SetVertexBinormal", "SetVertexTexCoords", "SetVertexColor", "GetVertexPosition", "GetVertexNormal",
      "GetVertexTexCoords", "GetVertexColor", "UpdateTangentsAndBinormals", "GetTriangleNormal", "Extract",
      "Create"}},
    {"Time", {"Update", "GetCurrent", "UPS", "Millisecs", "Resume", "Pause", "GetSpeed", "Delay", "Step"}},
};
// clang-format on

class Registry : public CorvantisTest::RecordedScriptTest {};

}  // namespace

// Checks the type names twice: in the log, where order matters, and in the registry of the live
// state, where only membership does. The list is not the same as the class table: Face is a type
// here but has no class row.
TEST_F(Registry, TypeNamesInOrder) {
    std::vector<std::string> types;
    // The log mixes all kinds of registration, so the type records are picked out in the order in
    // which they were made.
    for (const auto& r : log)
        if (r.kind == Script::Registration::Type) types.push_back(r.name);
    // Comparing whole vectors catches a missing, extra, repeated or misplaced name in one check.
    EXPECT_EQ(types, std::vector<std::string>(std::begin(typeOrder), std::end(typeOrder)));

    // No package registers a type of its own: every script type of the state (the runtime
    // maps each type's metatable to its name) is one of the names above or its const form.
    std::set<std::string> known(std::begin(typeOrder), std::end(typeOrder));
    // tolua registers this type itself, so it is in the registry without being in the list.
    known.insert("tolua_commonclass");
    lua_State* L = Interpreter::GetState();
    // A nil key makes lua_next start from the first entry.
    lua_pushnil(L);
    // Each step replaces the key on top of the stack with the next key and its value. At the end
    // lua_next pushes nothing, so the stack is back where it was before the nil.
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        // The registry holds other things too; only a table key with a string value can be a type
        // entry. lua_type is used because lua_isstring would accept a number as well.
        if (lua_istable(L, -2) && lua_type(L, -1) == LUA_TSTRING) {
            std::string name = lua_tostring(L, -1);
            // The prefix is 6 characters long with its space, so "const Vec3" is looked up as
            // "Vec3". Searching with rfind from position 0 matches at the start of the name only.
            if (name.rfind("const ", 0) == 0) name = name.substr(6);
            EXPECT_TRUE(known.count(name)) << "unexpected script type " << name;
        }
        // Drops the value but leaves the key, which the next lua_next needs to go on from.
        lua_pop(L, 1);
    }
}

// Works in three steps: gather the log into one record per module, compare each record with its
// row and member list, then compare the sums over all modules. The class order is kept apart,
// because the map of records is sorted by name.
TEST_F(Registry, ClassesInOrderWithTheirMembers) {
    std::map<std::string, const ClassRow*> rows;
    // The rows are pointed to, not copied; the table is static, so the pointers stay valid for the
    // whole test.
    for (const ClassRow& row : classes) rows[row.name] = &row;

    // What the log says about one module, built up record by record and compared with its ClassRow
    // afterwards.
    struct Seen {
        std::string base;
        bool collected = false;
        int functions = 0, variables = 0, constants = 0;
        // A set, so the overloads of one function count as a single name.
        std::set<std::string> names;
        // Functions, variables and constants together in log order, with overloads repeated, as in
        // memberOrder.
        std::vector<std::string> members;
    };
    // A record is made the first time its module is mentioned, so a member registered under a name
    // that is no class still gets one and is caught below.
    std::map<std::string, Seen> seen;
    std::vector<std::string> order;
    // Functions registered outside any class; they have no row to be compared with.
    std::vector<std::string> globals;
    for (const auto& r : log) {
        switch (r.kind) {
        case Script::Registration::Class:
            order.push_back(r.name);
            // Only the base and the collector flag are set, so counts already gathered under this
            // name would be kept.
            seen[r.name].base = r.base;
            seen[r.name].collected = r.collected;
            break;
        case Script::Registration::Function:
            // An empty module marks a global function. The break leaves it out of the records, and
            // so out of the totals as well.
            if (r.module.empty()) {
                globals.push_back(r.name);
                break;
            }
            seen[r.module].functions++;
            seen[r.module].names.insert(r.name);
            // tolua++ adds these two beside new so that a class can be called as a constructor.
            // They are counted above but kept out of the ordered list, which names only the other
            // members.
            if (r.name != "new_local" && r.name != ".call") seen[r.module].members.push_back(r.name);
            break;
        case Script::Registration::Variable:
            seen[r.module].variables++;
            seen[r.module].members.push_back(r.name);
            break;
        case Script::Registration::Constant:
            seen[r.module].constants++;
            seen[r.module].members.push_back(r.name);
            break;
        // Type records end up here; the test above covers them.
        default:
            break;
        }
    }

    // Every class of the table is registered, once each, in table order.
    std::vector<std::string> expectedorder;
    for (const ClassRow& row : classes) expectedorder.push_back(row.name);
    // Equality of the vectors also fails on a class registered twice, which the map of records
    // would hide.
    EXPECT_EQ(order, expectedorder);
    // Walks the modules found in the log, not the table; a row missing from the log has already
    // failed the order check.
    for (const auto& [name, s] : seen) {
        // This has to stop the test: for an unknown name, rows[name] on the next line would insert
        // a null pointer and then follow it.
        ASSERT_TRUE(rows.count(name)) << "members registered in unknown module " << name;
        const ClassRow& row = *rows[name];
        // From here on the checks do not stop the test, so one run reports every difference, each
        // with its class name.
        EXPECT_EQ(s.base, row.base) << name;
        EXPECT_EQ(s.collected, row.collected) << name;
        EXPECT_EQ(s.functions, row.functions) << name;
        // The size is unsigned and the table's count is an int; the cast keeps the comparison
        // between like types.
        EXPECT_EQ(static_cast<int>(s.names.size()), row.names) << name;
        EXPECT_EQ(s.variables, row.variables) << name;
        EXPECT_EQ(s.constants, row.constants) << name;
        auto expected = memberOrder.find(name);
        // A class without a list, such as Mat4, is checked by its counts alone, so a changed order
        // or a renamed member there goes unnoticed by this test.
        if (expected != memberOrder.end()) {
            // Order counts across kinds: Attractor starts with its variables range, force and
            // fadeOut, while Texture starts with its constants.
            EXPECT_EQ(s.members, expected->second) << name;
        }
    }
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(globals, (std::vector<std::string>{"dofile", "require"}));

    // Summed from the log and not from the table, so the totals are a second check on the rows
    // themselves.
    int functions = 0, variables = 0, constants = 0;
    for (const auto& [name, s] : seen) {
        functions += s.functions;
        variables += s.variables;
        constants += s.constants;
    }
    // The sum of the functions column; dofile and require are not in it. A function added to a
    // class changes this number as well as its row.
    EXPECT_EQ(functions, 839);
    EXPECT_EQ(variables, 52);
    EXPECT_EQ(constants, 202);
}

// Checks the tables that scripts really use: the global of each class is its metatable, the
// collector is there just when the row says so, and the metatable of the class table is its base.
// Each pass takes off the stack what it pushed, so relative indices mean the same thing for every
// row.
TEST_F(Registry, LiveClassTablesFollowTheirBases) {
    lua_State* L = Interpreter::GetState();
    for (const ClassRow& row : classes) {
        lua_getglobal(L, row.name);
        // Stops the test on a missing class, since the raw read below needs a table at that place.
        ASSERT_TRUE(lua_istable(L, -1)) << row.name;
        // The global is the class metatable itself.
        luaL_getmetatable(L, row.name);
        // Raw equality compares identity and runs no __eq metamethod, so a mere copy of the table
        // would fail.
        EXPECT_TRUE(lua_rawequal(L, -1, -2)) << row.name;
        // Leaves the class table on top for the reads that follow.
        lua_pop(L, 1);
        lua_pushstring(L, ".collector");
        // A raw read does not follow the metatable, so a collector that belongs to a base is not
        // taken for the class's own.
        lua_rawget(L, -2);
        // The key was replaced by the value found, or by nil. A C function counts as a function
        // here too.
        EXPECT_EQ(lua_isfunction(L, -1), row.collected) << row.name;
        lua_pop(L, 1);
        if (*row.base) {
            // With no metatable lua_getmetatable pushes nothing, and the indices below would point
            // at the wrong values, so the test stops here.
            ASSERT_TRUE(lua_getmetatable(L, -1)) << row.name;
            luaL_getmetatable(L, row.base);
            // Only the direct base is compared. Longer chains follow from the rows: Context leads
            // to Buffer, and Buffer's own row leads to Object.
            EXPECT_TRUE(lua_rawequal(L, -1, -2)) << row.name << " base " << row.base;
            // Takes off both the metatable found and the one expected.
            lua_pop(L, 2);
        }
        // Takes off the class table, so the stack does not grow with the number of classes.
        lua_pop(L, 1);
    }
    // dofile and require are the engine's.
    EXPECT_EQ(Eval("select('#', dofile('none.lua'))"), "2");
}
