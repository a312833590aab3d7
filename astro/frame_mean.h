#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane::astro {

// The mean of a few consecutive frames, channel by channel: the stars barely move in a fraction of
// a second and the noise halves with every four, so faint skies show more stars. Its sums are made
// once; adding a frame allocates nothing.
class FrameMean {
public:
    // The most frames one mean takes: their sums must fit the 16-bit counts.
    static constexpr int MOST_FRAMES = 256;

    explicit FrameMean(size_t frameWords = 0) : sums_(frameWords * CHANNELS, 0) {}

    size_t frameWords() const { return sums_.size() / CHANNELS; }
    int frames() const { return frames_; }
    // frame: frameWords() words 0x00RRGGBB.
    void add(const uint32_t* frame);
    // The rounded mean of the frames added into mean (frameWords() words); then it starts afresh.
    void takeMean(uint32_t* mean);
    void clear();

private:
    static constexpr size_t CHANNELS = 3;
    std::vector<uint16_t> sums_;
    int frames_ = 0;
};

}  // namespace kelvane::astro
