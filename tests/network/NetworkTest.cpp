// The ENet driver on loopback: addresses, the driver's current rule, client and server
// messages, and the interpreter's debugger connection.
#include <gtest/gtest.h>
#include <enet/enet.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/Interpreter.h"
#include "core/NetworkDriver.h"
#include "core/Time.h"
#include "files/Bank.h"
#include "network/Client.h"
#include "network/ENetNetworkDriver.h"
#include "network/Message.h"
#include "network/NetworkAddress.h"
#include "network/Peer.h"
#include "network/Server.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;

namespace {

NetworkDriver* NetDriver() {
    ENetNetworkDriver::Register();
    return NetworkDriver::GetCurrent();
}

int BoundPort(_ENetHost* host) {
    ENetAddress address;
    enet_socket_get_address(host->socket, &address);
    return address.port;
}

// Services both ends until the predicate holds or a second passes.
template <class F>
bool Pump(Client* client, Server* server, F&& done, std::vector<Message*>* clientMessages,
          std::vector<Message*>* serverMessages) {
    for (int i = 0; i < 1000; ++i) {
        if (Message* m = client->Update(1)) clientMessages->push_back(m);
        if (server)
            if (Message* m = server->Update(1)) serverMessages->push_back(m);
        if (done()) return true;
    }
    return false;
}

void DeleteAll(std::vector<Message*>& messages) {
    for (Message* m : messages) delete m;
    messages.clear();
}

// A bare ENet host that answers connections on a thread while the main thread blocks.
struct Listener {
    ENetHost* host = nullptr;
    std::atomic<bool> serve{true};
    std::atomic<bool> paused{false};
    std::atomic<bool> stop{false};
    std::thread thread;
    Listener() {
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = 0;
        host = enet_host_create(&address, 4, 2, 0, 0);
        thread = std::thread([this] {
            while (!stop) {
                if (!serve) {
                    paused = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                paused = false;
                ENetEvent event;
                if (enet_host_service(host, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
            }
        });
    }
    ~Listener() {
        stop = true;
        thread.join();
        enet_host_destroy(host);
    }
    int Port() { return BoundPort(host); }
    // Stops answering and waits until the thread has left the host alone.
    void Pause() {
        serve = false;
        while (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// A port that was free a moment ago and has no listener now.
int ClosedPort() {
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = 0;
    ENetHost* probe = enet_host_create(&address, 1, 1, 0, 0);
    if (!probe) return 0;
    int port = BoundPort(probe);
    enet_host_destroy(probe);
    return port;
}

}  // namespace

TEST(Network, AddressFromDottedLoopback) {
    NetDriver();
    NetworkAddress address("127.0.0.1", 8000);
    EXPECT_EQ(address.host, htonl(0x7f000001));
    EXPECT_EQ(address.port, 8000);
    EXPECT_TRUE(address.name.empty());
    NetworkAddress copy;
    copy = address;
    EXPECT_EQ(copy.host, address.host);
    EXPECT_EQ(NetworkAddress().host, 0u);
}

TEST(Network, DriverCurrentRule) {
    NetworkDriver* first = NetDriver();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetClassName(), "NetworkDriver");
    ENetNetworkDriver* second = new ENetNetworkDriver;
    EXPECT_EQ(NetworkDriver::GetCurrent(), second);
    EXPECT_TRUE(ENetNetworkDriver::IsInitialized());
    second->Release();
    // Deleting the current driver leaves none; the next GetCurrent makes a new one.
    NetworkDriver* third = NetworkDriver::GetCurrent();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(NetworkDriver::GetCurrent(), third);
    NetworkDriver::SetCurrent(first);
    EXPECT_EQ(NetworkDriver::GetCurrent(), first);
}

TEST(Network, ServerOnATakenPortIsNull) {
    Server* server = NetDriver()->CreateServer(0);
    ASSERT_NE(server, nullptr);
    int port = BoundPort(static_cast<ENetServer*>(server)->host);
    EXPECT_EQ(NetDriver()->CreateServer(port), nullptr);
    delete server;
}

TEST(Network, ClientAndServerExchangeMessages) {
    NetworkDriver* driver = NetDriver();
    Server* server = driver->CreateServer(0);
    ASSERT_NE(server, nullptr);
    int port = BoundPort(static_cast<ENetServer*>(server)->host);
    Client* client = driver->CreateClient();
    EXPECT_FALSE(client->Send(5, "ab"));  // no server peer yet

    std::vector<Message*> cm, sm;
    Peer* serverpeer = client->Connect(NetworkAddress("127.0.0.1", port));
    ASSERT_NE(serverpeer, nullptr);
    ASSERT_TRUE(Pump(
        client, server, [&] { return !cm.empty() && !sm.empty(); }, &cm, &sm));
    EXPECT_EQ(cm[0]->id, -1);
    EXPECT_TRUE(cm[0]->event);
    EXPECT_EQ(cm[0]->peer, serverpeer);
    EXPECT_EQ(sm[0]->id, -1);
    Peer* clientpeer = sm[0]->peer;
    ASSERT_NE(clientpeer, nullptr);
    DeleteAll(cm);
    DeleteAll(sm);

    // Text forms: the text and a zero byte; an empty text sends the id alone.
    EXPECT_TRUE(client->Send(5, "ab"));
    EXPECT_TRUE(client->Send(6, ""));
    ASSERT_TRUE(Pump(
        client, server, [&] { return sm.size() == 2; }, &cm, &sm));
    EXPECT_EQ(sm[0]->id, 5);
    ASSERT_NE(sm[0]->data, nullptr);
    EXPECT_EQ(sm[0]->data->GetSize(), 3);
    EXPECT_EQ(sm[0]->data->PeekString(0), "ab");
    EXPECT_EQ(sm[0]->peer, clientpeer);
    EXPECT_EQ(sm[1]->id, 6);
    EXPECT_EQ(sm[1]->data, nullptr);
    DeleteAll(sm);

    // A data packet carrying -1 is a message with that id, not a connect event; a packet
    // shorter than four bytes gives nothing.
    Bank* data = Bank::Create(10);
    EXPECT_TRUE(server->Send(clientpeer, -1, data));
    data->Release();
    ENetPacket* shortpacket = enet_packet_create("abc", 3, ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(static_cast<Corvantis::ENetPeer*>(clientpeer)->peer, 0, shortpacket);
    EXPECT_TRUE(server->Broadcast(7, ""));
    ASSERT_TRUE(Pump(
        client, server, [&] { return cm.size() == 2; }, &cm, &sm));
    EXPECT_EQ(cm[0]->id, -1);
    EXPECT_FALSE(cm[0]->event);
    EXPECT_EQ(cm[0]->peer, nullptr);
    ASSERT_NE(cm[0]->data, nullptr);
    EXPECT_EQ(cm[0]->data->GetSize(), 10);
    EXPECT_EQ(cm[1]->id, 7);
    DeleteAll(cm);

    // A graceful disconnect is reported to both ends.
    client->Disconnect(false);
    ASSERT_TRUE(Pump(
        client, server, [&] { return !cm.empty() && !sm.empty(); }, &cm, &sm));
    EXPECT_EQ(cm[0]->id, -2);
    EXPECT_TRUE(cm[0]->event);
    EXPECT_EQ(sm[0]->id, -2);
    EXPECT_EQ(sm[0]->peer, clientpeer);
    DeleteAll(cm);
    DeleteAll(sm);
    delete clientpeer;
    client->Disconnect(true);
    EXPECT_EQ(client->serverpeer, nullptr);
    EXPECT_FALSE(client->Send(5, "x"));
    delete client;
    delete server;
}

TEST(Network, PeersAndTransportPeersForgetEachOther) {
    NetworkDriver* driver = NetDriver();
    Server* server = driver->CreateServer(0);
    ASSERT_NE(server, nullptr);
    Client* client = driver->CreateClient();
    std::vector<Message*> cm, sm;
    ASSERT_NE(client->Connect(NetworkAddress("127.0.0.1", BoundPort(static_cast<ENetServer*>(server)->host))), nullptr);
    ASSERT_TRUE(Pump(
        client, server, [&] { return !cm.empty() && !sm.empty(); }, &cm, &sm));
    Peer* clientpeer = sm[0]->peer;
    ASSERT_NE(clientpeer, nullptr);
    _ENetPeer* transport = static_cast<Corvantis::ENetPeer*>(clientpeer)->peer;
    ASSERT_EQ(transport->data, clientpeer);
    DeleteAll(cm);
    DeleteAll(sm);

    // Deleting the peer object disconnects at once and clears the transport's link to it.
    delete clientpeer;
    EXPECT_EQ(transport->data, nullptr);
    ASSERT_TRUE(Pump(
        client, server, [&] { return !cm.empty(); }, &cm, &sm));
    EXPECT_EQ(cm[0]->id, -2);
    for (Message* m : sm) EXPECT_NE(m->id, -2);
    DeleteAll(cm);
    DeleteAll(sm);

    // Without a peer, sends fail and disconnects do nothing.
    EXPECT_FALSE(server->Send(nullptr, 1, "x"));
    server->Disconnect(nullptr, true);

    // A peer object that outlives its server no longer names the server's transport peer.
    ASSERT_NE(client->Connect(NetworkAddress("127.0.0.1", BoundPort(static_cast<ENetServer*>(server)->host))), nullptr);
    ASSERT_TRUE(Pump(
        client, server, [&] { return !cm.empty() && !sm.empty(); }, &cm, &sm));
    Peer* survivor = sm[0]->peer;
    ASSERT_NE(survivor, nullptr);
    DeleteAll(cm);
    DeleteAll(sm);
    delete server;
    EXPECT_EQ(static_cast<Corvantis::ENetPeer*>(survivor)->peer, nullptr);
    delete survivor;
    delete client;
}

namespace {

// A bare ENet host standing for a far peer of another program: it records the channel and
// id of each packet it receives.
struct FarHost {
    ENetHost* host = nullptr;
    std::vector<std::pair<int, int>> received;  // (channel, id)
    int connected = 0;
    FarHost(bool listen, size_t channels) {
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = 0;
        host = enet_host_create(listen ? &address : nullptr, 4, channels, 0, 0);
    }
    ~FarHost() { enet_host_destroy(host); }
    void Service() {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) ++connected;
            if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
            int id = 0;
            if (event.packet->dataLength >= 4) std::memcpy(&id, event.packet->data, 4);
            received.emplace_back(event.channelID, id);
            enet_packet_destroy(event.packet);
        }
    }
};

// Services the engine's end and the far hosts until done holds or a second passes.
template <class F>
bool PumpFar(Client* client, Server* server, std::vector<FarHost*> far, F&& done, std::vector<Message*>* messages) {
    for (int i = 0; i < 1000; ++i) {
        if (client)
            if (Message* m = client->Update(1)) messages->push_back(m);
        if (server)
            if (Message* m = server->Update(1)) messages->push_back(m);
        for (FarHost* h : far) h->Service();
        if (done()) return true;
    }
    return false;
}

using Received = std::vector<std::pair<int, int>>;

}  // namespace

// Each message goes out on the channel the caller names when the connection has that
// channel; any other channel number sends on channel 0 with a line.
TEST(Network, MessagesGoOutOnTheNamedChannel) {
    NetworkDriver* driver = NetDriver();
    std::vector<Message*> messages;

    // The engine's client (two channels) to a far server with 64.
    FarHost farserver(true, 64);
    Client* client = driver->CreateClient();
    ASSERT_NE(client->Connect(NetworkAddress("127.0.0.1", BoundPort(farserver.host))), nullptr);
    ASSERT_TRUE(PumpFar(
        client, nullptr, {&farserver}, [&] { return !messages.empty(); }, &messages));
    DeleteAll(messages);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(client->Send(10, "a", 1));
    EXPECT_TRUE(client->Send(11, "b", 0));
    EXPECT_TRUE(client->Send(12, "c", 2));
    EXPECT_TRUE(client->Send(13, "d", -1, 3));
    std::string lines = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(PumpFar(
        client, nullptr, {&farserver}, [&] { return farserver.received.size() == 4; }, &messages));
    EXPECT_EQ(farserver.received, (Received{{1, 10}, {0, 11}, {0, 12}, {0, 13}}));
    EXPECT_EQ(lines,
              "Error: Channel 2 is outside the connection's 2 channels; sending on channel 0.\n"
              "Error: Channel -1 is outside the connection's 2 channels; sending on channel 0.\n");
    delete client;

    // The engine's server to far clients that asked for 8 and for 2 channels.
    Server* server = driver->CreateServer(0);
    ASSERT_NE(server, nullptr);
    FarHost wide(false, 8), narrow(false, 2);
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(BoundPort(static_cast<ENetServer*>(server)->host));
    ASSERT_NE(enet_host_connect(wide.host, &address, 8, 0), nullptr);
    ASSERT_TRUE(PumpFar(
        nullptr, server, {&wide, &narrow}, [&] { return wide.connected == 1 && messages.size() == 1; }, &messages));
    ASSERT_NE(enet_host_connect(narrow.host, &address, 2, 0), nullptr);
    ASSERT_TRUE(PumpFar(
        nullptr, server, {&wide, &narrow}, [&] { return narrow.connected == 1 && messages.size() == 2; }, &messages));
    ASSERT_EQ(messages.size(), 2u);
    Peer* widepeer = messages[0]->peer;
    Peer* narrowpeer = messages[1]->peer;
    DeleteAll(messages);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(server->Send(widepeer, 20, "x", 7));
    EXPECT_TRUE(server->Broadcast(21, "y", 1));
    EXPECT_TRUE(server->Broadcast(22, "z", 5));
    lines = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(PumpFar(
        nullptr, server, {&wide, &narrow}, [&] { return wide.received.size() == 3 && narrow.received.size() == 2; },
        &messages));
    EXPECT_EQ(wide.received, (Received{{7, 20}, {1, 21}, {5, 22}}));
    EXPECT_EQ(narrow.received, (Received{{1, 21}, {0, 22}}));
    // One line for the broadcast, however many peers lack the channel.
    EXPECT_EQ(lines,
              "data size: 6\n"
              "Error: Channel 5 is outside the connection's 2 channels; sending on channel 0.\n");
    DeleteAll(messages);
    delete widepeer;
    delete narrowpeer;
    delete server;
}

TEST(Network, AForcedDisconnectLeavesTheSlotToTheNextClient) {
    NetworkDriver* driver = NetDriver();
    Server* server = driver->CreateServer(0);
    ASSERT_NE(server, nullptr);
    NetworkAddress address("127.0.0.1", BoundPort(static_cast<ENetServer*>(server)->host));
    Client* first = driver->CreateClient();
    std::vector<Message*> cm, sm;
    ASSERT_NE(first->Connect(address), nullptr);
    ASSERT_TRUE(Pump(
        first, server, [&] { return !cm.empty() && !sm.empty(); }, &cm, &sm));
    Peer* old = sm[0]->peer;
    ASSERT_NE(old, nullptr);
    DeleteAll(cm);
    DeleteAll(sm);
    server->Disconnect(old, true);
    EXPECT_FALSE(server->Send(old, 1, "x"));

    // The next client gets the freed slot; the old peer object names nobody.
    Client* second = driver->CreateClient();
    ASSERT_NE(second->Connect(address), nullptr);
    ASSERT_TRUE(Pump(
        second, server, [&] { return !cm.empty() && !sm.empty(); }, &cm, &sm));
    Peer* fresh = sm[0]->peer;
    ASSERT_NE(fresh, nullptr);
    DeleteAll(cm);
    DeleteAll(sm);
    EXPECT_FALSE(server->Send(old, 8, "for the old one"));
    delete old;
    EXPECT_TRUE(server->Send(fresh, 9, "for the new one"));
    ASSERT_TRUE(Pump(
        second, server, [&] { return !cm.empty(); }, &cm, &sm));
    for (int i = 0; i < 50; ++i)
        if (Message* m = second->Update(1)) cm.push_back(m);
    ASSERT_EQ(cm.size(), 1u);
    EXPECT_EQ(cm[0]->id, 9);
    for (Message* m : sm) EXPECT_NE(m->id, -2);
    DeleteAll(cm);
    DeleteAll(sm);
    delete fresh;
    delete second;
    delete first;
    delete server;
}

class DebuggerConnection : public CorvantisTest::ScriptTest {};

TEST_F(DebuggerConnection, ClosedPortTimesOut) {
    ENetHost* probe;
    int port;
    {
        // A port that was free a moment ago and has no listener now.
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = 0;
        probe = enet_host_create(&address, 1, 1, 0, 0);
        ASSERT_NE(probe, nullptr);
        port = BoundPort(probe);
        enet_host_destroy(probe);
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Interpreter::Connect("127.0.0.1", port, 100));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 100);
    EXPECT_LT(ms, 2000);
    EXPECT_FALSE(Interpreter::IsConnected());
    EXPECT_EQ(Eval("Interpreter:Connect('127.0.0.1', " + std::to_string(port) + ", 50)"), "false");
    EXPECT_EQ(Eval("select(2, Interpreter:Connect('127.0.0.1', " + std::to_string(port) + ", 50))"), "127.0.0.1");
    EXPECT_NE(ErrorOf("Interpreter:Connect(true)").find("error in function 'Connect'."), std::string::npos);
}

TEST_F(DebuggerConnection, ConnectsAndDisconnects) {
    Listener listener;
    ASSERT_NE(listener.host, nullptr);
    EXPECT_EQ(Eval("Interpreter:Connect('127.0.0.1', " + std::to_string(listener.Port()) + ", 2000)"), "true");
    EXPECT_TRUE(Interpreter::IsConnected());
    EXPECT_TRUE(Interpreter::Disconnect(2000));
    EXPECT_FALSE(Interpreter::IsConnected());
    EXPECT_TRUE(Interpreter::Disconnect(10));  // nothing to do

    // A debugger that stops answering: the disconnection is forced and the flag cleared.
    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", listener.Port(), 2000));
    listener.Pause();
    EXPECT_FALSE(Interpreter::Disconnect(50));
    EXPECT_FALSE(Interpreter::IsConnected());
    listener.serve = true;

    // A new connection attempt drops the old connection first, even when it fails.
    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", listener.Port(), 2000));
    EXPECT_FALSE(Interpreter::Connect("127.0.0.1", ClosedPort(), 50));
    EXPECT_FALSE(Interpreter::IsConnected());

    // A new state drops the connection flag.
    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", listener.Port(), 2000));
    Interpreter::Reset();
    EXPECT_FALSE(Interpreter::IsConnected());
}

TEST_F(DebuggerConnection, ADeletedDriverLeavesItsClientsInertAndConnectFindsALiveOne) {
    Listener listener;
    ASSERT_NE(listener.host, nullptr);
    // Scripts cannot release the driver: its reference is the engine's.
    EXPECT_NE(ErrorOf("NetworkDriver:GetCurrent():Release()").find("error in function 'Release'."), std::string::npos);

    // The engine deleting it: what it made stays usable without it.
    NetworkDriver* old = NetworkDriver::GetCurrent();
    ASSERT_NE(old, nullptr);
    Client* client = old->CreateClient();
    Server* server = old->CreateServer(0);
    Peer* peer = old->CreatePeer();
    delete old;
    EXPECT_EQ(client->driver, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->driver, nullptr);
    EXPECT_EQ(peer->driver, nullptr);
    EXPECT_NE(client->Connect(NetworkAddress("127.0.0.1", ClosedPort())), nullptr);
    delete peer;
    delete server;
    delete client;

    // The debugger client of the interpreter was made by the deleted driver too.
    EXPECT_EQ(Eval("Interpreter:Connect('127.0.0.1', " + std::to_string(listener.Port()) + ", 2000)"), "true");
    EXPECT_NE(NetworkDriver::GetCurrent(), nullptr);
    EXPECT_TRUE(Interpreter::Disconnect(2000));
}
