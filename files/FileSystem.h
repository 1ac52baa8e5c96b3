#pragma once
// The virtual file system: path functions and file operations routed to an ordered list
// of file factories (the disk first, then the mounted zip packages).
#include <string>
#include <vector>

namespace Corvantis {

class Stream;

// A file factory answers the file operations for one kind of storage. The base class is
// the disk factory; PackageFactory (files/Package.h) answers for mounted packages.
// Factories live until the process ends.
class FileFactory {
public:
    virtual Stream* ReadFile(const std::string& path);
    virtual Stream* WriteFile(const std::string& path);
    virtual Stream* OpenFile(const std::string& path);
    virtual bool DeleteFile(const std::string& path);
    virtual bool CreateFile(const std::string& path);
    virtual bool CopyFile(const std::string& source, const std::string& target);
    virtual bool RenameFile(const std::string& oldpath, const std::string& newpath);
    virtual bool DeleteDir(const std::string& path, bool recursive = false);
    virtual bool CreateDir(const std::string& path, bool recursive = false);
    virtual bool RenameDir(const std::string& oldpath, const std::string& newpath);
    virtual int GetFileSize(const std::string& path);
    virtual int GetFileType(const std::string& path);
    virtual int GetFileTime(const std::string& path);
    virtual int GetFileMode(const std::string& path);
    virtual bool SetFileMode(const std::string& path, int mode);
    virtual std::vector<std::string>* LoadDir(const std::string& path);

    // Games are written for a file system that ignores letter case. These map a path to the
    // spelling that exists on disk: the exact path when it exists, else resolved folder by
    // folder (exact match first, then the first case-insensitive match in byte order).
    // ResolveExisting answers the path unchanged when it cannot be resolved. ResolveForWrite
    // resolves the folders the same way and keeps the caller's spelling of the last
    // component unless an entry of that name exists in another letter case.
    static std::string ResolveExisting(const std::string& path);
    static std::string ResolveForWrite(const std::string& path);
};

class FileSystem {
public:
    static constexpr int File = 1;
    static constexpr int Dir = 2;

    // Creates the disk and package factories on first use.
    static void InitFactories();
    static std::vector<FileFactory*>& GetFactories();

    // Path functions. Inside the engine the separator is "/"; a path is absolute when it
    // begins with "/".
    static std::string NormalizePath(const std::string& path);
    static std::string RealPath(const std::string& path);
    static std::string GetDir();
    static bool SetDir(const std::string& path);
    static std::string ExtractExt(const std::string& path);
    static std::string StripExt(const std::string& path);
    static std::string ExtractDir(const std::string& path);
    static std::string StripDir(const std::string& path);
    static std::string StripAll(const std::string& path);

    // File operations. Returned streams and lists belong to the caller.
    static Stream* ReadFile(const std::string& path);
    static Stream* WriteFile(const std::string& path);
    static Stream* OpenFile(const std::string& path);
    static bool CreateFile(const std::string& path);
    static bool DeleteFile(const std::string& path);
    static bool CopyFile(const std::string& source, const std::string& target);
    static bool RenameFile(const std::string& oldpath, const std::string& newpath);
    static bool CreateDir(const std::string& path, bool recursive = false);
    static bool DeleteDir(const std::string& path, bool recursive = false);
    static bool RenameDir(const std::string& oldpath, const std::string& newpath);
    static bool CopyDir(const std::string& source, const std::string& target);
    static int GetFileSize(const std::string& path);
    static int GetFileType(const std::string& path);
    static int GetFileTime(const std::string& path);
    static std::vector<std::string>* LoadDir(const std::string& path);
};

}  // namespace Corvantis
