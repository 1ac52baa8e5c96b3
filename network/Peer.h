#pragma once
// The far end of one connection.
struct _ENetPeer;

namespace Corvantis {

class NetworkDriver;

class Peer {
public:
    NetworkDriver* driver;  // the current network driver at construction
    Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    virtual ~Peer();
};

class ENetPeer : public Peer {
public:
    _ENetPeer* peer = nullptr;  // null until a connection binds it
    ENetPeer() = default;
    // Disconnects the transport peer at once when there is one.
    ~ENetPeer() override;
};

}  // namespace Corvantis
