#pragma once
// The traditional PKWARE zip cipher ("ZipCrypto"): three 32-bit keys stepped over the
// plain text. An encrypted entry starts with a 12-byte header whose last byte is a check
// value (the high byte of the entry's CRC, or of its DOS time when flag bit 3 is set).
#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvantis {

class ZipCrypto {
public:
    static const int HeaderSize = 12;

    // Keys initialised from the password.
    explicit ZipCrypto(const std::string& password);

    unsigned char DecryptByte(unsigned char c);
    unsigned char EncryptByte(unsigned char c);
    void Decrypt(unsigned char* data, size_t count);
    void Encrypt(unsigned char* data, size_t count);

    // Encrypts a whole entry body: writes HeaderSize random-looking bytes with `check` last,
    // then the encrypted data. The header bytes come from `seed` (deterministic).
    static std::string EncryptEntry(const std::string& password, const std::string& data, unsigned char check,
                                    uint32_t seed = 0x2f6a1c35u);

private:
    uint32_t k0, k1, k2;
    void Update(unsigned char c);
    unsigned char StreamByte() const;
};

}  // namespace Corvantis
