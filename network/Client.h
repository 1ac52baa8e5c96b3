#pragma once
// One connection from this process to a server. Update returns one event at a time as a
// Message that the caller owns.
#include <string>

struct _ENetHost;

namespace Corvantis {

class Bank;
class Message;
class NetworkAddress;
class NetworkDriver;
class Peer;

class Client {
public:
    NetworkDriver* driver;       // the current network driver at construction; null once it is gone
    Peer* serverpeer = nullptr;  // owned; null before the first Connect and after a forced Disconnect

    Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    virtual ~Client();
    virtual Peer* Connect(const NetworkAddress& address) = 0;
    virtual void Disconnect(bool force) = 0;
    virtual bool Send(int id, Bank* data, int channel = 0, int flags = 2) = 0;
    virtual bool Send(int id, const std::string& text, int channel = 0, int flags = 2) = 0;
    virtual Message* Update(int timeout = 0) = 0;
};

class ENetClient : public Client {
public:
    _ENetHost* host = nullptr;

    // "Failed to initialize enet." / "Failed to create client." through Debug::Error.
    ENetClient();
    ~ENetClient() override;
    Peer* Connect(const NetworkAddress& address) override;
    void Disconnect(bool force) override;
    bool Send(int id, Bank* data, int channel = 0, int flags = 2) override;
    bool Send(int id, const std::string& text, int channel = 0, int flags = 2) override;
    Message* Update(int timeout = 0) override;
};

}  // namespace Corvantis
