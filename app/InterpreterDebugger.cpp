// The script debugger connection.
#include "app/InterpreterHost.h"

#include "core/NetworkDriver.h"
#include "core/Time.h"
#include "network/Client.h"
#include "network/Message.h"

namespace Corvantis {

using namespace InterpreterHost;

Client* InterpreterHost::client = nullptr;
NetworkAddress InterpreterHost::debuggeraddress;
bool InterpreterHost::connected = false;

namespace {

// Milliseconds since start on the wrapping 32-bit clock.
unsigned int Elapsed(int start) {
    return static_cast<unsigned int>(Time::Millisecs()) - static_cast<unsigned int>(start);
}

// Polls the debugger client until it reports the event with the given id (-1 connected,
// -2 disconnected), dropping any other message; false once timeout milliseconds (when
// positive) have passed without it.
bool AwaitClientEvent(int id, int timeout) {
    int start = Time::Millisecs();
    for (;;) {
        Message* message = client->Update(0);
        if (message) {
            bool arrived = message->id == id && message->event;
            delete message;
            if (arrived) return true;
        }
        if (timeout > 0 && Elapsed(start) > static_cast<unsigned int>(timeout)) return false;
        Time::Delay(1);
    }
}

}  // namespace

bool Interpreter::Connect(const std::string& host, int port, int timeout) {
    if (!L) Reset();
    // A client whose driver is gone is replaced by one of the current driver.
    if (client && !client->driver) {
        delete client;
        client = nullptr;
        connected = false;
    }
    if (!client) {
        NetworkDriver* driver = NetworkDriver::GetCurrent();
        client = driver ? driver->CreateClient() : nullptr;
    }
    if (!client) return false;
    debuggeraddress = NetworkAddress(host, port);
    // Connecting drops any earlier connection at once.
    connected = false;
    if (!client->Connect(debuggeraddress)) return false;
    if (!AwaitClientEvent(-1, timeout)) return false;
    connected = true;
    return true;
}

bool Interpreter::Disconnect(int timeout) {
    if (!connected) return true;
    if (!client) {
        connected = false;
        return true;
    }
    client->Disconnect(false);
    if (AwaitClientEvent(-2, timeout)) {
        connected = false;
        return true;
    }
    client->Disconnect(true);
    connected = false;
    return false;
}

bool Interpreter::IsConnected() { return connected; }

}  // namespace Corvantis
