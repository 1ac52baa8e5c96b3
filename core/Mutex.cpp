/*
 * Forwards locking to the standard recursive mutex, so Lock blocks while another thread holds it.
 */
#include "core/Mutex.h"

namespace Corvantis {

Mutex::Mutex() {}

Mutex::~Mutex() {}

std::string Mutex::GetClassName() { return "Mutex"; }

void Mutex::Lock() { criticalsection.lock(); }

void Mutex::Unlock() { criticalsection.unlock(); }

}  // namespace Corvantis
