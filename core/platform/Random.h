#pragma once
// The engine's one random generator: s = s * 214013 + 2531011 (mod 2^32), yielding
// (s >> 16) & 32767. The state starts at 1 and changes only through Seed. Main thread only.

namespace Corvantis {

class RandomGenerator {
public:
    static int Next();  // 0 to 32767
    static void Seed(unsigned int seed);
    static unsigned int GetState();
};

}  // namespace Corvantis
