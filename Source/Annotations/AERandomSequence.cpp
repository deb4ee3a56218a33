#include "Annotations/AERandomSequence.h"

AERandomSequence::AERandomSequence(uint32_t seed) {
    // The library takes a seed of 0 as 1, then fills the state with the minimal standard generator
    // (16807 x mod 2^31 - 1, by Schrage's method so nothing overflows) and discards ten rounds.
    int32_t word = seed == 0 ? 1 : static_cast<int32_t>(seed);
    state_[0] = word;
    for (int i = 1; i < kDegree; ++i) {
        const int32_t hi = word / 127773, lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        state_[i] = word;
    }
    front_ = kSeparation;
    rear_ = 0;
    for (int i = 0; i < kDegree * 10; ++i) next();
}

int32_t AERandomSequence::next() {
    const uint32_t sum = static_cast<uint32_t>(state_[front_]) + static_cast<uint32_t>(state_[rear_]);
    state_[front_] = static_cast<int32_t>(sum);
    const int32_t result = static_cast<int32_t>(sum >> 1);
    if (++front_ >= kDegree) front_ = 0;
    if (++rear_ >= kDegree) rear_ = 0;
    return result;
}
