#include "PluginProcessor.h"

#include <cstring>
#include <limits>

using namespace Reverb;

// Everything one chunk changes in the network, so that a chunk run ahead of its
// input can be taken back.
struct PluginProcessor::NetworkSnapshot
{
    LineSet activeSet;
    LineBank lineBank;
    LineState lineState;
    int stagedReady;
    float crossfadeRemaining;
    int32_t writePos[numLines];
    int32_t preDelayWritePos;
    // Each line's slot at its write position and the one after, which a chunk clears.
    float lineSlots[numLines][2][chunkFrames];
    float preDelaySlot[chunkFloats];
};

namespace
{
// What a sample adds to a level sum. One that is not finite adds nothing, and a sum
// is handed on at most as the largest float, so no sample leaves the meter without a
// level for ever.
float levelOf (float sample)
{
    const float magnitude = std::abs (sample);
    return magnitude <= std::numeric_limits<float>::max() ? magnitude : 0.0f;
}

float finiteSum (float sum)
{
    return std::min (sum, std::numeric_limits<float>::max());
}

int slotAfter (int writePos)
{
    return writePos + chunkFrames == ringLength ? 0 : writePos + chunkFrames;
}
} // namespace

void PluginProcessor::takeSnapshot (NetworkSnapshot& snapshot)
{
    snapshot.activeSet = activeSet;
    snapshot.lineBank = lineBank;
    snapshot.lineState = lineState;
    snapshot.stagedReady = stagedReady;
    snapshot.crossfadeRemaining = crossfadeRemaining;
    std::memcpy (snapshot.writePos, delayMemory->writePos(), sizeof (snapshot.writePos));
    snapshot.preDelayWritePos = delayMemory->preDelayWritePos();

    for (int j = 0; j < numLines; ++j)
    {
        const float* ring = delayMemory->line (j);
        const int positions[] { snapshot.writePos[j], slotAfter (snapshot.writePos[j]) };

        for (int slot = 0; slot < 2; ++slot)
            std::memcpy (snapshot.lineSlots[j][slot], ring + positions[slot], sizeof (snapshot.lineSlots[j][slot]));
    }

    std::memcpy (snapshot.preDelaySlot, delayMemory->preDelay() + snapshot.preDelayWritePos,
                 sizeof (snapshot.preDelaySlot));
}

void PluginProcessor::restoreSnapshot (const NetworkSnapshot& snapshot)
{
    activeSet = snapshot.activeSet;
    lineBank = snapshot.lineBank;
    lineState = snapshot.lineState;
    stagedReady = snapshot.stagedReady;
    crossfadeRemaining = snapshot.crossfadeRemaining;
    std::memcpy (delayMemory->writePos(), snapshot.writePos, sizeof (snapshot.writePos));
    delayMemory->preDelayWritePos() = snapshot.preDelayWritePos;

    for (int j = 0; j < numLines; ++j)
    {
        float* ring = delayMemory->line (j);
        const int positions[] { snapshot.writePos[j], slotAfter (snapshot.writePos[j]) };

        for (int slot = 0; slot < 2; ++slot)
        {
            const auto& values = snapshot.lineSlots[j][slot];
            std::memcpy (ring + positions[slot], values, sizeof (values));

            // The guard behind the ring mirrors its first slot.
            if (positions[slot] == 0)
                std::memcpy (ring + ringLength, values, sizeof (values));
        }
    }

    std::memcpy (delayMemory->preDelay() + snapshot.preDelayWritePos, snapshot.preDelaySlot,
                 sizeof (snapshot.preDelaySlot));
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Without flushing, the damping filters settle on subnormal values for ever.
    const juce::ScopedNoDenormals noDenormals;

    // The parameter, not the button: the button follows it only while a window is open.
    if (bypassParameter->get())
        return;

    const int channels = buffer.getNumChannels();

    if (channels == 0)
        return;

    const float gainIn = inputParameter->get();
    const float gainOut = outputParameter->get();

    if (crossfadeRemaining == 0.0f && reinitPending.exchange (0) == 1)
    {
        CalculateParameter();
        InitCoreCell();
    }

    const int numFrames = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int offset = 0; offset < numFrames; offset += maxSliceFrames)
    {
        const int frames = std::min (maxSliceFrames, numFrames - offset);
        float* sliceLeft = left + offset;
        float* sliceRight = right != nullptr ? right + offset : nullptr;

        float* input = inputWork + 2 * carriedFrames;

        // The level sums are kept in locals: the stores into the work buffers would
        // otherwise make the compiler reload the members on every frame.
        float inputSum = inputVal;

        for (int i = 0; i < frames; ++i)
        {
            const float l = sliceLeft[i] * gainIn;
            const float r = (sliceRight != nullptr ? sliceRight[i] : sliceLeft[i]) * gainIn;
            input[2 * i] = l;
            input[2 * i + 1] = r;
            inputSum += levelOf (l) + levelOf (r);
        }

        inputVal = inputSum;

        const int framesBefore = carriedFrames;
        processFrames (carriedFrames + frames);

        const float* output = outputWork + 2 * framesBefore;
        float outputSum = outputVal;

        for (int i = 0; i < frames; ++i)
        {
            const float l = output[2 * i] * gainOut;
            const float r = output[2 * i + 1] * gainOut;
            sliceLeft[i] = l;

            if (sliceRight != nullptr)
                sliceRight[i] = r;

            outputSum += levelOf (l) + levelOf (r);
        }

        outputVal = outputSum;

        meterCounter += frames;

        if (meterCounter > 2000)
        {
            roundMeter->updateLevels (finiteSum (inputVal), finiteSum (outputVal));
            inputVal = 0.0f;
            outputVal = 0.0f;
            meterCounter = 0;
        }
    }
}

// Runs the network over the frames in the input work buffer. A trailing partial chunk
// is run once padded with silence so its frames can be heard now, then taken back;
// its frames stay at the front of the work buffer and are run for real, completed by
// the next block. No stale audio ever enters the network, every frame enters it once
// and in order, and block lengths that are multiples of 16 take the plain path.
void PluginProcessor::processFrames (int frames)
{
    const int wholeChunks = frames / chunkFrames;
    const int rest = frames % chunkFrames;

    for (int c = 0; c < wholeChunks; ++c)
        doEffect (inputWork + chunkFloats * c, outputWork + chunkFloats * c, chunkFrames);

    carriedFrames = rest;

    if (rest == 0)
        return;

    float* partialIn = inputWork + chunkFloats * wholeChunks;
    std::fill (partialIn + 2 * rest, partialIn + chunkFloats, 0.0f);

    NetworkSnapshot snapshot;
    takeSnapshot (snapshot);
    doEffect (partialIn, outputWork + chunkFloats * wholeChunks, chunkFrames);
    restoreSnapshot (snapshot);

    std::memmove (inputWork, partialIn, sizeof (float) * (size_t) (2 * rest));
}
