#pragma once
// The one place that chooses the engine's back ends: OpenGL 2 graphics, Bullet physics,
// OpenAL sound, ENet networking and Recast navigation. The program, the tests, the fuzzers
// and the benchmarks call it once before they make anything; each driver kind then
// creates its default driver on first use.

namespace Corvantis {

void RegisterDefaultBackends();

}  // namespace Corvantis
