/*
 * Encrypts and decrypts zip entry bytes by XOR with a key stream that depends on the password and
 * on every plain byte so far. One object therefore serves one entry, from its header onward, with
 * the bytes in order.
 */
#include "files/ZipCrypto.h"

#include <zlib.h>

namespace Corvantis {

namespace {
// One step of the zip CRC-32 over a byte, with zlib's table and no inversion.
inline uint32_t CrcStep(uint32_t crc, unsigned char c) {
    static const z_crc_t* table = get_crc_table();
    return static_cast<uint32_t>(table[(crc ^ c) & 0xff]) ^ (crc >> 8);
}
}  // namespace

ZipCrypto::ZipCrypto(const std::string& password) : k0(0x12345678u), k1(0x23456789u), k2(0x34567890u) {
    for (char c : password) Update(static_cast<unsigned char>(c));
}

void ZipCrypto::Update(unsigned char c) {
    // Order matters: k1 takes the low byte of the new k0, and k2 the top byte of the new k1.
    k0 = CrcStep(k0, c);
    k1 = (k1 + (k0 & 0xff)) * 134775813u + 1u;
    k2 = CrcStep(k2, static_cast<unsigned char>(k1 >> 24));
}

unsigned char ZipCrypto::StreamByte() const {
    uint32_t t = (k2 | 2u) & 0xffffu;
    // The product is at most 65535 * 65534, which still fits 32 bits.
    return static_cast<unsigned char>((t * (t ^ 1u)) >> 8);
}

unsigned char ZipCrypto::DecryptByte(unsigned char c) {
    unsigned char plain = static_cast<unsigned char>(c ^ StreamByte());
    // The keys step over the plain byte: the result here, the input in EncryptByte.
    Update(plain);
    return plain;
}

unsigned char ZipCrypto::EncryptByte(unsigned char c) {
    unsigned char cipher = static_cast<unsigned char>(c ^ StreamByte());
    Update(c);
    return cipher;
}

void ZipCrypto::Decrypt(unsigned char* data, size_t count) {
    for (size_t i = 0; i < count; ++i) data[i] = DecryptByte(data[i]);
}

void ZipCrypto::Encrypt(unsigned char* data, size_t count) {
    for (size_t i = 0; i < count; ++i) data[i] = EncryptByte(data[i]);
}

std::string ZipCrypto::EncryptEntry(const std::string& password, const std::string& data, unsigned char check,
                                    uint32_t seed) {
    ZipCrypto keys(password);
    std::string out;
    out.reserve(HeaderSize + data.size());
    uint32_t s = seed;
    // Header, check byte and data pass through the same running keys, so 5 data bytes give 17 out,
    // and decryption has to start at the first header byte.
    for (int i = 0; i < HeaderSize - 1; ++i) {
        s = s * 1103515245u + 12345u;
        out.push_back(static_cast<char>(keys.EncryptByte(static_cast<unsigned char>(s >> 16))));
    }
    out.push_back(static_cast<char>(keys.EncryptByte(check)));
    for (char c : data) out.push_back(static_cast<char>(keys.EncryptByte(static_cast<unsigned char>(c))));
    return out;
}

}  // namespace Corvantis
