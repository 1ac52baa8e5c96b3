// Entity::AlignToVector on a pivot of a world, the call a "Point" each frame and a shadowed
// root's shadow camera make: instructions per call for a direction that turns the pivot (it
// swings between two directions, at rate 1 and at rate 0.5) and for one its axis already
// points along. With --callgrind the figures are instructions counted through callgrind.
#include <cstdio>
#include <cstring>

#include "app/DefaultBackends.h"
#include "bench/InstructionCounter.h"
#include "scene/Pivot.h"
#include "scene/SceneSeams.h"
#include "scene/World.h"

using namespace Corvantis;

namespace {

const int Calls = 100000;

// Instructions (or nanoseconds where none can be counted) per call.
template <typename F>
double PerCall(F call) {
    InstructionCounter counter;
    for (int i = 0; i < 1000; ++i) call(i);  // warm
    counter.Start();
    for (int i = 0; i < Calls; ++i) call(i);
    return counter.Stop() / Calls;
}

}  // namespace

int main(int argc, char** argv) {
    int status = InstructionCounter::RunUnderCallgrindIfAsked(argc, argv);
    if (status >= 0) return status;
    RegisterDefaultBackends();
    InstallSceneSeams();
    World* world = World::Create();
    Pivot* pivot = Pivot::Create();
    const Vec3 left(-1, 0.2f, 1), right(1, 0.2f, 1);
    struct Form {
        const char* name;
        int axis;
        float rate;
    } forms[] = {
        {"turning, rate 1, axis 2", 2, 1}, {"turning, rate 1, axis 1", 1, 1}, {"turning, rate 0.5, axis 2", 2, 0.5f}};
    for (const Form& f : forms) {
        double per = PerCall([&](int i) { pivot->AlignToVector(i & 1 ? left : right, f.axis, f.rate); });
        std::printf("%-28s %8.1f per call\n", f.name, per);
    }
    pivot->SetRotation(0, 30, 0);
    Mat4 m = pivot->GetMatrix(true);
    const Vec3 ahead(m.k.x, m.k.y, m.k.z);
    double per = PerCall([&](int) { pivot->AlignToVector(ahead, 2, 1); });
    std::printf("%-28s %8.1f per call\n", "already along, axis 2", per);
    pivot->Release();
    world->Release();
    return 0;
}
