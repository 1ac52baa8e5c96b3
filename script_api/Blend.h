#pragma once
// Script constants: the blend modes of 2D drawing and materials.
namespace Corvantis {

struct Blend {
    static constexpr int Solid = 0;  // blending off
    static constexpr int Alpha = 1;  // source alpha, one minus source alpha
    static constexpr int Shade = 2;  // zero, source colour
    static constexpr int Light = 3;  // one, one
    static constexpr int Mod2X = 4;  // destination colour, source colour
};

}  // namespace Corvantis
