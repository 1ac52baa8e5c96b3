/*
 * A linear congruential generator over one state shared by all callers; from state 1, Next gives
 * 2745024 >> 16 = 41.
 */
#include "core/platform/Random.h"

namespace Corvantis {

namespace {
unsigned int state = 1;
}

int RandomGenerator::Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 32767u);
}

void RandomGenerator::Seed(unsigned int seed) { state = seed; }

unsigned int RandomGenerator::GetState() { return state; }

}  // namespace Corvantis
