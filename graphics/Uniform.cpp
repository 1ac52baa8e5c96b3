/*
 * Supplies the class name; the setters are left to derived classes.
 */
#include "graphics/Uniform.h"

namespace Corvantis {

std::string Uniform::GetClassName() { return "Uniform"; }

}  // namespace Corvantis
