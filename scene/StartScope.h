#pragma once
// Open while a copy, an instance or a scene file load is under way: the "Start" functions
// asked for meanwhile (a copy's script, a loaded entity's) wait, so that no script runs while
// the operation still walks what a script could free. The outermost scope runs them in the
// order asked once the operation is done (copies and loads inside a "Start" run theirs at
// their own end); an entity destroyed before its turn is passed by. A "Start" asked for with
// no World current (a prefab file's own tree) runs with none.
//
// A scope is open during a copy (every Copy and Instance, CopyKids and CopyTo) and during the
// rest of Map::Read; the waiting "Start" functions run with the load set aside (LoadPause: what
// they load is a load of its own), and a copy destroyed by one answers null. The scripts of the
// waiting copies wait too (Attach): the outermost scope attaches them before it runs any
// "Start", since a script file's first load runs the file (and a finalizer may run there);
// SceneScripts' Attach watches the entity across that load, and one destroyed meanwhile takes
// no script (SetScript answers false). PrefabBase::Instance holds the instance's reference
// before the copy's "Start" runs. A prefab file that a script reads while a scope is open
// (Prefab::Load or Map::Load from a script file's main chunk, a "Delete" or a finalizer during
// a load) still runs its own "Start" functions at the end of its read: both loads open a
// ScriptLoad, which notes the scopes open when the script asked, and Prefab::Acquire reads the
// file inside an OwnStarts, which, when no scope was opened since, sets the waiting "Start"
// functions and the depth aside until the read ends (the set-aside list still forgets what
// dies).

#include <string>

namespace Corvantis {

class Entity;

class StartScope {
public:
    StartScope();
    ~StartScope();
    StartScope(const StartScope&) = delete;
    StartScope& operator=(const StartScope&) = delete;

    // Ends the scope: the entity the operation hands out, or null when a "Start" run here
    // destroyed it.
    Entity* Finish(Entity* result);

    // Runs the entity's "Start" function now, or, while a scope is open, when the outermost
    // one ends.
    static void Start(Entity* entity);
    // Gives the entity the script file at path and runs its "Start" (Entity::SetScript with
    // start), or, while a scope is open, both when the outermost one ends: the scripts of
    // every waiting entity are attached, then the "Start" functions run.
    static void Attach(Entity* entity, const std::string& path);

    // A load a script asks for (Prefab::Load, Map::Load) while the operation that runs the
    // script (a load reading its records, a copy) has its scope open: that operation waits on
    // the script, as it does on whatever else the script does.
    class ScriptLoad {
    public:
        ScriptLoad();
        ~ScriptLoad();
        ScriptLoad(const ScriptLoad&) = delete;
        ScriptLoad& operator=(const ScriptLoad&) = delete;

    private:
        int previous;
    };

    // Open around the read of a prefab file. When the read comes straight from a script's
    // load (no scope opened since, see ScriptLoad), the waiting "Start" functions are set
    // aside until it ends: the file's own "Start" functions run at the end of its read, before
    // any instance of it is made, as they do with no operation under way. Otherwise (a prefab
    // a scene file's record places while it is read) they wait as before.
    class OwnStarts {
    public:
        OwnStarts();
        ~OwnStarts();
        OwnStarts(const OwnStarts&) = delete;
        OwnStarts& operator=(const OwnStarts&) = delete;

    private:
        bool aside = false;
    };

private:
    bool open = true;
};

}  // namespace Corvantis
