/*
 * Makes interleaved test signals and runs them through an AudioProcessor block by block, copying
 * each block into an AudioBuffer and the processed samples back out.
 */
#include "Rendering.h"

Signal silence (int frames, int channels)
{
    return { channels, std::vector<float> ((size_t) (frames * channels), 0.0f) };
}

Signal noise (int frames, int channels, juce::int64 seed, float amplitude)
{
    // The same seed gives the same samples, each in [-amplitude, amplitude), since nextFloat lies
    // in [0, 1).
    juce::Random random (seed);
    auto signal = silence (frames, channels);

    for (auto& sample : signal.samples)
        sample = (random.nextFloat() * 2.0f - 1.0f) * amplitude;

    return signal;
}

Signal process (juce::AudioProcessor& processor, const Signal& input,
                const std::function<int (int)>& nextBlockSize,
                const std::function<void (int)>& beforeBlock)
{
    auto output = silence (input.frames(), input.channels);
    juce::MidiBuffer midi;

    for (int start = 0, index = 0; start < input.frames(); ++index)
    {
        // The requested size is capped at what remains: 1000 frames in blocks of 512 run as 512,
        // then 488. beforeBlock gets the block index after the input is copied in and before
        // processBlock, which always gets an empty MIDI buffer.
        const int frames = std::min (nextBlockSize (index), input.frames() - start);
        juce::AudioBuffer<float> buffer (input.channels, frames);

        for (int ch = 0; ch < input.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (ch, i, input.at (start + i, ch));

        if (beforeBlock)
            beforeBlock (index);

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < input.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                output.at (start + i, ch) = buffer.getSample (ch, i);

        start += frames;
    }

    return output;
}

Signal processInBlocks (juce::AudioProcessor& processor, const Signal& input, int blockSize)
{
    return process (processor, input, [blockSize] (int) { return blockSize; });
}
