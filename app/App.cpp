/*
 * Runs the start script against a fresh App table, then calls that table's functions through the
 * interpreter's stack. Both methods hold the collector and look their function up in the global
 * App at each call. Start takes a missing table or function as success, while Loop reports it and
 * returns false.
 */
#include "app/App.h"

#include "app/Interpreter.h"
#include "core/System.h"

namespace Corvantis {

App::~App() {}

bool App::Start() {
    Interpreter::CollectorHold hold;
    // Creates the script state when there is none; the hold above then keeps its collector stopped
    // from the start.
    int saved = Interpreter::GetStackSize();
    Interpreter::NewTable();
    Interpreter::SetGlobal("App");
    if (!Interpreter::ExecuteFile("Scripts/App.lua")) {
        System::Print("Error: Failed to execute script \"Scripts/App.lua\".");
        return false;
    }
    Interpreter::GetGlobal("App");
    if (!Interpreter::IsTable(-1)) {
        Interpreter::SetStackSize(saved);
        return true;
    }
    Interpreter::PushString("Start");
    Interpreter::GetTable(-2);
    if (!Interpreter::IsFunction(-1)) {
        Interpreter::SetStackSize(saved);
        return true;
    }
    // With App at -2 and Start at -1, the copy of App becomes the self of App:Start().
    Interpreter::PushValue(-2);
    if (!Interpreter::Invoke(1, 1, 0)) return false;
    // A Start that returns nothing leaves nil here, which counts as failure.
    if (!Interpreter::IsBool(-1) || !Interpreter::ToBool(-1)) return false;
    Interpreter::SetStackSize(saved);
    return true;
}

bool App::Loop() {
    Interpreter::CollectorHold hold;
    int saved = Interpreter::GetStackSize();
    Interpreter::GetGlobal("App");
    if (!Interpreter::IsTable(-1)) {
        System::Print("Error: App table not found.");
        Interpreter::SetStackSize(saved);
        return false;
    }
    Interpreter::PushString("Loop");
    Interpreter::GetTable(-2);
    if (!Interpreter::IsFunction(-1)) {
        System::Print("Error: App:Loop() function not found.");
        Interpreter::SetStackSize(saved);
        return false;
    }
    Interpreter::PushValue(-2);
    if (!Interpreter::Invoke(1, 1, 0)) {
        System::Print("Error: Script function App:Loop() was not successfully invoked.");
        Interpreter::SetStackSize(saved);
        return false;
    }
    // Read before the stack is cut back, which removes the result.
    bool result = Interpreter::IsBool(-1) && Interpreter::ToBool(-1);
    Interpreter::SetStackSize(saved);
    return result;
}

}  // namespace Corvantis
