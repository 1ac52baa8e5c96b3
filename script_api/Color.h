#pragma once
// Script constants: the colour selectors of the entity colour members (SetColor,
// SetIntensity, GetIntensity).
namespace Corvantis {

struct Color {
    static constexpr int Diffuse = 0;
    static constexpr int Specular = 1;
};

}  // namespace Corvantis
