#include "files/Package.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/String.h"
#include "core/System.h"
#include "files/Bank.h"
#include "files/Stream.h"
#include "files/ZipCrypto.h"

namespace Corvantis {

namespace {

const int NameBufferSize = 10240;
// Deflate never expands data by more than about 1032 to 1; a directory that claims more
// is lying, and believing it would allocate without bound.
const long long MaxDeflateRatio = 1032;

std::string& MountPassword() {
    static std::string password;
    return password;
}

// Names that would climb out of the mount folder or start at the root.
bool IsUnsafeName(const std::string& name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.compare(start, i - start, "..") == 0 && i - start == 2) return true;
            start = i + 1;
        }
    }
    return false;
}

// minizip cannot open an archive whose end record is at offset 0: an archive without
// entries. Such a file is recognised here and mounted as an empty folder.
bool IsEmptyArchive(const std::string& disk) {
    FILE* f = std::fopen(disk.c_str(), "rb");
    if (!f) return false;
    unsigned char record[22];
    size_t got = std::fread(record, 1, sizeof(record), f);
    int more = std::fgetc(f);
    std::fclose(f);
    static const unsigned char signature[4] = {0x50, 0x4b, 0x05, 0x06};
    if (got != sizeof(record) || std::memcmp(record, signature, 4) != 0) return false;
    for (int i = 4; i < 20; ++i)
        if (record[i] != 0) return false;
    int commentlength = record[20] | (record[21] << 8);
    return commentlength > 0 ? more >= 0 : more < 0;
}

// Only stored and deflated entries are readable: minizip opens other methods (bzip2) too and
// would hand out their compressed bytes as the content.
bool PlausibleSize(long long uncompressed, long long compressed, int method) {
    if (uncompressed < 0 || uncompressed > INT_MAX || compressed < 0) return false;
    if (method == 0) return uncompressed == compressed;
    if (method == Z_DEFLATED) return uncompressed <= compressed * MaxDeflateRatio + 1024;
    return false;
}

