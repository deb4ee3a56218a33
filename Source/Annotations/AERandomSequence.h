#pragma once

#include <cstdint>

// The C library's srandom()/random() sequence (the additive feedback generator with 31 words of
// state), kept in the object: a highlight's artwork variant is a function of its line's position
// alone, whatever else in the process draws random numbers, and drawing one never disturbs them.
class AERandomSequence {
public:
    explicit AERandomSequence(uint32_t seed);
    // The next number in 0 ..< 2^31, as random() answers after srandom(seed).
    int32_t next();

private:
    static constexpr int kDegree = 31;
    static constexpr int kSeparation = 3;
    int32_t state_[kDegree];
    int front_ = kSeparation;
    int rear_ = 0;
};
