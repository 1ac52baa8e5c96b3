// The engine calling an entity's script: an empty "Update" (as every frame's update does),
// a collision function with its four arguments, a missing function, a field read, an
// "UpdateWorld" that makes a table and one that asks for its entity's position (a new value
// each call: both leave garbage, so the collector's pacing shows in them), and the same
// getter called from a script loop. Prints
// the instructions (or time) per call and the collector's cycles that ended meanwhile, measured as the difference of n and 2n calls so that
// the loop's set-up cancels out. --callgrind counts through callgrind where the processor's
// counter is not reachable. ONLY=<text> in the environment runs only the cases whose name
// holds the text.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>

#include "bench/InstructionCounter.h"
#include "bench/ScriptBench.h"
#include "core/Vec3.h"
#include "scene/Entity.h"
#include "scene/Pivot.h"
#include "scene/World.h"

using namespace Corvantis;

namespace {

int Repeats = 5;

double PerCall(InstructionCounter& counter, const std::function<void()>& call, int n) {
    double once = 1e300, twice = 1e300;
    for (int r = 0; r < Repeats; ++r) {
        counter.Start();
        for (int i = 0; i < n; ++i) call();
        once = std::min(once, counter.Stop());
        counter.Start();
        for (int i = 0; i < 2 * n; ++i) call();
        twice = std::min(twice, counter.Stop());
    }
    return (twice - once) / n;
}

}  // namespace

int main(int argc, char** argv) {
    int status = InstructionCounter::RunUnderCallgrindIfAsked(argc, argv);
    if (status >= 0) return status;
    InstructionCounter counter;
    if (counter.Callgrind()) Repeats = 1;
    ScriptBench::State();
    std::FILE* f = std::fopen("Scripts/Door.lua", "w");
    if (!f) return 1;
    std::fputs(
        "function Script:Update() end\n"
        "function Script:Collision(other, position, normal, speed) end\n"
        "Script.name = \"door\"\n"
        "function Script:UpdateWorld() self.made = {} end\n"
        "function Script:UpdatePhysics() self.position = self.entity:GetPosition() end\n",
        f);
    std::fclose(f);
    World* world = World::Create();
    Pivot* pivot = Pivot::Create();
    if (!pivot->SetScript("Scripts/Door.lua", false)) return 1;
    Vec3 position(1, 2, 3), normal(0, 1, 0);
    int n = counter.Callgrind() ? 2000 : 20000;
    // The cases that leave garbage run long enough for several collector cycles.
    int many = counter.Callgrind() ? 20000 : 200000;
    lua_State* L = ScriptBench::State();
    pivot->Push(false);
    lua_setglobal(L, "door");
    int getter = ScriptBench::Load("local n = ... local d = door for i = 1, n do local p = d:GetPosition() end");
    // The collector's cycles ended, counted by a marker whose finalizer makes its successor:
    // the cases that leave garbage must see it collected, not only made.
    ScriptBench::Run(ScriptBench::Load("CYCLES = 0 local function M() getmetatable(newproxy(true)).__gc = "
                                       "function() CYCLES = CYCLES + 1 M() end end M()"),
                     0);
    auto cycles = [L] {
        lua_getglobal(L, "CYCLES");
        const int n = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return n;
    };
    struct Case {
        const char* name;
        std::function<void()> call;
        int count;
        int callsperrun;  // the loop's calls in one run of the case
    } cases[] = {
        {"Update()", [&] { pivot->CallFunction("Update", nullptr); }, n, 1},
        {"Collision(other, position, normal, speed)",
         [&] { pivot->CallCollisionFunction("Collision", pivot, position, normal, 1); }, n, 1},
        {"a missing function", [&] { pivot->CallFunction("Missing", nullptr); }, n, 1},
        {"GetScriptString(\"name\")", [&] { pivot->GetScriptString("name"); }, n, 1},
        {"UpdateWorld() making a table", [&] { pivot->CallFunction("UpdateWorld", nullptr); }, many, 1},
        {"UpdatePhysics() calling GetPosition()", [&] { pivot->CallFunction("UpdatePhysics", nullptr); }, many, 1},
        {"GetPosition() in a script loop (per call)", [&] { ScriptBench::Run(getter, 100); }, many / 100, 100},
    };
    for (const Case& c : cases) {
        if (std::getenv("ONLY") && !std::strstr(c.name, std::getenv("ONLY"))) continue;
        const int before = cycles();
        double per = PerCall(counter, c.call, c.count) / c.callsperrun;
        std::printf("%-44s %10.0f %s per call, %d collector cycles\n", c.name, per, counter.Unit(), cycles() - before);
    }
    pivot->Release();
    delete world;
    return 0;
}
