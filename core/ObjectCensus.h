#pragma once
// The census of live engine objects, a test instrument: switched on once at the start of the
// process (before any object it should see is made), it keeps the address of every Object made
// since, and counts them by class name when asked. Switched off (always, but in a test's run),
// an object's construction and destruction pay one test of a flag.
#include <map>
#include <string>

namespace Corvantis {

class Object;

namespace ObjectCensus {

// Read by Object's constructors and destructor; set only by Start.
extern bool on;

// Starts keeping the objects made from now on. Objects made before are never counted.
void Start();

// Called by Object (any thread: the physics library's workers and the navigation tile builds
// make objects too).
void Add(Object* object);
void Remove(Object* object);

// The live objects made since Start, by GetClassName. Runs on the main thread, whose objects
// are complete whenever the engine asks; one made or destroyed meanwhile on another thread
// waits for the count.
std::map<std::string, int> Count();

}  // namespace ObjectCensus

}  // namespace Corvantis
