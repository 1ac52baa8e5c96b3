#pragma once
// Small zip archives built byte by byte, so that tests control every directory field
// (sizes, CRCs, names, zip64 records) and can make damaged archives on purpose.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CorvantisTest {

struct ZipEntry {
    std::string name;
    std::string data;      // the entry's plain bytes
    bool deflate = false;  // raw deflate instead of stored
    std::string password;  // non-empty: ZipCrypto-encrypted with this password
    // Overrides written into both the local and the central header.
    std::optional<uint32_t> crc, compressedSize, uncompressedSize;
    std::optional<uint64_t> zip64Uncompressed;  // adds a zip64 extra field (central header)
    bool corruptData = false;                   // flips one byte of the stored body after the CRC is taken
    std::optional<uint16_t> method;             // compression method written instead of 0 or 8
};

struct ZipOptions {
    std::optional<uint16_t> claimedEntries;  // entry count written into the end record
};

uint32_t Crc32(const std::string& data);
std::string RawDeflate(const std::string& data);
std::string BuildZip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});

}  // namespace CorvantisTest
