/*
 * Keeps a plain pointer to the current driver; replacing it through SetCurrent does not delete the
 * previous one.
 */
#include "core/NetworkDriver.h"

namespace Corvantis {

namespace {
NetworkDriver* current = nullptr;
}

NetworkDriver::NetworkDriver() { current = this; }

NetworkDriver::~NetworkDriver() {
    if (current == this) current = nullptr;
}

std::string NetworkDriver::GetClassName() { return "NetworkDriver"; }

NetworkDriver* NetworkDriver::GetCurrent() {
    if (!current) {
        // The back end's constructor makes itself current.
        NetworkDriver* driver = DriverFactory<NetworkDriver>::Create();
        // Covers a driver that did not register itself. After a null result, the next call tries
        // again.
        if (driver && !current) current = driver;
    }
    return current;
}

void NetworkDriver::SetCurrent(NetworkDriver* driver) { current = driver; }

}  // namespace Corvantis
