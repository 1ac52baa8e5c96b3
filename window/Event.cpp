#include "window/Event.h"

#include <cmath>
#include <climits>

#include "window/NativeWindow.h"

namespace Corvantis {

namespace {

NativeWindow::EmitListener emitlistener = nullptr;

// Truncation toward zero; values outside the int range (and NaN) cannot be represented
// and are clamped (NaN gives 0) instead of being undefined.
int Truncate(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

Event::Event(int id_, Object* source_, int data_, float x_, float y_, float z_)
    : id(id_), source(source_), data(data_), x(Truncate(x_)), y(Truncate(y_)), z(Truncate(z_)) {}

std::string Event::GetClassName() { return "Event"; }

std::string Event::Debug() {
    return "{id=" + std::to_string(id) + ",source=" + Object::GetAddress(source) +
           ",data=" + std::to_string(data) + ",x=" + std::to_string(x) + ",y=" + std::to_string(y) +
           ",z=" + std::to_string(z) + "}";
}

void Event::Emit(Event& event) {
    if (emitlistener) emitlistener(event);
}

namespace NativeWindow {

void SetEmitListener(EmitListener listener) { emitlistener = listener; }
EmitListener GetEmitListener() { return emitlistener; }

}  // namespace NativeWindow

}  // namespace Corvantis
