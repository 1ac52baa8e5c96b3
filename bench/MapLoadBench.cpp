// Map loading: scene files of 1,000 and 10,000 records of one kind (pivots, model records
// of one model file, and pivots with a mass and a unit box shape) read by Map::Load into a
// new world on the Bullet driver and the display-free graphics back end. Prints the
// instructions (user-space count; nanoseconds where no counter is available) and the heap
// bytes each record costs, and what a model or body record costs beyond a pivot record.
// With --callgrind the program runs itself under callgrind and counts through it.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "bench/InstructionCounter.h"
#include "graphics/GraphicsSeams.h"
#include "scene/SceneSeams.h"
#include "scene/Model.h"
#include "scene/World.h"
#include "scene/files/Map.h"
#include "tests/scene/ModelFileWriter.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

namespace {

class Graphics : public CorvantisTest::TestGraphicsDriver {
public:
    Model* CreateModel() override { return new Model; }
};

enum Kind { Pivots, Models, Bodies };
const char* const KindNames[] = {"pivot", "model", "body"};

const std::string Folder = "/tmp/corvantis-bench-map";

void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(Folder + "/" + name, std::ios::binary);
    out << bytes;
}

// A file of n records of the kind on a grid (records of one kind differ only in place).
std::string MapFile(Kind kind, int n) {
    SceneFile::Writer w(16);
    std::vector<SceneFile::Record> records;
    for (int i = 0; i < n; ++i) {
        SceneFile::Record r = kind == Models ? SceneFile::ModelRecord(w, "box.mdl", i + 1) : SceneFile::Record();
        r.id = i + 1;
        r.position[0] = static_cast<float>(i % 100) * 2.0f;
        r.position[2] = static_cast<float>(i / 100) * 2.0f;
        if (kind == Bodies) {
            r.mass = 1;
            r.shapetype = 1;
        }
        records.push_back(std::move(r));
    }
    std::string name = std::string(KindNames[kind]) + std::to_string(n) + ".map";
    Write(name, w.File(records));
    return name;
}

struct Cost {
    double perrecord;  // instructions (or ns)
    double bytes;      // heap bytes held after the load
};

Cost Load(InstructionCounter& counter, const std::string& path, int n) {
    World* world = World::Create();
    World::SetCurrent(world);
    size_t before = mallinfo2().uordblks;
    counter.Start();
    bool ok = Map::Load(path, Map::LoadScripts | Map::LoadQuiet);
    double measured = counter.Stop();
    size_t after = mallinfo2().uordblks;
    if (!ok) {
        std::fprintf(stderr, "%s did not load\n", path.c_str());
        std::exit(1);
    }
    world->Release();
    return {measured / n, (static_cast<double>(after) - static_cast<double>(before)) / n};
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--callgrind") == 0) {
            int status = InstructionCounter::RunUnderCallgrind(argc, argv, "--callgrind");
            if (status >= 0) return status;
            std::printf("callgrind is not available: measuring without it\n");
        }
    if (std::system(("mkdir -p " + Folder).c_str()) != 0 || chdir(Folder.c_str()) != 0) return 1;
    Graphics graphics;
    RegisterDefaultBackends();
    InstallScriptHost();
    InstallSceneSeams();
    InstallGraphicsSeams();
    {
        using namespace ModelFile;
        Write("box.mdl", Root({Node(0, 0, 0, {TriangleBlock()})}).Write());
    }
    InstructionCounter counter;
    const int repeats = counter.Callgrind() ? 1 : 3;
    for (int n : {1000, 10000}) {
        Cost costs[3];
        for (Kind kind : {Pivots, Models, Bodies}) {
            std::string path = MapFile(kind, n);
            // A first load fills the model cache and every driver's lazily made state.
            if (n == 1000) Load(counter, path, n);
            Cost best{1e300, 0};
            for (int r = 0; r < repeats; ++r) {
                Cost c = Load(counter, path, n);
                if (c.perrecord < best.perrecord) best = c;
            }
            costs[kind] = best;
            std::printf("%6d %-5s records: %9.0f %s and %6.0f bytes per record\n", n, KindNames[kind], best.perrecord,
                        counter.Unit(), best.bytes);
        }
        for (Kind kind : {Models, Bodies})
            std::printf("%6d %-5s records: %9.0f %s and %6.0f bytes per record beyond a pivot record\n", n,
                        KindNames[kind], costs[kind].perrecord - costs[Pivots].perrecord, counter.Unit(),
                        costs[kind].bytes - costs[Pivots].bytes);
    }
    return 0;
}
