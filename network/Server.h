#pragma once
// A listening end: reports arrivals, departures and messages one event at a time and sends
// to one peer or to all.
#include <string>

struct _ENetHost;

namespace Corvantis {

class Bank;
class Message;
class NetworkDriver;
class Peer;

class Server {
public:
    NetworkDriver* driver;  // the current network driver at construction

    Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    virtual ~Server();
    virtual Message* Update(int timeout = 0) = 0;
    virtual void Disconnect(Peer* peer, bool force) = 0;
    virtual bool Send(Peer* peer, int id, const std::string& text, int channel = 0, int flags = 2) = 0;
    virtual bool Send(Peer* peer, int id, Bank* data, int channel = 0, int flags = 2) = 0;
    virtual bool Broadcast(int id, Bank* data, int channel = 0, int flags = 2) = 0;
    virtual bool Broadcast(int id, const std::string& text, int channel = 0, int flags = 2) = 0;
};

class ENetServer : public Server {
public:
    _ENetHost* host = nullptr;

    ENetServer() = default;
    ~ENetServer() override;
    Message* Update(int timeout = 0) override;
    void Disconnect(Peer* peer, bool force) override;
    bool Send(Peer* peer, int id, const std::string& text, int channel = 0, int flags = 2) override;
    bool Send(Peer* peer, int id, Bank* data, int channel = 0, int flags = 2) override;
    bool Broadcast(int id, Bank* data, int channel = 0, int flags = 2) override;
    bool Broadcast(int id, const std::string& text, int channel = 0, int flags = 2) override;
};

}  // namespace Corvantis
