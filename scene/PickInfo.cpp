/*
 * Keeps the live pick records in an intrusive list, joined at the head on construction and left on
 * destruction, so that Forget can null their pointers to a dying object.
 */
#include "scene/PickInfo.h"

namespace Corvantis {

namespace {

PickInfo* first = nullptr;

}  // namespace

void PickInfo::Enlist() {
    next = first;
    if (first) first->previous = this;
    first = this;
}

PickInfo::PickInfo() { Enlist(); }

PickInfo::PickInfo(const PickInfo& other)
    : Object(other),
      position(other.position),
      normal(other.normal),
      entity(other.entity),
      surface(other.surface),
      face(other.face),
      triangle(other.triangle) {
    Enlist();
}

// The links are left out: this record is already listed, and taking the other's would break the
// list.
PickInfo& PickInfo::operator=(const PickInfo& other) {
    Object::operator=(other);
    position = other.position;
    normal = other.normal;
    entity = other.entity;
    surface = other.surface;
    face = other.face;
    triangle = other.triangle;
    return *this;
}

PickInfo::~PickInfo() {
    // Without a previous record this one is the head, so first must move on.
    if (previous)
        previous->next = next;
    else
        first = next;
    if (next) next->previous = previous;
}

void PickInfo::Forget(const void* object) {
    for (PickInfo* pick = first; pick; pick = pick->next) {
        if (pick->entity == object) pick->entity = nullptr;
        if (pick->surface == object) pick->surface = nullptr;
        if (pick->face == object) pick->face = nullptr;
    }
}

std::string PickInfo::GetClassName() { return "PickInfo"; }

void PickInfo::WriteToStream(Stream*) {}

}  // namespace Corvantis
