#pragma once
// The one script state of the process: creation, running files and strings, protected calls,
// error reports, thin wrappers over the script stack, and the script debugger connection.
// Main thread only.
#include <string>

struct lua_State;

namespace Corvantis {

class Object;
class Vec2;
class Vec3;
class Vec4;
class Mat3;
class Mat4;
class AABB;

class Interpreter {
public:
    // Closes any old state and creates a new one: standard libraries, the script API, the
    // tables componenttable, scriptbasetable and entityscripttable, "Scripts/Error.lua"
    // (whose LuaErrorHandler stays at stack index 1) and the print replacement. Inside a
    // running script call it does nothing and answers false (the state is in use).
    static bool Reset();

    static int GetStackSize();           // creates the state on first use
    static void SetStackSize(int size);  // "Stack size error." when size is above the top or negative
    static bool ExecuteString(const std::string& code);
    static bool ExecuteFile(const std::string& path);
    static bool EvaluateString(const std::string& code);
    static bool EvaluateFile(const std::string& path);
    // Protected call of the function below the arguments; reports errors as "Lua Error: ".
    static bool Invoke(int arguments, int results, int errorfunction = 0);
    // "Assert failed." unless the bottom slot of the state (not of a calling script's frame)
    // still holds the error handler.
    static void CheckError();
    static void CollectGarbage();
    static void ReportError();
    static std::string ToText(int index, int depth = 1, bool quote = false);

    // The script globals: require runs a file once per state (keyed by its lower-case real
    // path); a file that could not be read or run is forgotten, so a later call tries again.
    static bool Require(const std::string& path);

    // The script debugger connection over the network driver's client.
    static bool Connect(const std::string& host = "localhost", int port = 7777, int timeout = 5000);
    static bool Disconnect(int timeout = 5000);
    static bool IsConnected();

    // Stack wrappers on the one state (Lua indices: positive from the bottom, negative from
    // the top).
    static void NewTable();
    static void PushNull();
    static void PushBool(bool value);
    static void PushInt(int value);
    static void PushFloat(float value);
    static void PushString(const std::string& text);
    static void PushCObject(void* pointer);
    static void PushObject(Object* object);
    static void PushVec2(const Vec2& value);
    static void PushVec3(const Vec3& value);
    static void PushVec4(const Vec4& value);
    static void PushMat3(const Mat3& value);
    static void PushMat4(const Mat4& value);
    static void PushAABB(const AABB& value);
    static void PushValue(int index);
    static void Remove(int index);
    static void Pop(int count = 1);
    static void GetTable(int index);
    static void SetTable(int index);
    static void GetField(const std::string& name, int index = -1);
    static void SetField(const std::string& name, int index = -2);
    static void GetGlobal(const std::string& name);
    // Pushes object.name when it can be read with no script run and no protected call: the
    // object already has its script value, whose class index is the bound classes' own and
    // whose peer table, a plain table, holds the field (what the full lookup, a push of the
    // object and GetField, answers then). False, with nothing pushed, in any other case.
    static bool PushPeerField(Object* object, const char* name);
    // The quick read of an entity's script function: with `value` the number KeepValue gave
    // the entity's script value in the state numbered `serial`, pushes values ending with its
    // "script" table and the table's member `name` (nil when the table has none) and answers
    // true, when raw reads give what the full lookup would; false, with nothing pushed, in any
    // other case (a name not remembered, a value collected among them). It runs nothing and
    // allocates nothing: it needs no CollectorHold.
    // The value found must box `object` (the entity asked about), and each name kept in the
    // registry must still be that name: anything else takes the full lookup.
    static bool PushScriptMember(int value, unsigned serial, const Object* object, const std::string& name);
    // Keeps the value at the top (popped) weakly, under a number for PushScriptMember (0 when
    // it cannot), until ForgetValue; the value's life is not changed.
    static int KeepValue();
    static void ForgetValue(int value, unsigned serial);
    // Keeps `name` interned for PushScriptMember (it allocates: under a hold).
    static void RememberName(const std::string& name);
    // The number of the current state (each Reset makes the next), 0 while there is none.
    static unsigned StateSerial();
    static void SetGlobal(const std::string& name);
    static bool IsString(int index = -1);
    static bool IsNumber(int index = -1);
    static bool IsBool(int index = -1);
    static bool IsFunction(int index = -1);
    static bool IsTable(int index = -1);
    static bool IsObject(int index = -1);
    static std::string ToString(int index = -1);
    static float ToNumber(int index = -1);
    static bool ToBool(int index = -1);
    static Object* ToObject(int index = -1);

