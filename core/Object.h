#pragma once
// Root class of every engine class and of the math value types: reference count,
// class identity, user data, per-object hooks and the script identity.
//
// Note for derived classes: inside a class derived from Object the member names Debug,
// Print and ToString hide the static class Debug and the free function Print; write
// Corvantis::Debug::Error(...) and System::Print(...) there.
#include <map>
#include <string>

namespace Corvantis {

class Stream;

// Class ids returned by GetClass.
enum {
    PivotClass = 1,
    ModelClass = 2,
    CameraClass = 3,
    DirectionalLightClass = 4,
    SpotLightClass = 5,
    PointLightClass = 6,
    ListenerClass = 7,
    Vec2Class = 8,
    Vec3Class = 9,
    Vec4Class = 10,
    Mat4Class = 11,
    SurfaceClass = 12,
    BrushClass = 13,
    EmitterClass = 14,
    AttractorClass = 15,
    JointClass = 17,
    LensFlareClass = 18,
    BoneClass = 19
};

// Object hook id: destroy hooks, signature void(Object*), called by ~Object.
const int DestroyHook = 1;

class Object {
public:
    // Hook functions are stored untyped; each hook id fixes its own signature.
    typedef std::multimap<int, void*> HookTable;

    Object();
    // Copies class id, user data, both flags and the reference count; never the hooks
    // (the copy starts without hooks) and never the script-value marks.
    Object(const Object& other);
    Object& operator=(const Object& other);

    virtual ~Object();
    virtual int GetClass();
    virtual void SetObjectTableEntry(bool on);
    virtual std::string GetClassName();
    virtual void AddHook(int id, void* function);
    virtual void RemoveHook(int id, void* function);
    virtual void Push(bool takeOwnership = false);
    virtual bool IsValid();
    virtual void SetUserData(void* data);
    virtual void* GetUserData();
    virtual void Print();
    virtual std::string Debug();
    virtual std::string ToString();
    virtual void WriteToStream(Stream* stream);
    virtual void ReadFromStream(Stream* stream);
    virtual int Release();
    virtual int AddRef();
    virtual int GetRefCount();

    // "0x" + the whole pointer in lower-case hex, at least 8 digits; null gives "0x00000000".
    static std::string GetAddress(const void* pointer);

    // Script-value mark, set by the script host when it pushes the object.
    void SetHasScriptValue(bool on) { hasscriptvalue = on; }
    bool HasScriptValue() const { return hasscriptvalue; }
    // Set by the script host on a value object built inside its own script value: its storage
    // belongs to that value, so it is destroyed in place, never deleted.
    void SetInScriptValue() { inscriptvalue = true; }
    bool IsInScriptValue() const { return inscriptvalue; }
    bool IsInObjectTable() const { return inobjecttable; }

    // The hook table (null when the object has no hooks), for code that fires hook ids.
    HookTable* hooks;

protected:
    int classid;
    void* userdata;
    bool inobjecttable;
    bool deleted;
    bool hasscriptvalue;
    bool inscriptvalue;
    int refcount;
};

}  // namespace Corvantis
