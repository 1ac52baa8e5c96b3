#pragma once
// Script constants: collision responses (None, Collide, Trigger) and collision types
// (Prop to Debris) of the physics driver's response table.
namespace Corvantis {

struct Collision {
    static constexpr int None = 0;
    static constexpr int Collide = 1;
    static constexpr int Prop = 1;
    static constexpr int Scene = 2;
    static constexpr int Character = 3;
    static constexpr int Trigger = 4;
    static constexpr int Debris = 5;
};

}  // namespace Corvantis
