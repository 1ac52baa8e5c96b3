#pragma once
// Zip packages mounted into the virtual file system. The entries of <folder>/data.zip are
// seen under <folder>/data/; the package factory answers for those paths (read only).
#include <map>
#include <string>
#include <vector>

#include "files/FileSystem.h"

namespace Corvantis {

class Bank;
class BankStream;
class Package;

class PackageFile {
public:
    PackageFile(Package* package, int type, const std::string& name);
    // Leaves the mount map and frees a held bank.
    virtual ~PackageFile();

    // The mounted entry under the path (compared in lower case); null when absent or "".
    static PackageFile* Find(const std::string& path);
    // The entry's bytes in a stream that owns them; null when the entry cannot be read.
    BankStream* OpenStream();

    Package* package;
    int type;                 // 1 file entry, 2 the folder that stands for the package
    std::string name;         // as stored in the archive ("" for the folder)
    Bank* bank = nullptr;     // held only while the package is being saved
    std::string mountedpath;  // lower-case key in the mount map
    std::vector<PackageFile*> children;

    // Directory facts recorded when the package was opened.
    long long uncompressedsize = 0;
    long long compressedsize = 0;
    unsigned long long filepos[2] = {0, 0};  // position of the entry in the archive directory
};

class Package {
public:
    // Opens and mounts an archive; null (after a "Failed to load <path>" line) when it
    // cannot be opened or its directory is damaged.
    static Package* Load(const std::string& path, const std::string& password = "");
    static void Mount(Package* package);

    // Mounts every file of the folder whose extension is "zip" in any letter case, with
    // the mount password. Answers the number of packages mounted.
    static int MountAll(const std::string& folder = ".");
    // The password MountAll uses for packages ("" unless set).
    static void SetMountPassword(const std::string& password);
    static std::string GetMountPassword();

    // The process-wide map from lower-case absolute path to mounted entry.
    static std::map<std::string, PackageFile*>& MountMap();

    virtual ~Package();
    // Rewrites the archive (stored entries, lower-case key order) when modified is set,
    // through a temporary file renamed over the original only on success; then unmounts.
    virtual bool Save();
    virtual bool Open();

    bool modified = false;
    bool passwordverified = false;
    void* archive = nullptr;  // the open archive reader
    std::string path;
    std::string diskpath;  // the archive's path as the disk spells it, found by Open
    std::string password;
    std::map<std::string, PackageFile*> entries;
    PackageFile* root = nullptr;
    long long archivesize = 0;

private:
    void CloseArchive();
    void DeleteEntries();
};

// Answers for mounted package entries: they can be read, their type and size are known,
// and every change is refused.
class PackageFactory : public FileFactory {
public:
    Stream* ReadFile(const std::string& path) override;
    Stream* WriteFile(const std::string& path) override;
    Stream* OpenFile(const std::string& path) override;
    bool DeleteFile(const std::string& path) override;
    bool CreateFile(const std::string& path) override;
    bool CopyFile(const std::string& source, const std::string& target) override;
    bool RenameFile(const std::string& oldpath, const std::string& newpath) override;
    bool DeleteDir(const std::string& path, bool recursive = false) override;
    bool CreateDir(const std::string& path, bool recursive = false) override;
    bool RenameDir(const std::string& oldpath, const std::string& newpath) override;
    int GetFileSize(const std::string& path) override;
    int GetFileType(const std::string& path) override;
    int GetFileTime(const std::string& path) override;
    int GetFileMode(const std::string& path) override;
    bool SetFileMode(const std::string& path, int mode) override;
    std::vector<std::string>* LoadDir(const std::string& path) override;
};

}  // namespace Corvantis
