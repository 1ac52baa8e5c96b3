// Network messages. The first input byte picks the path:
//  - even: the rest is the payload of one packet that a connected peer sends, first from
//    the client to the server, then back from the server to the client. A packet of four
//    bytes or more must arrive as one message with the id and the data it carried;
//    a shorter one gives no message.
//  - odd: the rest is a raw UDP datagram sent to a fresh server, which then services its
//    events (forged connects, commands of unknown peers, garbage).
// Both ends run on loopback (ENet has no transport without sockets).
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "core/NetworkDriver.h"
#include "files/Bank.h"
#include "graphics/GraphicsSeams.h"
#include "network/Client.h"
#include "network/ENetNetworkDriver.h"
#include "network/Message.h"
#include "network/NetworkAddress.h"
#include "network/Peer.h"
#include "network/Server.h"
#include "scene/SceneSeams.h"

using namespace Corvantis;

namespace {

NetworkDriver* driver = nullptr;
Server* server = nullptr;
Client* client = nullptr;
Peer* clientpeer = nullptr;  // the server's peer object for the client
int rawsocket = -1;

int BoundPort(_ENetHost* host) {
    ENetAddress address;
    enet_socket_get_address(host->socket, &address);
    return address.port;
}

// Keeps the peer objects the server hands out, and deletes messages.
void Dispose(Message* m) {
    if (m->event && m->id == -2 && m->peer && m->peer != clientpeer) delete m->peer;
    delete m;
}

void Connect() {
    server = driver->CreateServer(0);
    if (!server) std::abort();
    client = driver->CreateClient();
    if (!client->Connect(NetworkAddress("127.0.0.1", BoundPort(static_cast<ENetServer*>(server)->host)))) std::abort();
    bool up = false;
    for (int i = 0; i < 2000 && (!up || !clientpeer); ++i) {
        if (Message* m = client->Update(1)) {
            up = up || (m->event && m->id == -1);
            delete m;
        }
        if (Message* m = server->Update(1)) {
            if (m->event && m->id == -1) clientpeer = m->peer;
            delete m;
        }
    }
    if (!up || !clientpeer) std::abort();
}

// Sends the payload as one packet and services the receiving end until a message arrives.
// Answers the message, or null when none came.
Message* Deliver(::ENetPeer* from, ENetHost* fromhost, const uint8_t* data, size_t size, bool toserver) {
    ENetPacket* packet = enet_packet_create(size ? data : nullptr, size, ENET_PACKET_FLAG_RELIABLE);
    if (!packet || enet_peer_send(from, 0, packet) < 0) std::abort();
    enet_host_flush(fromhost);
    Message* got = nullptr;
    for (int i = 0; i < 400 && !got; ++i) {
        Message* s = server->Update(i < 50 ? 0 : 1);
        Message* c = client->Update(0);
        Message* mine = toserver ? s : c;
        Message* other = toserver ? c : s;
        if (other) Dispose(other);
        if (mine) {
            if (mine->event)
                Dispose(mine);  // not from this packet
            else
                got = mine;
        }
        // A packet too short for an id arrives as nothing: stop once the ack came back.
        if (!got && size < 4 && enet_list_empty(&from->sentReliableCommands) && i > 2) break;
    }
    return got;
}

void CheckMessage(Message* m, const uint8_t* data, size_t size) {
    if (size < 4) {
        if (m) __builtin_trap();
        return;
    }
    if (!m) std::abort();  // lost on loopback: not a reader fault, but nothing to check
    int id = static_cast<int>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                              static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
    if (m->id != id) __builtin_trap();
    if (size == 4) {
        if (m->data) __builtin_trap();
    } else {
        if (!m->data || static_cast<size_t>(m->data->GetSize()) != size - 4) __builtin_trap();
        if (std::memcmp(m->data->GetData(), data + 4, size - 4) != 0) __builtin_trap();
    }
    delete m;
}

void Datagram(const uint8_t* data, size_t size) {
    Server* fresh = driver->CreateServer(0);
    if (!fresh) std::abort();
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(BoundPort(static_cast<ENetServer*>(fresh)->host)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sendto(rawsocket, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) std::abort();
    std::vector<Peer*> peers;
    for (int i = 0; i < 8; ++i) {
        Message* m = fresh->Update(0);
        if (!m) continue;
        if (m->event && m->peer) peers.push_back(m->peer);
        delete m;
    }
    // Peer objects still held when the server goes are left without a transport peer.
    delete fresh;
    for (size_t i = 0; i < peers.size(); ++i) {
        bool seen = false;
        for (size_t j = 0; j < i; ++j) seen = seen || peers[j] == peers[i];
        if (!seen) delete peers[i];
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterDefaultBackends();
    InstallScriptHost();
    InstallSceneSeams();
    InstallGraphicsSeams();
    driver = NetworkDriver::GetCurrent();
    if (!driver) std::abort();
    Connect();
    rawsocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (rawsocket < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode & 1) {
        Datagram(data, size);
        return 0;
    }
    ::ENetPeer* toserver = static_cast<Corvantis::ENetPeer*>(client->serverpeer)->peer;
    ::ENetPeer* toclient = static_cast<Corvantis::ENetPeer*>(clientpeer)->peer;
    CheckMessage(Deliver(toserver, static_cast<ENetClient*>(client)->host, data, size, true), data, size);
    CheckMessage(Deliver(toclient, static_cast<ENetServer*>(server)->host, data, size, false), data, size);
    return 0;
}
