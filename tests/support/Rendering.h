#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <vector>

// Interleaved stereo (or mono) audio as a host hands it over in blocks.
struct Signal
{
    int channels = 2;
    std::vector<float> samples;

    int frames() const { return (int) samples.size() / channels; }
    float at (int frame, int channel) const { return samples[(size_t) (frame * channels + channel)]; }
    float& at (int frame, int channel) { return samples[(size_t) (frame * channels + channel)]; }
};

Signal silence (int frames, int channels = 2);
Signal noise (int frames, int channels = 2, juce::int64 seed = 1, float amplitude = 0.5f);

// Processes the signal in consecutive blocks whose lengths come from nextBlockSize
// (called with the block's index); beforeBlock runs before each block.
Signal process (juce::AudioProcessor& processor, const Signal& input,
                const std::function<int (int)>& nextBlockSize,
                const std::function<void (int)>& beforeBlock = {});

Signal processInBlocks (juce::AudioProcessor& processor, const Signal& input, int blockSize);
