/*
 * Assembles a zip archive in memory as a string. BuildZip walks the entries once, appending each
 * local header and body to one buffer while collecting the matching central directory records in a
 * second, then joins the two and closes with the end record. The Put helpers write numbers low
 * byte first whatever the host's byte order, and zlib supplies the CRC and the compression. Size,
 * method and count overrides change only the numbers written, so a header can disagree with the
 * bytes it describes.
 */
#include "tests/files/ZipFixture.h"

#include <zlib.h>

#include "files/ZipCrypto.h"

namespace CorvantisTest {

namespace {
// Writes only the low 16 bits of v and drops the rest without notice; 0x6000 comes out as the
// bytes 00 60.
void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}
void Put64(std::string& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}
}  // namespace

uint32_t Crc32(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string RawDeflate(const std::string& data) {
    z_stream z = {};
    // Negative window bits make zlib leave out its own header and trailer, since a zip entry holds
    // the bare deflate stream.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // One call finishes the stream because the buffer was sized from deflateBound; total_out then
    // gives the length to cut it to.
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string BuildZip(const std::vector<ZipEntry>& entries, const ZipOptions& options) {
    const uint32_t dosTime = 0x6000;                    // 12:00:00
    const uint32_t dosDate = (44 << 9) | (1 << 5) | 1;  // 2024-01-01
    std::string file, central;
    for (const ZipEntry& e : entries) {
        uint32_t crc = e.crc ? *e.crc : Crc32(e.data);
        std::string body = e.deflate ? RawDeflate(e.data) : e.data;
        uint16_t flag = 0;
        if (!e.password.empty()) {
            flag |= 1;
            // Encryption follows compression, and the CRC's top byte goes in as the password check
            // byte, so an overridden crc changes the encrypted body too.
            body = Corvantis::ZipCrypto::EncryptEntry(e.password, body, static_cast<unsigned char>(crc >> 24));
        }
        if (e.corruptData && !body.empty()) body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 0x5a);
        uint32_t csize = e.compressedSize ? *e.compressedSize : static_cast<uint32_t>(body.size());
        uint32_t usize = e.uncompressedSize ? *e.uncompressedSize : static_cast<uint32_t>(e.data.size());
        uint16_t method = e.method ? *e.method : (e.deflate ? 8 : 0);
        // Taken before the local header is appended, so that the central record points at the
        // header's first byte.
        uint32_t offset = static_cast<uint32_t>(file.size());

        Put32(file, 0x04034b50);
        Put16(file, 20);
        Put16(file, flag);
        Put16(file, method);
        Put16(file, dosTime);
        Put16(file, dosDate);
        Put32(file, crc);
        Put32(file, csize);
        Put32(file, usize);
        Put16(file, static_cast<uint32_t>(e.name.size()));
        Put16(file, 0);
        file += e.name;
        file += body;

        std::string extra;
        // The extra field takes 12 bytes: a 2-byte id, a 2-byte length of 8 and the 64-bit size.
        if (e.zip64Uncompressed) {
            Put16(extra, 0x0001);
            Put16(extra, 8);
            Put64(extra, *e.zip64Uncompressed);
        }
        Put32(central, 0x02014b50);
        Put16(central, 20);
        Put16(central, e.zip64Uncompressed ? 45 : 20);
        Put16(central, flag);
        Put16(central, method);
        Put16(central, dosTime);
        Put16(central, dosDate);
        Put32(central, crc);
        Put32(central, csize);
        Put32(central, usize);
        Put16(central, static_cast<uint32_t>(e.name.size()));
        Put16(central, static_cast<uint32_t>(extra.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central += e.name;
        central += extra;
    }
    uint32_t cdOffset = static_cast<uint32_t>(file.size());
    file += central;
    uint16_t count = options.claimedEntries ? *options.claimedEntries : static_cast<uint16_t>(entries.size());
    Put32(file, 0x06054b50);
    Put16(file, 0);
    Put16(file, 0);
    Put16(file, count);
    Put16(file, count);
    Put32(file, static_cast<uint32_t>(central.size()));
    Put32(file, cdOffset);
    Put16(file, 0);
    return file;
}

}  // namespace CorvantisTest
