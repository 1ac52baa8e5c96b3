// The script debugger connection.
#include "app/InterpreterHost.h"

#include "core/NetworkDriver.h"
#include "core/Time.h"
#include "network/Client.h"
#include "network/Message.h"

namespace Corvantis {

using namespace InterpreterHost;

HostState::~HostState() { delete client; }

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
        Message* message = host->client->Update(0);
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
    HostState& state = *InterpreterHost::host;  // the parameter host hides it
    // A client whose driver is gone is replaced by one of the current driver.
    if (state.client && !state.client->driver) {
        delete state.client;
        state.client = nullptr;
        state.connected = false;
    }
    if (!state.client) {
        NetworkDriver* driver = NetworkDriver::GetCurrent();
        state.client = driver ? driver->CreateClient() : nullptr;
    }
    if (!state.client) return false;
    state.debuggeraddress = NetworkAddress(host, port);
    // Connecting drops any earlier connection at once.
    state.connected = false;
    if (!state.client->Connect(state.debuggeraddress)) return false;
    if (!AwaitClientEvent(-1, timeout)) return false;
    state.connected = true;
    return true;
}

bool Interpreter::Disconnect(int timeout) {
    if (!host->connected) return true;
    if (!host->client) {
        host->connected = false;
        return true;
    }
    host->client->Disconnect(false);
    if (AwaitClientEvent(-2, timeout)) {
        host->connected = false;
        return true;
    }
    host->client->Disconnect(true);
    host->connected = false;
    return false;
}

bool Interpreter::IsConnected() { return host->connected; }

}  // namespace Corvantis
