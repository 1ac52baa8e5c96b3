#pragma once
// One event handed to the application by a client or a server: a connect (id -1), a
// disconnect (id -2) or a received packet (the packet's first four bytes as a
// little-endian int32 id, the rest as data).
namespace Corvantis {

class Bank;
class Peer;

class Message {
public:
    int id = 0;
    Peer* peer = nullptr;  // not owned
    Bank* data = nullptr;  // owned; null when the packet carried only the id
    // True only for the connect and disconnect messages made from the transport's own
    // events; a data packet carrying the id -1 or -2 leaves it false.
    bool event = false;

    Message() = default;
    Message(int id, Peer* peer, Bank* data, bool event = false);
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    virtual ~Message();
};

}  // namespace Corvantis
