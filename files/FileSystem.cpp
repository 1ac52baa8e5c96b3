/*
 * Turns caller paths into one normal form and offers each file operation to a shared, ordered list
 * of factories until one succeeds. The disk factory comes before the package factory, so most
 * lookups prefer the disk, while WriteFile and CreateDir walk the list backwards. The operations
 * call InitFactories first, so no separate start-up call is needed. Some pass an absolute path
 * from RealPath, others hand over the caller's path unchanged. CopyDir is built on the other
 * operations, so its source may also be a folder the package factory can list.
 */
#include "files/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>

#include "core/String.h"
#include "core/System.h"
#include "files/Package.h"
#include "files/Stream.h"

namespace Corvantis {

// The list is built on the first call, so it is ready even for callers that run during static
// initialisation. The reference is to the shared list itself, and changes to it affect every later
// operation.
std::vector<FileFactory*>& FileSystem::GetFactories() {
    static std::vector<FileFactory*> factories;
    return factories;
}

void FileSystem::InitFactories() {
    std::vector<FileFactory*>& factories = GetFactories();
    // A list that already has entries is left alone, which makes repeated calls cheap and keeps
    // the factories from being added twice.
    if (!factories.empty()) return;
    factories.push_back(new FileFactory());
    factories.push_back(new PackageFactory());
}

// ---------------------------------------------------------------------------------------
// Paths

std::string FileSystem::NormalizePath(const std::string& path) {
    if (path.empty()) return path;
    std::string p;
    p.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        // Collapsing runs while copying also means that at most one separator can be left at the
        // end, so a single pop_back is enough. For example "a\\b//c/" becomes "a/b/c", and "/"
        // becomes "".
        if (c == '/' && !p.empty() && p.back() == '/') continue;
        p.push_back(c);
    }
    if (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

std::string FileSystem::GetDir() {
    // Most folders fit the buffer on the stack; longer ones grow a heap buffer.
    char small[PATH_MAX];
    std::string dir;
    if (::getcwd(small, sizeof(small))) {
        dir = small;
    } else {
        std::vector<char> buffer(sizeof(small));
        bool found = false;
        // Only ERANGE, a buffer that is too short, is worth another try; other errors end the loop
        // at once. Starting from 4096 bytes, the sizes tried run from 8192 up to 1048576.
        while (!found && errno == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            found = ::getcwd(buffer.data(), buffer.size()) != nullptr;
        }
        if (!found) {
            System::Print("Warning: Failed to get current directory.  Check directory permissions.");
            return "";
        }
        dir = buffer.data();
    }
    for (char& c : dir)
        if (c == '\\') c = '/';
    return dir;
}

bool FileSystem::SetDir(const std::string& path) {
    // chdir needs the exact spelling on disk, so the path is first mapped to it regardless of
    // letter case.
    std::string p = FileFactory::ResolveExisting(NormalizePath(path));
    return !p.empty() && ::chdir(p.c_str()) == 0;
}

// Makes a path absolute without asking whether it exists, and leaves links unresolved. An empty
// path gives the current folder; an empty result means failure.
std::string FileSystem::RealPath(const std::string& path) {
    std::string p = NormalizePath(path);
    // The root itself: a lone "/" normalises to "".
    bool root = !path.empty() && (path[0] == '/' || path[0] == '\\') && p.empty();
    if (root) return "/";
    bool dotted = p.size() >= 2 && p[0] == '.' && p[1] == '/';
    if (dotted || p.empty() || p[0] != '/') {
        std::string dir = GetDir();
        if (dir.empty()) return "";
        dir.push_back('/');
        // The leading "./" is skipped here; a path that is just "." is joined whole and dropped
        // later as a component.
        dir.append(p, dotted ? 2 : 0);
        p.swap(dir);
    }
    // One pass over the components: ".." drops the last kept one, and dropping the root
    // (the empty first component) means the path climbed above "/". Empty components
    // stay, as they were written.
    std::string result;
    result.reserve(p.size());
    std::vector<size_t> ends;  // where result ended before each kept component
    ends.reserve(16);
    size_t start = 0;
    bool rootkept = true;
    while (start <= p.size()) {
        size_t slash = p.find('/', start);
        size_t stop = slash == std::string::npos ? p.size() : slash;
        if (slash == std::string::npos && stop == start) break;  // no trailing empty part
        std::string_view part(p.data() + start, stop - start);
        // For "/a/../b" the kept parts are "" and "a", giving "/a"; ".." cuts the result back to
        // length 0, where "a" began, and "b" then makes it "/b".
        if (part == "..") {
            if (ends.empty()) return "";
            // This stays false for the rest of the pass, so "/../a" fails even though a component
            // follows.
            if (ends.size() == 1) rootkept = false;
            result.resize(ends.back());
            ends.pop_back();
        } else if (part != ".") {
            ends.push_back(result.size());
            // The first component gets no separator. For an absolute path it is empty, so the
            // slash added before the second one becomes the leading "/".
            if (ends.size() > 1) result.push_back('/');
            result.append(part);
        }
        start = stop + 1;
    }
    if (!rootkept || ends.empty()) return "";  // climbed above "/"
    if (result.empty()) return "/";            // the root itself
    if (result[0] != '/') return "";
    return result;
}

std::string FileSystem::ExtractExt(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return "";
    return path.substr(dot + 1);
}

std::string FileSystem::StripExt(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return path;
    size_t slash = path.rfind('/');
    size_t back = path.rfind('\\');
    // A dot before the last separator belongs to a folder name: "maps.v2/level" comes back
    // unchanged. Both separators are checked because the path is not normalised here.
    if (slash != std::string::npos && dot < slash) return path;
    if (back != std::string::npos && dot < back) return path;
    return path.substr(0, dot);
}

std::string FileSystem::ExtractDir(const std::string& path) {
    // Normalising first drops a trailing separator, so "a/b/" gives "a" rather than "a/b".
    std::string p = NormalizePath(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return "";
    return p.substr(0, slash);
}

std::string FileSystem::StripDir(const std::string& path) {
    // Only the separators are converted and a trailing one is kept, so "a/b/" gives an empty name.
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return p;
    return p.substr(slash + 1);
}

std::string FileSystem::StripAll(const std::string& path) { return StripExt(StripDir(path)); }

// ---------------------------------------------------------------------------------------
// File operations

Stream* FileSystem::ReadFile(const std::string& path) {
    InitFactories();
    std::string p = RealPath(path);
    // The disk is asked first, so a loose file there takes precedence over a package entry with
    // the same path.
    for (FileFactory* f : GetFactories())
        if (Stream* s = f->ReadFile(p)) return s;
    return nullptr;
}

Stream* FileSystem::WriteFile(const std::string& path) {
    InitFactories();
    std::string p = RealPath(path);
    auto& fs = GetFactories();
    // The package factory is asked first but always declines, which leaves writing to the disk
    // factory.
    for (auto it = fs.rbegin(); it != fs.rend(); ++it)
        if (Stream* s = (*it)->WriteFile(p)) return s;
    return nullptr;
}

Stream* FileSystem::OpenFile(const std::string& path) {
    InitFactories();
    for (FileFactory* f : GetFactories())
        if (Stream* s = f->OpenFile(path)) return s;
    return nullptr;
}

bool FileSystem::CreateFile(const std::string& path) {
    InitFactories();
    std::string p = RealPath(path);
    for (FileFactory* f : GetFactories())
        if (f->CreateFile(p)) return true;
    return false;
}

bool FileSystem::DeleteFile(const std::string& path) {
    InitFactories();
    for (FileFactory* f : GetFactories())
        if (f->DeleteFile(path)) return true;
    return false;
}

bool FileSystem::CopyFile(const std::string& source, const std::string& target) {
    InitFactories();
    for (FileFactory* f : GetFactories())
        if (f->CopyFile(source, target)) return true;
    return false;
}

bool FileSystem::RenameFile(const std::string& oldpath, const std::string& newpath) {
    InitFactories();
    for (FileFactory* f : GetFactories())
        if (f->RenameFile(oldpath, newpath)) return true;
    return false;
}

bool FileSystem::CreateDir(const std::string& path, bool recursive) {
    InitFactories();
    std::string p = RealPath(path);
    // An empty path means RealPath failed, and the root cannot be created, so neither is handed to
    // a recursive walk.
    if (recursive && (p.empty() || p == "/")) return false;
    // Recursive: each factory walks the path once (a folder in the way fails it).
    auto& fs = GetFactories();
    for (auto it = fs.rbegin(); it != fs.rend(); ++it)
        if ((*it)->CreateDir(p, recursive)) return true;
    return false;
}

bool FileSystem::DeleteDir(const std::string& path, bool recursive) {
    InitFactories();
    for (FileFactory* f : GetFactories())
        if (f->DeleteDir(path, recursive)) return true;
    return false;
}

bool FileSystem::RenameDir(const std::string& oldpath, const std::string& newpath) {
    InitFactories();
    for (FileFactory* f : GetFactories())
        if (f->RenameDir(oldpath, newpath)) return true;
    return false;
}

namespace {

// Where a folder really is: device and inode on disk (so that links to one folder compare
// equal), else its lower-case real path (package folders).
std::string FolderIdentity(const std::string& path) {
    std::string real = FileSystem::RealPath(path);
    struct stat st;
    std::string disk = FileFactory::ResolveExisting(real);
    if (!disk.empty() && ::stat(disk.c_str(), &st) == 0)
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    // The prefix keeps this form distinct from a "device:inode" pair. Lower case matches the way
    // mounted paths are keyed.
    return "path:" + String::Lower(real);
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Copies the folder s into t; chain holds the folders being copied from and into. A
// sub-folder already among them (reached through a link) is not followed: it would copy
// without end.
bool CopyFolder(const std::string& s, const std::string& t, const std::string& target,
                std::vector<std::string>& chain) {
    // An existing target folder is reused, so the copy merges into it. The folder must exist
    // before its identity is taken below, since stat can only identify what is there.
    if (FileSystem::GetFileType(t) != 2 && !FileSystem::CreateDir(t, true)) return false;
    std::vector<std::string>* names = FileSystem::LoadDir(s);
    if (!names) return false;
    size_t depth = chain.size();
    chain.push_back(FolderIdentity(s));
    chain.push_back(FolderIdentity(t));
    bool ok = true;
    for (const std::string& name : *names) {
        std::string from = s + "/" + name;
        int type = FileSystem::GetFileType(from);
        if (type == 1)
            ok = FileSystem::CopyFile(from, target + "/" + name);
        else if (type == 2 && !Contains(chain, FolderIdentity(from)))
            ok = CopyFolder(from, t + "/" + name, t + "/" + name, chain);
        // The first failure stops the copy, and whatever was already copied stays in place.
        if (!ok) break;
    }
    // Restoring the old length leaves only the enclosing folders in the chain, so a sibling is not
    // mistaken for an ancestor.
    chain.resize(depth);
    delete names;
    return ok;
}

}  // namespace

bool FileSystem::CopyDir(const std::string& source, const std::string& target) {
    InitFactories();
    std::string s = NormalizePath(source);
    std::string t = NormalizePath(target);
    // A target inside the source (or the source itself) would copy forever.
    std::string rs = String::Lower(RealPath(s));
    std::string rt = String::Lower(RealPath(t));
    if (rs.empty() || rt.empty()) return false;
    // A shared prefix counts only when it ends at a separator: "/a/bc" is not inside "/a/b", but
    // "/a/b/c" is. The root needs its own case because its prefix already ends with the slash.
    if (rt == rs || (rt.size() > rs.size() && rt.compare(0, rs.size(), rs) == 0 && (rs == "/" || rt[rs.size()] == '/')))
        return false;
    std::vector<std::string> chain;
    return CopyFolder(s, t, target, chain);
}

int FileSystem::GetFileSize(const std::string& path) {
    InitFactories();
    std::string p = RealPath(path);
    for (FileFactory* f : GetFactories()) {
        int n = f->GetFileSize(p);
        // Zero is a valid size, for an empty file or a package folder, so only a negative answer
        // passes the question on.
        if (n >= 0) return n;
    }
    return -1;
}

int FileSystem::GetFileType(const std::string& path) {
    InitFactories();
    std::string p = RealPath(path);
    for (FileFactory* f : GetFactories()) {
        int n = f->GetFileType(p);
        if (n > 0) return n;
    }
    return 0;
}

int FileSystem::GetFileTime(const std::string& path) {
    InitFactories();
    std::string p = RealPath(path);
    for (FileFactory* f : GetFactories()) {
        int n = f->GetFileTime(p);
        // The package factory always answers 0, so packaged files report no time.
        if (n > 0) return n;
    }
    return 0;
}

std::vector<std::string>* FileSystem::LoadDir(const std::string& path) {
    InitFactories();
    std::string p = RealPath(path);
    for (FileFactory* f : GetFactories())
        if (std::vector<std::string>* names = f->LoadDir(p)) return names;
    return nullptr;
}

}  // namespace Corvantis
