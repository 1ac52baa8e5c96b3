// Reading package entries through the file system against minizip alone.
// Builds an archive of 1,000 deflated entries from 1 KB to 1 MB, reads every entry through
// FileSystem::ReadFile (mounted package) and through unzReadCurrentFile on the same
// archive, and prints the times and their ratio (best of five runs each). A second archive
// of 1,000 small entries (0.5 to 4 KB) compares FileSystem::ReadFile with minizip's
// positioned read (unzGoToFilePos64); run under strace -c -f or callgrind with
// --toggle-collect=*ReadSmallThrough* for system calls and instructions per entry.
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "files/FileSystem.h"
#include "files/Package.h"
#include "files/Stream.h"
#include "graphics/GraphicsSeams.h"
#include "scene/SceneSeams.h"

using namespace Corvantis;

namespace {

const int EntryCount = 1000;

int EntrySize(int i) { return static_cast<int>(1024.0 * std::pow(1024.0, static_cast<double>(i) / (EntryCount - 1))); }

std::string EntryName(int i) { return "Assets/entry" + std::to_string(i) + ".bin"; }

// count deflated entries of text-like bytes (they deflate to about half), named and
// sized by the functions.
void BuildArchive(const std::string& path, int count, std::string (*name)(int), int (*size)(int)) {
    zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    std::vector<unsigned char> data(1 << 20);
    unsigned int seed = 12345;
    for (auto& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>('a' + ((seed >> 16) % 16));
    }
    for (int i = 0; i < count; ++i) {
        zipOpenNewFileInZip(z, name(i).c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(size(i)));
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

long long ReadThroughFileSystem() {
    long long total = 0;
    for (int i = 0; i < EntryCount; ++i) {
        Stream* s = FileSystem::ReadFile("bench/" + EntryName(i));
        if (!s) {
            std::printf("missing entry %d\n", i);
            continue;
        }
        total += s->GetSize();
        delete s;
    }
    return total;
}

// The current entry of the archive into the buffer; answers its size.
long long ReadCurrentEntry(unzFile u, std::vector<unsigned char>& buffer) {
    unz_file_info64 info;
    unzGetCurrentFileInfo64(u, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    buffer.resize(static_cast<size_t>(info.uncompressed_size));
    unzOpenCurrentFile(u);
    int got = unzReadCurrentFile(u, buffer.data(), static_cast<unsigned>(info.uncompressed_size));
    unzCloseCurrentFile(u);
    return got;
}

long long ReadThroughMinizip(const std::string& path) {
    long long total = 0;
    unzFile u = unzOpen64(path.c_str());
    std::vector<unsigned char> buffer(1 << 20);
    for (int status = unzGoToFirstFile(u); status == UNZ_OK; status = unzGoToNextFile(u)) {
        total += ReadCurrentEntry(u, buffer);
    }
    unzClose(u);
    return total;
}

const int SmallCount = 1000;

int SmallSize(int i) { return 512 + (i * 3584) / (SmallCount - 1); }

std::string SmallName(int i) { return "Small/item" + std::to_string(i) + ".txt"; }

__attribute__((noinline)) long long ReadSmallThroughFileSystem() {
    long long total = 0;
    for (int i = 0; i < SmallCount; ++i) {
        Stream* s = FileSystem::ReadFile("small/" + SmallName(i));
        if (!s) continue;
        total += s->GetSize();
        delete s;
    }
    return total;
}

// Positions of every entry taken once, as a mounted package keeps them; each read then
// jumps to its entry like PackageFile::OpenStream does.
__attribute__((noinline)) long long ReadSmallThroughMinizip(unzFile u, const std::vector<unz64_file_pos>& positions) {
    long long total = 0;
    std::vector<unsigned char> buffer(4096);
    for (unz64_file_pos pos : positions) {
        unzGoToFilePos64(u, &pos);
        total += ReadCurrentEntry(u, buffer);
    }
    return total;
}

template <class F>
double Best(F f, long long& bytes);

}  // namespace

namespace {
template <class F>
double Best(F f, long long& bytes) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        bytes = f();
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    Corvantis::RegisterDefaultBackends();
    Corvantis::InstallScriptHost();
    Corvantis::InstallSceneSeams();
    Corvantis::InstallGraphicsSeams();
    // "small": only the small entries (quick enough for callgrind).
    bool smallonly = argc > 1 && std::string(argv[1]) == "small";
    char folder[] = "/tmp/corvantis-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) return 1;
    long long ours = 0, theirs = 0;
    if (!smallonly) {
        BuildArchive("bench.zip", EntryCount, EntryName, EntrySize);
        if (!Package::Load("bench.zip")) return 1;
        double t1 = Best(ReadThroughFileSystem, ours);
        double t2 = Best([] { return ReadThroughMinizip("bench.zip"); }, theirs);
        std::printf("FileSystem::ReadFile:  %.3f s for %lld bytes\n", t1, ours);
        std::printf("unzReadCurrentFile:    %.3f s for %lld bytes\n", t2, theirs);
        std::printf("ratio: %.2fx\n", t1 / t2);
    }

    BuildArchive("small.zip", SmallCount, SmallName, SmallSize);
    if (!Package::Load("small.zip")) return 1;
    unzFile u = unzOpen64("small.zip");
    std::vector<unz64_file_pos> positions;
    for (int status = unzGoToFirstFile(u); status == UNZ_OK; status = unzGoToNextFile(u)) {
        unz64_file_pos pos;
        unzGetFilePos64(u, &pos);
        positions.push_back(pos);
    }
    // A game folder is not written while it is read: the file system remembers absent
    // paths only of folders left unchanged for two seconds.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    long long smallours = 0, smalltheirs = 0;
    double s1 = Best(ReadSmallThroughFileSystem, smallours);
    double s2 = Best([&] { return ReadSmallThroughMinizip(u, positions); }, smalltheirs);
    unzClose(u);
    std::printf("small entries, FileSystem::ReadFile:  %.2f ms for %lld bytes\n", s1 * 1000, smallours);
    std::printf("small entries, unzGoToFilePos64 read: %.2f ms for %lld bytes\n", s2 * 1000, smalltheirs);
    std::printf("small ratio: %.2fx\n", s1 / s2);
    std::remove("small.zip");
    std::remove("bench.zip");
    rmdir(folder);
    return ours == theirs && smallours == smalltheirs ? 0 : 1;
}
