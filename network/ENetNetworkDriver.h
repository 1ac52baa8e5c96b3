#pragma once
// The ENet back end of the network driver.
#include "core/NetworkDriver.h"

namespace Corvantis {

class ENetNetworkDriver : public NetworkDriver {
public:
    // Makes itself current and initialises ENet once per process ("Failed to initialize
    // ENet." through Debug::Error when that fails).
    ENetNetworkDriver();
    // Clients, servers and peers made under this driver outlive it with no driver.
    ~ENetNetworkDriver() override;
    Client* CreateClient() override;
    Peer* CreatePeer() override;
    Server* CreateServer(int port) override;

    // Makes this back end the default of NetworkDriver::GetCurrent.
    static void Register();
    // Whether a driver of this process has initialised ENet.
    static bool IsInitialized();
};

}  // namespace Corvantis
