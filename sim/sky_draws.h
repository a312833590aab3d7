#pragma once

#include <cstdint>

// Deterministic draws for the simulated sky, so that every build and every run shows the same sky.
namespace kelvane::sky_draws {

// Spreads a seed over all bits; seed 0 leaves every draw as the demonstration sky has always had it.
inline constexpr uint64_t SEED_SPREAD = 0x9E3779B97F4A7C15ull;

constexpr uint64_t mix(uint64_t value)
{
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

class Draws {
public:
    explicit Draws(uint64_t seed) : state_(seed) {}
    uint64_t next() { return mix(state_++); }
    double uniform() { return (double(next() >> 11) + 0.5) / double(1ull << 53); }

private:
    uint64_t state_;
};

// Nearly normal: the sum of four uniform bytes, scaled to a unit spread.
constexpr float normalFromBits(uint64_t bits)
{
    int sum = int(bits & 255) + int((bits >> 8) & 255) + int((bits >> 16) & 255) + int((bits >> 24) & 255);
    return float(sum - 510) / 147.8f;
}

}  // namespace kelvane::sky_draws
