// The ENet back end: driver, addresses, peers, messages, client and server.
#include <enet/enet.h>

#include <cstring>
#include <set>
#include <vector>

#include "core/Debug.h"
#include "core/System.h"
#include "files/Bank.h"
#include "network/Client.h"
#include "network/ENetNetworkDriver.h"
#include "network/Message.h"
#include "network/NetworkAddress.h"
#include "network/Peer.h"
#include "network/Server.h"

namespace Corvantis {

namespace {

bool enetinitialized = false;

// The driver fields of every live client, server and peer: a driver that goes clears the
// fields that name it, so that nothing calls into a deleted driver.
std::set<NetworkDriver**>& DriverFields() {
    static std::set<NetworkDriver**> fields;
    return fields;
}

NetworkDriver* MakeENetDriver() { return new ENetNetworkDriver; }

// Flags: 2 set makes the packet reliable; 1 clear makes it unsequenced.
enet_uint32 PacketFlags(int flags) {
    enet_uint32 result = 0;
    if (flags & 2) result |= ENET_PACKET_FLAG_RELIABLE;
    if (!(flags & 1)) result |= ENET_PACKET_FLAG_UNSEQUENCED;
    return result;
}

// The wire form: the id as little-endian int32, then the data's bytes.
std::vector<unsigned char> BuildPacket(int id, Bank* data) {
    int size = data ? data->GetSize() : 0;
    std::vector<unsigned char> bytes(4 + static_cast<size_t>(size));
    uint32_t u = static_cast<uint32_t>(id);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xff);
    if (size > 0) std::memcpy(bytes.data() + 4, data->GetData(), static_cast<size_t>(size));
    return bytes;
}

// A text payload is its bytes and one zero byte; an empty text carries no data.
Bank* TextBank(const std::string& text) {
    if (text.empty()) return nullptr;
    Bank* bank = Bank::Create(static_cast<int>(text.size()) + 1);
    bank->PokeData(0, text.c_str(), static_cast<int>(text.size()) + 1);
    return bank;
}

// A message from a received packet; null (and the packet destroyed) when it is shorter
// than 4 bytes.
Message* MessageFromPacket(ENetPacket* packet, Peer* peer) {
    if (packet->dataLength < 4) {
        enet_packet_destroy(packet);
        return nullptr;
    }
    const unsigned char* b = packet->data;
    int id = static_cast<int>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    Bank* data = nullptr;
    if (packet->dataLength > 4) {
        int size = static_cast<int>(packet->dataLength - 4);
        data = Bank::Create(size);
        data->PokeData(0, b + 4, size);
    }
    enet_packet_destroy(packet);
    return new Message(id, peer, data, false);
}

// The ENet channel for a message: the one the caller names, when the connection has it
// (a client asks for 2, a server allows 64); otherwise channel 0, with a line.
enet_uint8 PeerChannel(const ::ENetPeer* peer, int channel, bool quiet = false) {
    if (channel >= 0 && static_cast<size_t>(channel) < peer->channelCount) return static_cast<enet_uint8>(channel);
    if (!quiet)
        System::Print("Error: Channel " + std::to_string(channel) + " is outside the connection's " +
                      std::to_string(peer->channelCount) + " channels; sending on channel 0.");
    return 0;
}

bool SendPacket(::ENetPeer* peer, int id, Bank* data, int channel, int flags) {
    if (!peer) return false;
    std::vector<unsigned char> bytes = BuildPacket(id, data);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), PacketFlags(flags));
    if (!packet) return false;
    if (enet_peer_send(peer, PeerChannel(peer, channel), packet) < 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

}  // namespace

// ---- driver ----

ENetNetworkDriver::ENetNetworkDriver() {
    if (!enetinitialized) {
        if (enet_initialize() != 0) Debug::Error("Failed to initialize ENet.");
        enetinitialized = true;
    }
}

ENetNetworkDriver::~ENetNetworkDriver() {
    for (NetworkDriver** field : DriverFields())
        if (*field == this) *field = nullptr;
}

Client* ENetNetworkDriver::CreateClient() { return new ENetClient; }

