#pragma once
// Open while a copy, an instance or a scene file load is under way: the "Start" functions
// asked for meanwhile (a copy's script, a loaded entity's) wait, so that no script runs while
// the operation still walks what a script could free. The outermost scope runs them in the
// order asked once the operation is done (copies and loads inside a "Start" run theirs at
// their own end); an entity destroyed before its turn is passed by. A "Start" asked for with
// no World current (a prefab file's own tree) runs with none.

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

private:
    bool open = true;
};

}  // namespace Corvantis