// A name ending in a separator is a folder entry.
bool IsFolderName(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// The key of an entry: its name in lower case with "\" as "/", as every lookup spells it
// (Windows tools store "Textures\wall.png").
std::string EntryKey(const std::string& name) {
    std::string key = String::Lower(name);
    for (char& c : key)
        if (c == '\\') c = '/';
    return key;
}

// Sizes that do not fit the directory's 32-bit fields are 0xFFFFFFFF there and stand in the
// zip64 extra field (id 1), each present only when its 32-bit field is 0xFFFFFFFF. Debian's
// minizip leaves them unread on 64-bit machines, so they are taken from the extra field here.
// Answers whether a size was replaced.
bool ApplyZip64Sizes(unz_file_info64& info, const char* extra, size_t length) {
    const ZPOS64_T Marker = 0xffffffffu;
    if (info.uncompressed_size != Marker && info.compressed_size != Marker) return false;
    auto get = [extra](size_t at, int bytes) {
        ZPOS64_T v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(extra[at + i]);
        return v;
    };
    for (size_t at = 0; at + 4 <= length;) {
        const size_t id = get(at, 2), size = get(at + 2, 2);
        const size_t body = at + 4;
        if (body + size > length) break;
        if (id == 1) {
            size_t field = body;
            bool replaced = false;
            if (info.uncompressed_size == Marker && field + 8 <= body + size) {
                info.uncompressed_size = get(field, 8);
                field += 8;
                replaced = true;
            }
            if (info.compressed_size == Marker && field + 8 <= body + size) {
                info.compressed_size = get(field, 8);
                replaced = true;
            }
            return replaced;
        }
        at = body + size;
    }
    return false;
}

// The entry's directory record with zip64 sizes applied; false when minizip cannot read it.
bool ReadEntryInfo(unzFile u, unz_file_info64& info, std::vector<char>& name, bool* zip64 = nullptr) {
    // Left uninitialised: minizip fills the first min(extra field, buffer) bytes, and only
    // those are read.
    char extra[NameBufferSize];
    if (unzGetCurrentFileInfo64(u, &info, name.data(), static_cast<uLong>(name.size() - 1), extra, NameBufferSize,
                                nullptr, 0) != UNZ_OK)
        return false;
    name.back() = 0;
    size_t length = info.size_file_extra < static_cast<uLong>(NameBufferSize) ? info.size_file_extra : NameBufferSize;
    bool replaced = ApplyZip64Sizes(info, extra, length);
    if (zip64) *zip64 = replaced;
    return true;
}

// Names the compression methods a package may hold but the engine cannot read.
std::string MethodName(int method) {
    switch (method) {
    case 1:
        return " (shrink)";
    case 6:
        return " (implode)";
    case 9:
        return " (Deflate64)";
    case 12:
        return " (bzip2)";
    case 14:
        return " (LZMA)";
    case 93:
        return " (Zstandard)";
    case 95:
        return " (XZ)";
    case 98:
        return " (PPMd)";
    default:
        return "";
    }
}

// The one line for an entry stored in a way the reader does not understand.
void PrintUnsupported(const PackageFile& entry, const unz_file_info64& info) {
    const int method = static_cast<int>(info.compression_method);
    std::string why;
    const bool encrypted = (info.flag & 1) != 0;
    if (encrypted && method == 99)
        why = "AES encryption is not supported.";
    else if (encrypted && (info.flag & 0x40))
        why = "strong encryption is not supported.";
    else
        why = "compression method " + String::FromInt(method) + MethodName(method) + " is not supported.";
    System::Print("Error: Cannot read entry \"" + entry.name + "\" of package \"" + entry.package->path + "\": " + why);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// PackageFile

PackageFile::PackageFile(Package* owner, int kind, const std::string& entryname)
    : package(owner), type(kind), name(entryname) {}

PackageFile::~PackageFile() {
    auto& map = Package::MountMap();
    auto it = map.find(mountedpath);
    if (it != map.end() && it->second == this) map.erase(it);
    if (type == 2 && !mountedpath.empty() && mountedpath.back() == '/') {
        it = map.find(mountedpath.substr(0, mountedpath.size() - 1));
        if (it != map.end() && it->second == this) map.erase(it);
    }
    delete bank;
    bank = nullptr;
}

PackageFile* PackageFile::Find(const std::string& path) {
    if (path.empty()) return nullptr;
    auto& map = Package::MountMap();
    auto it = map.find(String::Lower(path));
    return it == map.end() ? nullptr : it->second;
}

BankStream* PackageFile::OpenStream() {
    if (type != 1 || !package || !package->archive) return nullptr;
    unzFile u = package->archive;
    unz64_file_pos pos;
    pos.pos_in_zip_directory = filepos[0];
    pos.num_of_file = filepos[1];
    if (unzGoToFilePos64(u, &pos) != UNZ_OK) return nullptr;

    unz_file_info64 info;
    std::vector<char> namebuffer(1024 + 1);
    bool zip64 = false;
    if (!ReadEntryInfo(u, info, namebuffer, &zip64)) return nullptr;

    const bool encrypted = (info.flag & 1) != 0;
    const int method = static_cast<int>(info.compression_method);
    if ((method != 0 && method != Z_DEFLATED) || (encrypted && (info.flag & 0x40))) {
        PrintUnsupported(*this, info);
        return nullptr;
    }
    const long long uncompressed = static_cast<long long>(info.uncompressed_size);
    const long long compressed = static_cast<long long>(info.compressed_size);
    if (info.uncompressed_size > static_cast<ZPOS64_T>(INT_MAX) ||
        info.compressed_size > static_cast<ZPOS64_T>(INT_MAX))
        return nullptr;
    if (package->archivesize > 0 && compressed > package->archivesize) return nullptr;
    const int n = static_cast<int>(uncompressed);

    Bank* bank = nullptr;
    if (!encrypted) {
        if (!PlausibleSize(uncompressed, compressed, static_cast<int>(info.compression_method))) return nullptr;
        if (unzOpenCurrentFile(u) != UNZ_OK) return nullptr;
        bank = Bank::TryCreate(n);
        if (!bank) {
            unzCloseCurrentFile(u);
            return nullptr;
        }
        int got = n > 0 ? unzReadCurrentFile(u, bank->data, static_cast<unsigned>(n)) : 0;
        int closed = unzCloseCurrentFile(u);
        // minizip checks the CRC only of entries whose directory sizes it read itself.
        if (got == n && zip64 && closed != UNZ_CRCERROR) {
            uLong crc = crc32(0L, Z_NULL, 0);
            if (n > 0) crc = crc32(crc, bank->data, static_cast<uInt>(n));
            if (crc != info.crc) closed = UNZ_CRCERROR;
        }
        // A CRC failure makes the entry unreadable instead of returning damaged bytes.
        if (got != n || closed == UNZ_CRCERROR) {
            delete bank;
            return nullptr;
        }
    } else {
        if (compressed < ZipCrypto::HeaderSize) return nullptr;
        if (!PlausibleSize(uncompressed, compressed - ZipCrypto::HeaderSize, static_cast<int>(info.compression_method)))
            return nullptr;
        int method = 0, level = 0;
        if (unzOpenCurrentFile2(u, &method, &level, 1) != UNZ_OK) return nullptr;
        std::vector<unsigned char> raw;
        try {
            raw.resize(static_cast<size_t>(compressed));
        } catch (...) {
            unzCloseCurrentFile(u);
            return nullptr;
        }
        int got = compressed > 0 ? unzReadCurrentFile(u, raw.data(), static_cast<unsigned>(compressed)) : 0;
        unzCloseCurrentFile(u);
        if (got != compressed) return nullptr;

        ZipCrypto keys(package->password);
        keys.Decrypt(raw.data(), raw.size());
        unsigned char check = (info.flag & 8) ? static_cast<unsigned char>((info.dosDate >> 8) & 0xff)
                                              : static_cast<unsigned char>((info.crc >> 24) & 0xff);
        if (raw[ZipCrypto::HeaderSize - 1] != check) return nullptr;  // wrong password

        bank = Bank::TryCreate(n);
        if (!bank) return nullptr;
        const unsigned char* body = raw.data() + ZipCrypto::HeaderSize;
        const long long bodysize = compressed - ZipCrypto::HeaderSize;
        bool ok = false;
        if (method == 0) {
            ok = bodysize == n;
            if (ok && n > 0) bank->PokeData(0, body, n);
        } else if (method == Z_DEFLATED) {
            z_stream z = {};
            if (inflateInit2(&z, -MAX_WBITS) == Z_OK) {
                unsigned char dummy = 0;
                z.next_in = const_cast<Bytef*>(body);
                z.avail_in = static_cast<uInt>(bodysize);
                z.next_out = n > 0 ? bank->data : &dummy;
                z.avail_out = static_cast<uInt>(n);
                int status = inflate(&z, Z_FINISH);
                ok = status == Z_STREAM_END && z.total_out == static_cast<uLong>(n);
                inflateEnd(&z);
            }
        }
        if (!ok) {
            delete bank;
            return nullptr;
        }
    }

    if (encrypted && !package->passwordverified) {
        uLong crc = crc32(0L, Z_NULL, 0);
        if (n > 0) crc = crc32(crc, bank->data, static_cast<uInt>(n));
        if (crc != info.crc) {
            delete bank;
            return nullptr;
        }
        if (n > 100) package->passwordverified = true;
    }
    return BankStream::Create(bank, true);
}

// ---------------------------------------------------------------------------------------
// Package

std::map<std::string, PackageFile*>& Package::MountMap() {
    static std::map<std::string, PackageFile*> map;
    return map;
}

void Package::SetMountPassword(const std::string& password) { MountPassword() = password; }

std::string Package::GetMountPassword() { return MountPassword(); }

Package* Package::Load(const std::string& path, const std::string& password) {
    Package* package = new Package();
    package->path = FileSystem::RealPath(path);
    package->password = password;
    if (!package->Open()) {
        delete package;
        return nullptr;
    }
    Mount(package);
    return package;
}

void Package::Mount(Package* package) {
    if (!package) return;
    std::string q = FileSystem::StripExt(package->path);
    auto& map = MountMap();
    map[String::Lower(q)] = package->root;
    for (auto& [key, entry] : package->entries) {
        std::string k = String::Lower(q + "/" + key);
        map[k] = entry;
        entry->mountedpath = k;
    }
}

int Package::MountAll(const std::string& folder) {
    std::vector<std::string>* names = FileSystem::LoadDir(folder);
    if (!names) return 0;
    int count = 0;
    for (const std::string& name : *names) {
        if (String::Lower(FileSystem::ExtractExt(name)) != "zip") continue;
        std::string p = (folder == "." || folder.empty()) ? name : folder + "/" + name;
        if (Package::Load(p, GetMountPassword())) ++count;
    }
    delete names;
    return count;
}

Package::~Package() {}

void Package::CloseArchive() {
    if (archive) unzClose(archive);
    archive = nullptr;
}

void Package::DeleteEntries() {
    for (auto& [key, entry] : entries) delete entry;
    entries.clear();
    root = nullptr;
}

bool Package::Open() {
    CloseArchive();
    std::string disk = FileFactory::ResolveExisting(path);
    // Only regular files mount: opening a named pipe or a device would block or never end.
    struct stat st;
    if (!disk.empty() && (::stat(disk.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) disk.clear();
    unzFile u = disk.empty() ? nullptr : unzOpen64(disk.c_str());
    if (!u && !disk.empty() && IsEmptyArchive(disk)) {
        root = new PackageFile(this, 2, "");
        entries[""] = root;
        return true;
    }
    if (!u) {
        System::Print("Failed to load " + path);
        return false;
    }
    archivesize = static_cast<long long>(st.st_size);

    root = new PackageFile(this, 2, "");
    entries[""] = root;

    unz_global_info64 global;
    int status = unzGetGlobalInfo64(u, &global);
    if (status == UNZ_OK) status = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(u);
    std::vector<char> name(NameBufferSize + 1);
    while (status == UNZ_OK) {
        unz_file_info64 info;
        if (!ReadEntryInfo(u, info, name)) {
            status = UNZ_BADZIPFILE;
            break;
        }
        if (info.size_filename >= static_cast<uLong>(NameBufferSize)) {
            System::Print("Error: Skipping an entry with a name of " +
                          String::FromInt(static_cast<int>(info.size_filename)) + " bytes in package \"" + path +
                          "\".");
        } else {
            name[info.size_filename] = 0;
            std::string entryname = name.data();
            if (entryname.empty()) {
                // The key "" belongs to the package folder itself; a nameless entry must not replace it.
                System::Print("Error: Skipping an entry without a name in package \"" + path + "\".");
            } else if (IsUnsafeName(entryname)) {
                System::Print("Error: Skipping entry \"" + entryname + "\" of package \"" + path +
                              "\": the name leaves the package folder.");
            } else {
                unz64_file_pos pos;
                if (IsFolderName(entryname)) {
                    // A folder, never a file; a file of the same name keeps its place.
                    while (IsFolderName(entryname)) entryname.pop_back();
                    std::string key = EntryKey(entryname);
                    if (!entryname.empty() && !entries.count(key)) entries[key] = new PackageFile(this, 2, entryname);
                } else if (unzGetFilePos64(u, &pos) == UNZ_OK) {
                    PackageFile* entry = new PackageFile(this, 1, entryname);
                    entry->uncompressedsize = static_cast<long long>(info.uncompressed_size);
                    entry->compressedsize = static_cast<long long>(info.compressed_size);
                    entry->filepos[0] = pos.pos_in_zip_directory;
                    entry->filepos[1] = pos.num_of_file;
                    // A file takes the place of a folder entry of its name, and of an earlier
                    // file of its name (perhaps differing only in letter case or separators):
                    // the last one the directory lists is the one mounted.
                    std::string key = EntryKey(entryname);
                    auto it = entries.find(key);
                    if (it != entries.end()) delete it->second;
                    entries[key] = entry;
                }
            }
        }
        status = unzGoToNextFile(u);
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        // A damaged directory mounts nothing rather than part of the package.
        System::Print("Failed to load " + path);
        DeleteEntries();
        unzClose(u);
        return false;
    }
    archive = u;
    diskpath = disk;
    return true;
}

bool Package::Save() {
    if (archive && modified) {
        auto fail = [this](const std::string& why) {
            System::Print("Error: Failed to save package \"" + path + "\"." + why);
            for (auto& [key, entry] : entries) {
                delete entry->bank;
                entry->bank = nullptr;
            }
            return false;
        };
        for (auto& [key, entry] : entries) {
            if (entry->type != 1 || entry->bank) continue;
            BankStream* stream = entry->OpenStream();
            if (!stream) return fail("");
            entry->bank = stream->bank;
            stream->ownsbank = false;
            delete stream;
        }
        // The new archive is written beside the old one and replaces it only when complete.
        std::string disk = FileFactory::ResolveExisting(path);
        std::string temp = disk + ".saving";
        zipFile z = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE);
        if (!z) return fail("");
        bool ok = true;
        for (auto& [key, entry] : entries) {
            if (!entry->bank) continue;
            if (zipOpenNewFileInZip(z, entry->name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0) != ZIP_OK) {
                ok = false;
                break;
            }
            int n = entry->bank->GetSize();
            if (n > 0 && zipWriteInFileInZip(z, entry->bank->data, static_cast<unsigned>(n)) != ZIP_OK) ok = false;
            if (zipCloseFileInZip(z) != ZIP_OK) ok = false;
            if (!ok) break;
        }
        if (zipClose(z, nullptr) != ZIP_OK) ok = false;
        if (!ok) {
            std::remove(temp.c_str());
            return fail("");
        }
        CloseArchive();
        if (std::rename(temp.c_str(), disk.c_str()) != 0) {
            std::remove(temp.c_str());
            archive = unzOpen64(disk.c_str());
            return fail("");
        }
    } else {
        CloseArchive();
    }
    DeleteEntries();
    archive = nullptr;
    return true;
}

// ---------------------------------------------------------------------------------------
// PackageFactory

Stream* PackageFactory::ReadFile(const std::string& path) {
    PackageFile* entry = PackageFile::Find(path);
    if (!entry || entry->type != 1) return nullptr;
    BankStream* stream = entry->OpenStream();
    if (!stream) return nullptr;
    // Named by the package's folder as the disk spells the archive, then the entry's name as
    // stored.
    stream->name = FileSystem::StripExt(entry->package->diskpath) + "/" + entry->name;
    for (char& c : stream->name)
        if (c == '\\') c = '/';
    return stream;
}

Stream* PackageFactory::WriteFile(const std::string&) { return nullptr; }
Stream* PackageFactory::OpenFile(const std::string&) { return nullptr; }
bool PackageFactory::DeleteFile(const std::string&) { return false; }
bool PackageFactory::CreateFile(const std::string&) { return false; }
bool PackageFactory::CopyFile(const std::string&, const std::string&) { return false; }
bool PackageFactory::RenameFile(const std::string&, const std::string&) { return false; }
bool PackageFactory::DeleteDir(const std::string&, bool) { return false; }
bool PackageFactory::CreateDir(const std::string&, bool) { return false; }
bool PackageFactory::RenameDir(const std::string&, const std::string&) { return false; }

int PackageFactory::GetFileSize(const std::string& path) {
    PackageFile* entry = PackageFile::Find(path);
    if (!entry) return -1;
    if (entry->type != 1) return 0;
    return entry->uncompressedsize > INT_MAX ? INT_MAX : static_cast<int>(entry->uncompressedsize);
}

int PackageFactory::GetFileType(const std::string& path) {
    PackageFile* entry = PackageFile::Find(path);
    return entry ? entry->type : 0;
}

int PackageFactory::GetFileTime(const std::string&) { return 0; }
int PackageFactory::GetFileMode(const std::string&) { return 0; }
bool PackageFactory::SetFileMode(const std::string&, int) { return false; }

std::vector<std::string>* PackageFactory::LoadDir(const std::string& path) {
    PackageFile* entry = PackageFile::Find(path);
    if (!entry || entry->type != 2) return nullptr;
    auto* names = new std::vector<std::string>();
    for (PackageFile* child : entry->children) names->push_back(FileSystem::StripDir(child->name));
    return names;
}

}  // namespace Corvantis
