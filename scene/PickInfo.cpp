#include "scene/PickInfo.h"

namespace Corvantis {

PickInfo::PickInfo() {}

PickInfo::PickInfo(const PickInfo& other)
    : Object(other),
      position(other.position),
      normal(other.normal),
      entity(other.entity),
      surface(other.surface),
      face(other.face),
      triangle(other.triangle)
{
}

PickInfo& PickInfo::operator=(const PickInfo& other)
{
    Object::operator=(other);
    position = other.position;
    normal = other.normal;
    entity = other.entity;
    surface = other.surface;
    face = other.face;
    triangle = other.triangle;
    return *this;
}

std::string PickInfo::GetClassName() { return "PickInfo"; }

void PickInfo::WriteToStream(Stream*) {}

}  // namespace Corvantis