    // The state (null before the first Reset), for the script host's own code.
    static lua_State* GetState();

    // The thread whose stack the wrappers use: the main thread, or, while a ThreadScope is
    // open, its thread. The script bindings of Interpreter open one for the thread that
    // called them, so that a script running in a coroutine works on its own call frame and
    // never on the suspended main thread's stack.
    static lua_State* GetThread();
    class ThreadScope {
    public:
        explicit ThreadScope(lua_State* thread);
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

    private:
        lua_State* previous;
    };
    // True while a protected script call runs.
    static bool InScriptCall();
    // The file and line of the innermost script function running now on the thread the
    // wrappers use ("Scripts/App.lua:12"; a file in the game folder is named from it), "" when
    // no script runs or when asked from another thread than the main one. A chunk run from a
    // string is passed over for the file that ran it; inside a coroutine, the line that
    // resumed it.
    static std::string ScriptLocation();

    // Opened by the script bindings that start a nested run (dofile, require and
    // Interpreter's ExecuteFile, ExecuteString and Invoke) for their own frame. Past the
    // nesting limit, a run asked for there raises a script error in the binding's frame; a
    // run asked for by engine code (an entity's function, a hook, an enumeration callback,
    // even inside a script call) is refused with false and a "Lua Error: " line, so that the
    // error never unwinds through engine frames.
    class ScriptBoundary {
    public:
        ScriptBoundary();
        ~ScriptBoundary();
        ScriptBoundary(const ScriptBoundary&) = delete;
        ScriptBoundary& operator=(const ScriptBoundary&) = delete;

    private:
        int previous;
    };

    // ---- the collector and engine frames ----
    //
    // A finalizer (a __gc metamethod that a script sets through newproxy, debug.setmetatable,
    // ffi.gc or ffi.metatype) runs whenever the collector steps, and the collector steps at
    // any allocation in the state. Each one a script sets in those ways is kept in a closure
    // that calls it protected (GuardFinalizers, app/InterpreterHost.h): its error is a
    // "Lua Error: " line and never leaves the step. But a finalizer may release, clear or
    // re-parent anything it reaches: engine code that works on the state on its own behalf
    // (the scene's script calls, core's object seam, components, the App's calls) would have
    // that happen in the middle of its work, and a finalizer set some other way would have its
    // error unwind through the engine's frames (out of a destructor it ends the process, out
    // of a World walk it leaves the walk half done).
    //
    // So the host holds the collector while engine code works on the state: while a
    // CollectorHold is open the collector takes no step on its own. Every script the host runs
    // meanwhile (Invoke) runs with the collector as usual, so a finalizer may run there. The
    // protected lookups keep it held: the engine code that reads a field may hold what it has
    // not handed out yet. When the outermost hold closes, the collector goes on: the step put
    // off comes at the next allocation, which is a script's (or a script binding's, after its
    // engine work), so a finalizer runs only where a script may run anyway. An explicit full
    // collection asked for by engine code (CollectGarbage) runs protected. A script that
    // stopped the collector itself keeps it stopped.
    //
    // The script host opens a hold at each entry through which engine code reaches the state:
    // every function of the scene's seam (InstallSceneScripts), core's object seam, a
    // component's destructor and the App's calls; and a binding's push of an engine object
    // holds it, so that no finalizer frees an object the engine made before the script has it.
    // The collector gets the work for what was allocated under the holds: a step due at the
    // next allocation after a lift, or paid at the start of the next script run the host
    // starts (see LiftCollector in app/InterpreterHost.h).
    class CollectorHold {
    public:
        CollectorHold();
        ~CollectorHold();
        CollectorHold(const CollectorHold&) = delete;
        CollectorHold& operator=(const CollectorHold&) = delete;
    };

    // The function F with a CollectorHold open for its length: the form in which the host
    // installs the functions of its seams.
    template <auto F>
    struct Held;
    template <class R, class... A, R (*F)(A...)>
    struct Held<F> {
        static R Call(A... arguments) {
            CollectorHold hold;
            return F(arguments...);
        }
    };

    // Set while the nesting-limit error unwinds to the protected call that catches it: the
    // error value is on top of the stack until then.
    static inline bool raising = false;

    // Restores the script stack to the size it had when the guard was made (not while a
    // raised script error unwinds through it: that would drop the error value).
    class StackGuard {
    public:
        StackGuard() : size(GetStackSize()) { raising = false; }
        ~StackGuard() {
            if (!raising) SetStackSize(size);
        }
        StackGuard(const StackGuard&) = delete;
        StackGuard& operator=(const StackGuard&) = delete;

    private:
        int size;
    };
};

}  // namespace Corvantis
