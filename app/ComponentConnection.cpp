// Connections between script components and their arguments.
#include <algorithm>
#include <utility>

#include "app/Component.h"
#include "app/Interpreter.h"
#include "core/System.h"

namespace Corvantis {

namespace {
std::uint64_t nextserial = 1;

// Pushes componenttable[component][function]: true when it is a function, with the instance
// table just below it.
bool PushInstanceFunction(Component* component, const std::string& function) {
    component->PushInstance();
    if (!Interpreter::IsTable(-1)) return false;
    Interpreter::GetField(function, -1);
    return Interpreter::IsFunction(-1);
}

// Removes one back-link entry of (connection, index) from a component.
void Unlink(Component* component, Connection* connection, int index) {
    auto range = component->namedby.equal_range(connection);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == index) {
            component->namedby.erase(it);
            return;
        }
}
}  // namespace

// ---- Argument ----

bool Argument::Evaluate() {
    int saved = Interpreter::GetStackSize();
    if (component) {
        if (PushInstanceFunction(component, function)) {
            Interpreter::PushValue(-2);
            Interpreter::Invoke(1, 1, 0);
            // Keep only the first result (or the error message) above the saved stack.
            while (Interpreter::GetStackSize() > saved + 1) Interpreter::Remove(-2);
            return true;
        }
        System::Print("Warning: Componentis missing function \"" + function + "\".");
        Interpreter::SetStackSize(saved);
    }
    Interpreter::PushNull();
    return false;
}

// ---- Connection ----

Connection::Connection(Component* s, Component* t, const std::string& o, const std::string& f)
    : target(t), source(s), output(o), function(f), serial(nextserial++) {}

Connection::~Connection() {
    if (source) source->outputs.erase(outputposition);
    if (target) target->inputs.erase(inputposition);
    for (size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i].component) Unlink(arguments[i].component, this, static_cast<int>(i));
}

void Connection::SetArgument(Component* component, const std::string& f, unsigned index) {
    if (arguments.size() < static_cast<size_t>(index) + 1) arguments.resize(static_cast<size_t>(index) + 1);
    Argument& argument = arguments[index];
    if (argument.component) Unlink(argument.component, this, static_cast<int>(index));
    argument.component = component;
    argument.function = f;
    if (component) component->namedby.emplace(this, static_cast<int>(index));
}

bool Connection::Execute() {
    int saved = Interpreter::GetStackSize();
    bool result = false;
    // Both ends stay alive through the call, so this connection does too, whatever the
    // called scripts destroy; they go (and take the connection along) when released here.
    Component* t = target;
    Component* s = source;
    if (!t) return false;
    t->AddRef();
    if (s) s->AddRef();
    if (PushInstanceFunction(t, function)) {
        Interpreter::PushValue(-2);
        for (Argument& argument : arguments) argument.Evaluate();
        result = Interpreter::Invoke(static_cast<int>(arguments.size()) + 1, 0, 0);
    }
    Interpreter::SetStackSize(saved);
    if (s) s->Release();
    t->Release();
    return result;
}

// ---- Component: connections ----

Connection* Component::AddConnection(const std::string& output, Component* target, const std::string& function) {
    Connection* connection = new Connection(this, target, output, function);
    connection->outputposition = outputs.insert(outputs.end(), connection);
    if (target) connection->inputposition = target->inputs.insert(target->inputs.end(), connection);
    return connection;
}

void Component::CallOutputs(const std::string& output) {
    // The called scripts may delete connections (and components): walk a snapshot and run
    // only the connections still linked to this component.
    std::vector<std::pair<Connection*, std::uint64_t>> snapshot;
    for (Connection* c : outputs)
        if (c->output == output) snapshot.emplace_back(c, c->serial);
    if (snapshot.empty()) return;
    Interpreter::CollectorHold hold;
    AddRef();
    for (const auto& entry : snapshot) {
        Connection* connection = entry.first;
        std::uint64_t serial = entry.second;
        bool linked = std::any_of(outputs.begin(), outputs.end(),
                                  [&](Connection* c) { return c == connection && c->serial == serial; });
        if (linked) connection->Execute();
    }
    Release();
}

}  // namespace Corvantis
