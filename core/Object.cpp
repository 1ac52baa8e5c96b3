/*
 * Implements the shared life cycle of engine objects. An object starts with one reference, and the
 * Release that drops the last one deletes it. The destructor then runs the destroy hooks, leaves
 * the object table and unbinds the script value, in that order. The script side is reached through
 * function pointers, so this code needs no direct call into the script host.
 */
#include "core/Object.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <vector>

#include "core/Debug.h"
#include "core/ObjectCensus.h"
#include "core/ScriptSeam.h"
#include "core/System.h"
#include "files/Stream.h"

namespace Corvantis {

// These start null until a host fills them in. Push and the destructor skip a null entry, while
// SetObjectTableEntry reports an error.
void (*ScriptSeam::PushObject)(Object*, bool) = nullptr;
void (*ScriptSeam::UnbindObject)(Object*) = nullptr;
void (*ScriptSeam::SetObjectTableEntry)(Object*, bool) = nullptr;
void (*ScriptSeam::CollectGarbage)() = nullptr;
int (*ScriptSeam::MemoryUsage)() = nullptr;

Object::Object()
    : hooks(nullptr),
      classid(0),
      userdata(nullptr),
      inobjecttable(false),
      deleted(false),
      hasscriptvalue(false),
      inscriptvalue(false),
      refcount(1) {
    if (ObjectCensus::on) ObjectCensus::Add(this);
}

Object::Object(const Object& other)
    : hooks(nullptr),
      classid(other.classid),
      userdata(other.userdata),
      inobjecttable(other.inobjecttable),
      deleted(other.deleted),
      hasscriptvalue(false),
      inscriptvalue(false),
      refcount(other.refcount) {
    // A copy is a separate object to the census, since its own destructor will remove it.
    if (ObjectCensus::on) ObjectCensus::Add(this);
}

Object& Object::operator=(const Object& other) {
    // The target keeps its own hooks and its own script value.
    classid = other.classid;
    userdata = other.userdata;
    inobjecttable = other.inobjecttable;
    deleted = other.deleted;
    refcount = other.refcount;
    return *this;
}

Object::~Object() {
    // Most objects, every math temporary among them, have nothing to undo and no census to
    // leave: they return at once, with nothing set up for the rest, which is out of line.
    if (!deleted && !hooks && !inobjecttable && !hasscriptvalue && !ObjectCensus::on) return;
    auto undo = [this]() __attribute__((noinline)) {
        if (ObjectCensus::on) ObjectCensus::Remove(this);
        // With the census on, even a plain object gets this far; it has nothing more to undo.
        if (!deleted && !hooks && !inobjecttable && !hasscriptvalue) return;
        Corvantis::Debug::DestructorScope scope;
        if (deleted) Corvantis::Debug::Error("Object already deleted.");
        if (hooks) {
            // Copy first: a hook may not change the table of an object being destroyed,
            // but the copy keeps the loop safe if one does.
            std::vector<void*> destroyhooks;
            auto range = hooks->equal_range(DestroyHook);
            for (auto it = range.first; it != range.second; ++it) destroyhooks.push_back(it->second);
            // Hooks with the same id run in the order they were added. The derived parts are
            // already destroyed here, so a hook may use the object only as a plain Object.
            for (void* f : destroyhooks) reinterpret_cast<void (*)(Object*)>(f)(this);
            delete hooks;
            hooks = nullptr;
        }
        // A virtual call from this destructor reaches Object's own version, not an override.
        if (inobjecttable) SetObjectTableEntry(false);
        if (hasscriptvalue && ScriptSeam::UnbindObject) ScriptSeam::UnbindObject(this);
    };
    undo();
}

int Object::GetClass() { return classid; }

void Object::SetObjectTableEntry(bool on) {
    // The host hears only of changes, so repeated calls with the same value do nothing.
    if (on == inobjecttable) return;
    inobjecttable = on;
    if (!ScriptSeam::SetObjectTableEntry) Corvantis::Debug::Error("Object table not found.");
    ScriptSeam::SetObjectTableEntry(this, on);
}

std::string Object::GetClassName() { return "Object"; }

void Object::AddHook(int id, void* function) {
    // The table is made with the first hook, so objects without hooks keep the destructor's quick
    // return. Duplicates are kept: a function added twice runs twice and needs two removals.
    if (!hooks) hooks = new HookTable;
    hooks->emplace(id, function);
}

void Object::RemoveHook(int id, void* function) {
    if (!hooks) return;
    auto range = hooks->equal_range(id);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == function) {
            hooks->erase(it);
            // Erasing invalidates the iterator, so the loop must stop here; one call removes one
            // entry.
            break;
        }
    }
    // Dropping the empty table restores the null pointer that the destructor tests.
    if (hooks->empty()) {
        delete hooks;
        hooks = nullptr;
    }
}

void Object::Push(bool takeOwnership) {
    if (ScriptSeam::PushObject) ScriptSeam::PushObject(this, takeOwnership);
}

bool Object::IsValid() { return true; }

void Object::SetUserData(void* data) { userdata = data; }

void* Object::GetUserData() { return userdata; }

void Object::Print() { System::Print("Object: " + GetAddress(this)); }

std::string Object::Debug() { return "{}"; }

std::string Object::ToString() { return GetAddress(this); }

void Object::WriteToStream(Stream*) {}

void Object::ReadFromStream(Stream* stream) {
    // A chunk this class does not read: skip its id, its size and its bytes.
    stream->ReadInt();
    int size = stream->ReadInt();
    // The position is taken after both integers, so size counts only the bytes that follow. At
    // position 108 with size 24, the seek goes to 132.
    long long target = static_cast<long long>(stream->GetPos()) + size;  // no int overflow
    if (target > INT_MAX) target = INT_MAX;
    if (target < INT_MIN) target = INT_MIN;
    stream->Seek(static_cast<int>(target));
}

int Object::Release() {
    if (refcount == 0) Corvantis::Debug::Error("Object reference count error.");
    --refcount;
    if (refcount == 0) {
        Corvantis::Debug::DestructorScope scope;
        delete this;
        // The literal is needed because the members no longer exist after the delete.
        return 0;
    }
    return refcount;
}

int Object::AddRef() {
    if (refcount == 0) Corvantis::Debug::Error("Object reference count error.");
    return ++refcount;
}

int Object::GetRefCount() { return refcount; }

std::string Object::GetAddress(const void* pointer) {
    char buffer[32];
    // The width of 8 is a minimum that pads and never cuts. A 64-bit pointer needs at most 19
    // characters with prefix and terminator, so the buffer suffices.
    std::snprintf(buffer, sizeof(buffer), "0x%08" PRIxPTR, reinterpret_cast<uintptr_t>(pointer));
    return buffer;
}

}  // namespace Corvantis