Peer* ENetNetworkDriver::CreatePeer() { return new ENetPeer; }

Server* ENetNetworkDriver::CreateServer(int port) {
    ENetServer* server = new ENetServer;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = static_cast<enet_uint16>(port);
    server->host = enet_host_create(&address, 1024, 64, 0, 0);
    if (!server->host) {
        delete server;
        return nullptr;
    }
    return server;
}

void ENetNetworkDriver::Register() { DriverFactory<NetworkDriver>::Set(MakeENetDriver); }

bool ENetNetworkDriver::IsInitialized() { return enetinitialized; }

// ---- address ----

NetworkAddress::NetworkAddress(const std::string& hostname, int p) {
    ENetAddress address;
    address.host = 0;
    address.port = 0;
    enet_address_set_host(&address, hostname.c_str());
    host = address.host;
    port = static_cast<uint16_t>(p);
}

// ---- peers and messages ----

Peer::Peer() : driver(NetworkDriver::GetCurrent()) { DriverFields().insert(&driver); }

Peer::~Peer() { DriverFields().erase(&driver); }

ENetPeer::~ENetPeer() {
    if (!peer) return;
    // The transport peer must not point back at a deleted object.
    if (peer->data == this) peer->data = nullptr;
    enet_peer_disconnect_now(peer, 0);
}

Message::Message(int i, Peer* p, Bank* d, bool e) : id(i), peer(p), data(d), event(e) {}

Message::~Message() {
    if (data) data->Release();
}

// ---- client ----

Client::Client() : driver(NetworkDriver::GetCurrent()) { DriverFields().insert(&driver); }

Client::~Client() { DriverFields().erase(&driver); }

ENetClient::ENetClient() {
    if (enet_initialize() != 0) Debug::Error("Failed to initialize enet.");
    host = enet_host_create(nullptr, 1, 2, 0, 0);
    if (!host) Debug::Error("Failed to create client.");
}

ENetClient::~ENetClient() {
    Disconnect(true);
    if (host) enet_host_destroy(host);
}

Peer* ENetClient::Connect(const NetworkAddress& address) {
    Disconnect(true);
    ENetAddress a;
    a.host = address.host;
    a.port = address.port;
    ::ENetPeer* p = enet_host_connect(host, &a, 2, 0);
    if (!p) return nullptr;
    ENetPeer* peer = driver ? dynamic_cast<ENetPeer*>(driver->CreatePeer()) : nullptr;
    if (!peer) peer = new ENetPeer;
    peer->peer = p;
    serverpeer = peer;
    return serverpeer;
}

void ENetClient::Disconnect(bool force) {
    ENetPeer* peer = static_cast<ENetPeer*>(serverpeer);
    if (!peer) return;
    enet_host_flush(host);
    if (!force) {
        if (peer->peer) enet_peer_disconnect(peer->peer, 0);
        return;
    }
    if (peer->peer) enet_peer_disconnect_now(peer->peer, 0);
    delete peer;
    serverpeer = nullptr;
}

bool ENetClient::Send(int id, Bank* data, int channel, int flags) {
    ENetPeer* peer = static_cast<ENetPeer*>(serverpeer);
    if (!peer || !peer->peer) return false;
    return SendPacket(peer->peer, id, data, channel, flags);
}

bool ENetClient::Send(int id, const std::string& text, int channel, int flags) {
    Bank* data = TextBank(text);
    bool result = Send(id, data, channel, flags);
    if (data) data->Release();
    return result;
}

Message* ENetClient::Update(int timeout) {
    ENetEvent event;
    if (enet_host_service(host, &event, timeout < 0 ? 0 : static_cast<enet_uint32>(timeout)) <= 0) return nullptr;
    ENetPeer* peer = static_cast<ENetPeer*>(serverpeer);
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (!peer || event.peer != peer->peer) return nullptr;
        return new Message(-1, serverpeer, nullptr, true);
    case ENET_EVENT_TYPE_DISCONNECT:
        if (!peer || event.peer != peer->peer) return nullptr;
        enet_host_flush(host);
        return new Message(-2, nullptr, nullptr, true);
    case ENET_EVENT_TYPE_RECEIVE:
        if (!event.packet) return nullptr;
        return MessageFromPacket(event.packet, nullptr);
    default:
        return nullptr;
    }
}

