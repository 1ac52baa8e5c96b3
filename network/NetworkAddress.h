#pragma once
// The other end of a connection: an IPv4 host (network byte order, 0 for any address), a
// port (host byte order) and a host name (no constructor fills it; assignment copies it).
#include <cstdint>
#include <string>

namespace Corvantis {

class NetworkAddress {
public:
    uint32_t host = 0;
    uint16_t port = 0;
    std::string name;

    NetworkAddress() = default;
    // The name is looked up as a host name, else read as a dotted address. When neither
    // works the host stays 0.
    NetworkAddress(const std::string& hostname, int port);
    NetworkAddress(const NetworkAddress& other) = default;
    NetworkAddress& operator=(const NetworkAddress& other) = default;
};

}  // namespace Corvantis
