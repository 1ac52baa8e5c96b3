// Program entry: command-line properties, the fatal-error hook, the back ends, Ctrl+C, the zip
// packages of the working folder, then the App's start and loop.
//
// In order: the command line becomes system properties (an argument that is none, which
// System::ParseCommandLine answers, is ignored with one "Ignoring argument" line each before
// anything else runs: the game is the working folder); the fatal-error hook;
// RegisterDefaultBackends and the seam installs (InstallScriptHost, InstallSceneSeams,
// InstallGraphicsSeams); Ctrl+C (Window::CatchInterrupts: the handler, passed on to the main
// thread, sets the flag the next Window::Closed query answers, and a query that answers it
// stops the timer; a flag still unanswered Window::InterruptStuck (3) seconds later calls
// InterruptScripts (app/InterpreterInterrupt.cpp), which sets a Lua hook that raises
// "interrupted", placed by file and line, at the next line, as the standalone interpreter does;
// a game still running Window::InterruptReach (2) seconds after that dies with one line saying
// why (ScriptsInterrupted tells whether the hook ran: a loop the JIT compiled never runs it); a
// second Ctrl+C ends the process at once; a game whose scripts were interrupted ends through
// Window::EndIfInterrupted, also from the fatal-error hook, as when Scripts/Error.lua fails:
// each dies of SIGINT, the handler reset and the signal raised again); every *.zip of the
// working folder mounted as a package; then App, which creates the Lua state (standard
// libraries, the whole script API, Scripts/Error.lua, the print replacement), runs
// Scripts/App.lua and calls App:Start. App:Loop is called until it answers anything but true;
// the App is deleted and the program exits 0. The fatal-error hook's "Called from
// <file>:<line>" names the innermost script function on the main thread
// (Interpreter::ScriptLocation, app/InterpreterLocation.cpp).
#include <cstdlib>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/DefaultBackends.h"
#include "app/Interpreter.h"
#include "app/ScriptHost.h"
#include "core/ObjectCensus.h"
#include "core/String.h"
#include "core/System.h"
#include "files/FileSystem.h"
#include "files/Package.h"
#include "graphics/GraphicsSeams.h"
#include "scene/SceneSeams.h"
#include "window/Window.h"

// Every fatal error ends here: the text unchanged, then, when a script made the call that
// failed, the file and line of that call, then exit code 1. After Ctrl+C interrupted the
// scripts, the error is the interruption's end (the engine going on from a script run that
// failed): the game dies of SIGINT, the interruption's line already printed.
void ErrorHook(const char* text) {
    Corvantis::Window::EndIfInterrupted();
    Corvantis::System::Print(text ? text : "");
    std::string where = Corvantis::Interpreter::ScriptLocation();
    if (!where.empty()) Corvantis::System::Print("Called from " + where);
    std::exit(1);
}

int main(int argc, char** argv) {
    using Corvantis::FileSystem;
    // A test's run counts the live engine objects (the scripts' CountObjects), from the first.
    if (const char* census = std::getenv("CORVANTIS_COUNT_OBJECTS"); census && *census && std::string(census) != "0")
        Corvantis::ObjectCensus::Start();
    // The game is the working folder: a word that is no property (a folder named, a lone "+"
    // or "-", a "+name" with no value after it) is ignored, with one line saying so before
    // anything else runs, and the game starts with the properties it was given.
    for (const std::string& argument : Corvantis::System::ParseCommandLine(argc, argv)) {
        Corvantis::System::Print("Ignoring argument \"" + argument +
                                 "\": the game runs in the current folder (start corvantis in the game's folder); "
                                 "the command line takes only properties, +name value and -name.");
    }
    Corvantis::System::AddHook(Corvantis::ErrorHook, reinterpret_cast<void*>(&::ErrorHook));
    Corvantis::RegisterDefaultBackends();
    Corvantis::InstallScriptHost();
    Corvantis::InstallSceneSeams();
    Corvantis::InstallGraphicsSeams();
    // Ctrl+C asks the game to close as a window's close button does; a game stuck in its
    // scripts is interrupted where it is.
    Corvantis::Window::CatchInterrupts(&Corvantis::InterruptScripts, &Corvantis::ScriptsInterrupted);

    if (std::vector<std::string>* names = FileSystem::LoadDir(".")) {
        for (const std::string& name : *names) {
            if (Corvantis::String::Lower(FileSystem::ExtractExt(name)) == "zip")
                Corvantis::Package::Load(name, Corvantis::Package::GetMountPassword());
        }
        delete names;
    }

    Corvantis::App* app = new Corvantis::App;
    if (!app->Start()) {
        delete app;
        Corvantis::Window::EndIfInterrupted();
        return 1;
    }
    while (app->Loop()) {}
    delete app;
    // A game whose scripts Ctrl+C interrupted ended because of it.
    Corvantis::Window::EndIfInterrupted();
    return 0;
}