// ---- server ----

Server::Server() : driver(NetworkDriver::GetCurrent()) { DriverFields().insert(&driver); }

Server::~Server() { DriverFields().erase(&driver); }

ENetServer::~ENetServer() {
    if (!host) return;
    // Peer objects the application still holds lose their transport peer, which dies with
    // the host: deleting them later must not touch it.
    for (size_t i = 0; i < host->peerCount; ++i) {
        ::ENetPeer* transport = &host->peers[i];
        if (ENetPeer* peer = static_cast<ENetPeer*>(transport->data)) peer->peer = nullptr;
        transport->data = nullptr;
    }
    enet_host_destroy(host);
}

Message* ENetServer::Update(int timeout) {
    ENetEvent event;
    if (enet_host_service(host, &event, timeout < 0 ? 0 : static_cast<enet_uint32>(timeout)) <= 0) return nullptr;
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: {
        ENetPeer* peer = new ENetPeer;
        peer->peer = event.peer;
        event.peer->data = peer;
        return new Message(-1, peer, nullptr, true);
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
        System::Print("Disconnected...");
        ENetPeer* peer = static_cast<ENetPeer*>(event.peer->data);
        if (!peer) return nullptr;
        event.peer->data = nullptr;
        // The transport peer is gone: the peer object must not disconnect it again.
        peer->peer = nullptr;
        return new Message(-2, peer, nullptr, true);
    }
    case ENET_EVENT_TYPE_RECEIVE:
        if (!event.packet) {
            System::Print("Empty packet received?");
            return nullptr;
        }
        return MessageFromPacket(event.packet, static_cast<ENetPeer*>(event.peer->data));
    default:
        return nullptr;
    }
}

void ENetServer::Disconnect(Peer* p, bool force) {
    ENetPeer* peer = static_cast<ENetPeer*>(p);
    enet_host_flush(host);
    if (!peer || !peer->peer) return;
    if (!force) {
        enet_peer_disconnect(peer->peer, 0);
        return;
    }
    // The slot is free at once and ENet hands it to the next client: the peer object lets
    // go of it, so that its sends and its deletion reach nobody.
    ::ENetPeer* transport = peer->peer;
    if (transport->data == peer) transport->data = nullptr;
    peer->peer = nullptr;
    enet_peer_disconnect_now(transport, 0);
}

bool ENetServer::Send(Peer* p, int id, Bank* data, int channel, int flags) {
    ENetPeer* peer = static_cast<ENetPeer*>(p);
    int size = (data ? data->GetSize() : 0) + 4;
    System::Print("data size: " + std::to_string(size));
    if (!peer || !peer->peer) return false;
    return SendPacket(peer->peer, id, data, channel, flags);
}

bool ENetServer::Send(Peer* peer, int id, const std::string& text, int channel, int flags) {
    Bank* data = TextBank(text);
    bool result = Send(peer, id, data, channel, flags);
    if (data) data->Release();
    return result;
}

bool ENetServer::Broadcast(int id, Bank* data, int channel, int flags) {
    std::vector<unsigned char> bytes = BuildPacket(id, data);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), PacketFlags(flags));
    if (!packet) return true;
    // As enet_host_broadcast, but each peer gets the named channel when its connection has it;
    // the line for a channel some peer lacks is printed once.
    bool warned = false;
    for (size_t i = 0; i < host->peerCount; ++i) {
        ::ENetPeer* peer = &host->peers[i];
        if (peer->state != ENET_PEER_STATE_CONNECTED) continue;
        enet_uint8 c = PeerChannel(peer, channel, warned);
        if (c != channel) warned = true;
        enet_peer_send(peer, c, packet);
    }
    if (packet->referenceCount == 0) enet_packet_destroy(packet);
    return true;
}

bool ENetServer::Broadcast(int id, const std::string& text, int channel, int flags) {
    Bank* data = TextBank(text);
    bool result = Broadcast(id, data, channel, flags);
    if (data) data->Release();
    return result;
}

}  // namespace Corvantis
