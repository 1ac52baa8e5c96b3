// The disk factory: files and folders through the C library and POSIX calls.
//
// Reads ask the disk factory first, so a disk file shadows a package entry. The factory
// remembers absent paths per folder, and keeps the listing of a folder it looked a name up in
// another letter case in (so a folder's N files asked for in another case read it once, not N
// times; at most 65,536 names over all folders, and a folder that does not fit is remembered as
// too large and read at each lookup), each rechecked with one stat of that folder, and only for
// folders unchanged for two seconds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "core/String.h"
#include "files/FileSystem.h"
#include "files/Stream.h"

namespace Corvantis {

namespace {

bool LinkExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir == "/") return "/" + name;
    return dir + "/" + name;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string FoldCase(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Facts about a folder are kept only once it has been left unchanged for a while: a second
// change inside one time-stamp tick would go unseen.
const time_t SettledSeconds = 2;

bool Settled(const struct stat& st) {
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    return st.st_mtim.tv_sec + SettledSeconds < now.tv_sec && st.st_ctim.tv_sec + SettledSeconds < now.tv_sec;
}

// A name looked up in another letter case than the folder's reads the folder's listing, so
// looking each of a folder's N files up that way would read it N times. A settled folder's
// listing is kept (each name in ASCII lower case -> the first entry so named in byte order),
// checked again with one stat of the folder: any change to its entries changes its times.
// A folder whose listing does not fit in what is left of MaxListedNames is kept as too large
// (no names), so that its lookups read it as they would without any listing kept, rather than
// build a listing each time only to drop it.
struct Listing {
    dev_t dev;
    ino_t ino;
    struct timespec mtime, ctime;
    std::unordered_map<std::string, std::string> names;
    bool toolarge = false;
};

// What a kept listing counts against MaxListedNames: its names, and the folder itself.
size_t Weight(const Listing& listing) { return listing.names.size() + 1; }

struct Listings {
    std::unordered_map<std::string, Listing> folders;
    size_t names = 0;  // the weights of all folders, at most MaxListedNames
};

const size_t MaxListedNames = 65536;

std::mutex& ListingMutex() {
    static std::mutex m;
    return m;
}

Listings& KeptListings() {
    static Listings listings;
    return listings;
}

// The entry of `dir` named `name`: exact first, else the first case-insensitive match in
// byte order; "" when there is none.
std::string MatchEntry(const std::string& dir, const std::string& name) {
    if (LinkExists(Join(dir, name))) return name;
    const std::string folder = dir.empty() ? "." : dir;
    const std::string folded = FoldCase(name);
    struct stat st = {};
    bool keep = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && Settled(st);
    size_t room = 0;  // the names a new listing may hold
    if (keep) {
        std::lock_guard<std::mutex> lock(ListingMutex());
        Listings& kept = KeptListings();
        auto it = kept.folders.find(folder);
        if (it != kept.folders.end()) {
            const Listing& listing = it->second;
            if (listing.dev == st.st_dev && listing.ino == st.st_ino && SameTime(listing.mtime, st.st_mtim) &&
                SameTime(listing.ctime, st.st_ctim)) {
                if (!listing.toolarge) {
                    auto match = listing.names.find(folded);
                    return match == listing.names.end() ? "" : match->second;
                }
                keep = false;  // known to be too large: read it
            } else {
                kept.names -= Weight(listing);
                kept.folders.erase(it);
            }
        }
        // A full store is emptied for the folder at hand.
        room = MaxListedNames - std::min(kept.names, MaxListedNames);
        if (room <= 1) room = MaxListedNames;
        --room;
    }
    DIR* d = ::opendir(folder.c_str());
    if (!d) return "";
    Listing listing{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, {}};
    std::string best;
    bool found = false;
    // Compares `entry` with the name asked for, as a folder read without a listing does.
    auto compare = [&](const std::string& entry) {
        if (SameIgnoringCase(entry, name) && (!found || entry < best)) {
            best = entry;
            found = true;
        }
    };
    while (struct dirent* e = ::readdir(d)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (keep && !listing.toolarge) {
            if (listing.names.size() < room) {
                auto [at, added] = listing.names.emplace(FoldCase(entry), entry);
                if (!added && entry < at->second) at->second = entry;
                continue;
            }
            // Too large to keep: what was listed so far gives its match, the rest is compared.
            listing.toolarge = true;
            auto match = listing.names.find(folded);
            if (match != listing.names.end()) compare(match->second);
            std::unordered_map<std::string, std::string>().swap(listing.names);
        }
        compare(entry);
    }
    ::closedir(d);
    if (!keep) return found ? best : "";
    if (!listing.toolarge) {
        auto match = listing.names.find(folded);
        if (match != listing.names.end()) {
            best = match->second;
            found = true;
        }
    }
    std::lock_guard<std::mutex> lock(ListingMutex());
    Listings& kept = KeptListings();
    auto old = kept.folders.find(folder);  // kept by another thread meanwhile
    if (old != kept.folders.end()) {
        kept.names -= Weight(old->second);
        kept.folders.erase(old);
    }
    if (kept.names + Weight(listing) > MaxListedNames) {
        kept.folders.clear();
        kept.names = 0;
    }
    kept.names += Weight(listing);
    kept.folders[folder] = std::move(listing);
    return found ? best : "";
}

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// Resolves every component; false when one of them cannot be found.
bool ResolveComponents(const std::string& path, size_t count, std::string& resolved) {
    std::vector<std::string> parts = Components(path);
    resolved.clear();
    if (!path.empty() && path[0] == '/') resolved.push_back('/');
    for (size_t i = 0; i < parts.size() && i < count; ++i) {
        const std::string& part = parts[i];
        if (part == "." || part == "..") {
            resolved = Join(resolved, part);
            continue;
        }
        std::string match = MatchEntry(resolved, part);
        if (match.empty()) return false;
        resolved = Join(resolved, match);
    }
    return true;
}

Stream* OpenStream(const std::string& path, const char* fmode, int mode) {
    FILE* f = std::fopen(path.c_str(), fmode);
    if (!f) return nullptr;
    long length = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    Stream* stream = new Stream();
    stream->file = f;
    stream->name = path;
    stream->mode = mode;
    stream->size = length < 0 ? 0 : (length > INT_MAX ? INT_MAX : static_cast<int>(length));
    stream->position = 0;
    return stream;
}

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The entry of the folder open as dirfd named like name in another letter case (the
// first in byte order), or "".
std::string MatchEntryAt(int dirfd, const std::string& name) {
    int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "";
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return "";
    }
    std::string best;
    while (struct dirent* e = ::readdir(d)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (SameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    ::closedir(d);
    return best;
}

// Creates every missing folder of the path, one component at a time from an open handle
// of its parent, so that each level costs the same however deep it lies. Components are
// matched in any letter case like ResolveForWrite does.
bool CreateFolders(const std::string& path) {
    if (path.empty() || path.size() >= PATH_MAX) return false;
    int fd = ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    for (const std::string& part : Components(path)) {
        int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && part != "." && part != "..") {
            std::string name = MatchEntryAt(fd, part);
            if (name.empty()) {
                name = part;
                if (::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) break;
            }
            next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        ::close(fd);
        fd = next;
        if (fd < 0) return false;
    }
    bool made = fd >= 0;
    if (fd >= 0) ::close(fd);
    return made;
}

int ClampInt(long long value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Reads of absent paths (every read of a mounted package entry asks the disk first) are
// remembered: "folder D, as it was, has no entry named c in any letter case". The fact is
// checked again with a single stat of D, and any change to D's entries changes its
// modification or change time. Folders changed within the last two seconds are not
// remembered, as a second change inside one time-stamp tick would go unseen.
struct AbsentFact {
    std::string dir;
    dev_t dev;
    ino_t ino;
    struct timespec mtime, ctime;
};

const size_t MaxAbsentFacts = 16384;

std::mutex& AbsentMutex() {
    static std::mutex m;
    return m;
}

// Keyed by the parent folder of the path when D lies above it (the fact then holds for
// every name in that folder), else by the whole path.
std::unordered_map<std::string, AbsentFact>& AbsentFacts() {
    static std::unordered_map<std::string, AbsentFact> facts;
    return facts;
}

bool StillAbsent(const std::string& key) {
    AbsentFact fact;
    {
        std::lock_guard<std::mutex> lock(AbsentMutex());
        auto it = AbsentFacts().find(key);
        if (it == AbsentFacts().end()) return false;
        fact = it->second;
    }
    struct stat st;
    if (::stat(fact.dir.c_str(), &st) == 0 && st.st_dev == fact.dev && st.st_ino == fact.ino &&
        SameTime(st.st_mtim, fact.mtime) && SameTime(st.st_ctim, fact.ctime))
        return true;
    std::lock_guard<std::mutex> lock(AbsentMutex());
    AbsentFacts().erase(key);
    return false;
}

// Resolves an absolute path that does not exist as spelled, folder by folder in any letter
// case like ResolveExisting; "" when a component is missing. When every folder above the
// missing component exists as spelled, that absence is remembered.
std::string ResolveAbsentSpelling(const std::string& path) {
    std::vector<std::string> parts = Components(path);
    std::string resolved = "/";
    bool spelled = true;  // every component so far exists as written
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == "." || part == "..") return path;  // not a real path: the plain walk
        struct stat before;
        bool known = spelled && ::stat(resolved.c_str(), &before) == 0 && S_ISDIR(before.st_mode);
        std::string match = MatchEntry(resolved, part);
        if (match.empty()) {
            if (known && Settled(before)) {
                std::string key = i + 1 < parts.size() ? path.substr(0, path.rfind('/')) : path;
                std::lock_guard<std::mutex> lock(AbsentMutex());
                auto& facts = AbsentFacts();
                if (facts.size() >= MaxAbsentFacts) facts.clear();
                facts[key] = AbsentFact{resolved, before.st_dev, before.st_ino, before.st_mtim, before.st_ctim};
            }
            return "";
        }
        if (match != part) spelled = false;
        resolved = Join(resolved, match);
    }
    return resolved;
}

}  // namespace

std::string FileFactory::ResolveExisting(const std::string& path) {
    if (path.empty() || LinkExists(path)) return path;
    std::string resolved;
    if (!ResolveComponents(path, SIZE_MAX, resolved)) return path;
    return resolved;
}

std::string FileFactory::ResolveForWrite(const std::string& path) {
    if (path.empty() || LinkExists(path)) return path;
    std::vector<std::string> parts = Components(path);
    if (parts.empty()) return path;
    std::string dir;
    if (!ResolveComponents(path, parts.size() - 1, dir)) return path;
    const std::string& last = parts.back();
    if (last == "." || last == "..") return Join(dir, last);
    std::string match = MatchEntry(dir, last);
    return Join(dir, match.empty() ? last : match);
}

Stream* FileFactory::ReadFile(const std::string& path) {
    auto plainwalk = [&path]() -> Stream* {
        struct stat st;
        std::string p = ResolveExisting(path);
        if (p.empty() || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        return OpenStream(p, "rb", Stream::ModeRead);
    };
    if (path.empty() || path[0] != '/' || path.find("/.") != std::string::npos) return plainwalk();
    // An absolute path: a remembered absence (no spelling of the path exists, so the exact
    // one does not either), then the spelling as written, then the folder-by-folder walk in
    // any letter case. The stream is named by the spelling it opened.
    if (StillAbsent(path.substr(0, path.rfind('/'))) || StillAbsent(path)) return nullptr;
    struct stat st;
    std::string disk = path;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return plainwalk();
        disk = ResolveAbsentSpelling(path);
        if (disk.empty() || ::stat(disk.c_str(), &st) != 0) return nullptr;
    }
    if (!S_ISREG(st.st_mode)) return nullptr;
    return OpenStream(disk, "rb", Stream::ModeRead);
}

Stream* FileFactory::WriteFile(const std::string& path) {
    return OpenStream(ResolveForWrite(path), "w+b", Stream::ModeWrite);
}

Stream* FileFactory::OpenFile(const std::string& path) {
    return OpenStream(ResolveExisting(path), "r+b", Stream::ModeReadWrite);
}

bool FileFactory::DeleteFile(const std::string& path) {
    // unlink, never rmdir: deleting a file does not remove a folder.
    std::string p = ResolveExisting(path);
    return !p.empty() && ::unlink(p.c_str()) == 0;
}

bool FileFactory::CreateFile(const std::string& path) {
    FILE* f = std::fopen(ResolveForWrite(path).c_str(), "wb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool FileFactory::CopyFile(const std::string& source, const std::string& target) {
    std::string s = FileSystem::NormalizePath(source);
    std::string t = FileSystem::NormalizePath(target);
    // Opening the target for writing empties it: copying a file onto itself (under another
    // spelling or through another link) would destroy it, so that copy is refused.
    if (SameFile(ResolveExisting(s), ResolveForWrite(t))) return false;
    Stream* in = FileFactory::ReadFile(s);
    if (!in) return false;
    Stream* out = FileFactory::WriteFile(t);
    if (!out) {
        delete in;
        return false;
    }
    // Copied in blocks; the result is the same as a byte-by-byte copy.
    unsigned char buffer[65536];
    while (!in->EOF()) {
        int left = in->GetSize() - in->GetPos();
        int n = left < static_cast<int>(sizeof(buffer)) ? left : static_cast<int>(sizeof(buffer));
        in->Read(buffer, n);
        out->Write(buffer, n);
        if (out->HasWriteError()) break;
    }
    bool ok = out->Flush();
    delete in;
    delete out;
    return ok;
}

bool FileFactory::RenameFile(const std::string& oldpath, const std::string& newpath) {
    std::string from = ResolveExisting(FileSystem::NormalizePath(oldpath));
    std::string to = ResolveForWrite(FileSystem::NormalizePath(newpath));
    if (from.empty() || to.empty()) return false;
    // Renaming onto an existing path is refused, for files and folders alike.
    if (LinkExists(to)) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool FileFactory::DeleteDir(const std::string& path, bool) {
    std::string p = ResolveExisting(FileSystem::NormalizePath(path));
    return !p.empty() && ::rmdir(p.c_str()) == 0;
}

bool FileFactory::CreateDir(const std::string& path, bool recursive) {
    if (recursive) return CreateFolders(FileSystem::NormalizePath(path));
    std::string p = ResolveForWrite(FileSystem::NormalizePath(path));
    return !p.empty() && ::mkdir(p.c_str(), 0777) == 0;
}

bool FileFactory::RenameDir(const std::string& oldpath, const std::string& newpath) {
    return FileFactory::RenameFile(oldpath, newpath);
}

int FileFactory::GetFileSize(const std::string& path) {
    struct stat st;
    std::string p = ResolveExisting(FileSystem::NormalizePath(path));
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return -1;
    return ClampInt(static_cast<long long>(st.st_size));
}

int FileFactory::GetFileType(const std::string& path) {
    struct stat st;
    std::string p = ResolveExisting(path);
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return 0;
    if (S_ISDIR(st.st_mode)) return 2;
    if (S_ISREG(st.st_mode)) return 1;
    return 0;
}

int FileFactory::GetFileTime(const std::string& path) {
    struct stat st;
    std::string p = ResolveExisting(FileSystem::NormalizePath(path));
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return -1;
    // Seconds since 1970 as a 32-bit integer.
    return static_cast<int>(static_cast<unsigned int>(static_cast<long long>(st.st_mtime)));
}

int FileFactory::GetFileMode(const std::string& path) {
    struct stat st;
    std::string p = ResolveExisting(FileSystem::NormalizePath(path));
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode);
}

bool FileFactory::SetFileMode(const std::string& path, int mode) {
    std::string p = ResolveExisting(FileSystem::NormalizePath(path));
    return !p.empty() && ::chmod(p.c_str(), static_cast<mode_t>(mode)) == 0;
}

std::vector<std::string>* FileFactory::LoadDir(const std::string& path) {
    std::string p = ResolveExisting(FileSystem::NormalizePath(path));
    if (p.empty()) return nullptr;
    DIR* d = ::opendir(p.c_str());
    if (!d) return nullptr;
    auto* names = new std::vector<std::string>();
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names->push_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

}  // namespace Corvantis
