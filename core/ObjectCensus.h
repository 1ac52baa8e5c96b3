#pragma once
// The census of live engine objects, a test instrument: switched on once at the start of the
// process (before any object it should see is made), it keeps the address of every Object made
// since, and counts them by class name when asked. Switched off (always, but in a test's run),
// an object's construction and destruction pay one test of a flag.
//
// main switches it on as its first act when CORVANTIS_COUNT_OBJECTS is set (not empty, not 0);
// from then on Object's constructors and destructor keep every object's address in one set
// under a lock. Switched off, the destructor tests the flag with the object's own marks, and an
// object with nothing to undo returns from it before anything is set up. Value objects count
// too: a game collects garbage before it counts; a value block of a type the bindings do not
// know leaves the set when it is made (the collector frees it without its destructor).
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

// The live objects made since Start, by GetClassName. Runs on the main thread. An object is
// kept from the start of Object's constructor to the end of its destructor, so one that another
// thread is making or destroying meanwhile is half built and its GetClassName is not safe to
// call: a count is exact, and safe, only while no other thread makes or destroys objects (the
// tests count with no navigation tile building, or after the World is released).
std::map<std::string, int> Count();

}  // namespace ObjectCensus

}  // namespace Corvantis
