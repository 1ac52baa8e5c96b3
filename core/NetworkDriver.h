#pragma once
// The network driver kind: one current driver and three factories of networking objects.
// The constructor makes the new driver current; the destructor clears the current driver
// when it is this one. GetCurrent creates the registered default back end on first use.
#include <string>

#include "core/Driver.h"

namespace Corvantis {

class Client;
class Peer;
class Server;

class NetworkDriver : public Driver {
public:
    NetworkDriver();
    virtual ~NetworkDriver();

    std::string GetClassName() override;

    // Each returns a new object that the caller owns.
    virtual Client* CreateClient() = 0;
    virtual Peer* CreatePeer() = 0;
    virtual Server* CreateServer(int port) = 0;  // null when it cannot be made

    static NetworkDriver* GetCurrent();
    static void SetCurrent(NetworkDriver* driver);
};

}  // namespace Corvantis
