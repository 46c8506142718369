#include "PluginProcessor.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace Reverb;

namespace
{
// A tap position outside the ring's reach is held at its ends; not-a-number gives 0.
float clampTap (float value)
{
    if (value > 0.0f && value < maxTap)
        return value;
    return value >= maxTap ? maxTap : 0.0f;
}

float clampBandFactor (float value)
{
    if (value > 0.0f && value < 10.0f)
        return value;
    return value >= 10.0f ? 10.0f : 0.0f;
}

// A sample that is not finite would stay in the lines for ever; it enters the network
// as silence, while the dry path passes it on as it came.
float networkSample (float value)
{
    return std::abs (value) <= std::numeric_limits<float>::max() ? value : 0.0f;
}

int wrapPreDelayIndex (int index)
{
    return index < 0 ? index + preDelayRingLength : index;
}
} // namespace

void PluginProcessor::CalculateParameter()
{
    const float size = sizeParameter->get();
    const float decay = decayParameter->get();

    roomVolume = juce::jlimit (1.0f, 1000000.0f, std::pow (std::pow (10.0f, size), 6.0f));
    decayTime = std::pow (std::pow (10.0f, decay), 3.0f) * 0.1f;

    const float p = std::pow (10.0f, 0.5f);
    lowDecayTime = p * p * 0.1f * decayTime;

    densityCoeff = densityParameter->get();

    // The upper word of a double whose exponent approximation is taken at 0.
    const auto scaleBits = (juce::uint64) 1072632447 << 32;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    outputScale = (float) scale;
}

void PluginProcessor::computeLineTaps (LineSet& target)
{
    const double sr = getSampleRate();
    const float b = std::pow (roomVolume / 100000.0f, 0.33333334f);
    const auto k = (float) (sr / 1000.0);
    const double s = sr * 0.001;

    // Tap times in milliseconds of the room's lines scaled by roomScale.
    float tA[numLines], tB[numLines], tC[numLines];

    const auto computeTapTimes = [&] (float roomScale)
    {
        for (int j = 0; j < numLines; ++j)
        {
            const float a = std::round ((lineTable.shortOffset[j] * b) * roomScale);
            const float c = std::round ((lineTable.lineLength[j] * b) * roomScale);
            tA[j] = (float) ((double) a - 0.99) / k;
            tB[j] = (float) ((double) (c - a) - 0.99) / k;
            tC[j] = (float) ((double) c - 0.99) / k;
        }
    };

    computeTapTimes ((float) (sr / 44100.0));

    // Where the longest line would be held at the longest tap the rings serve, the whole
    // room shrinks until it fits: every tap keeps its proportion, and the gains below
    // follow the lengths actually used, so the network still decays.
    const float longestLine = lineTable.lineLength[numLines - 1] * b;

    if ((float) (tC[numLines - 1] * s) >= maxTap)
        computeTapTimes (maxTap / longestLine);

    // The filter poles depend on the rate alone.
    const float lowCoeff = std::exp ((float) (((double) lowCrossoverHz / sr) * -6.283318));
    const float highCoeff = std::exp ((float) (((double) highCrossoverHz / sr) * -6.283318));

    for (int j = 0; j < numLines; ++j)
    {
        auto& line = target[(size_t) j];
        line.lineInputGain = std::sqrt ((float) (tC[j] / 252.34)) * 0.25f;

        const auto& active = activeSet[(size_t) j];
        fadeTapA[j] = (int) active.tapA;
        fadeTapB[j] = (int) active.tapB;
        fadeTapC[j] = (int) active.tapC;

        line.tapA = clampTap ((float) (tA[j] * s));
        line.tapB = clampTap ((float) (tB[j] * s));
        line.tapC = clampTap ((float) (tC[j] * s));

        line.feedbackGain = std::pow (0.001f, (float) (tC[j] * 0.001 / decayTime));
        line.lowBandFactor = clampBandFactor (std::pow (0.001f, std::min (12.0f, tC[j] / 1000.0f / lowDecayTime))
                                              / line.feedbackGain);
        line.lowCoeff = lowCoeff;
        line.highCoeff = highCoeff;
        line.highBandFactor = std::pow (highBandRatio, tC[j] / tC[numLines - 1]);
    }
}

void PluginProcessor::InitCoreCell()
{
    if (crossfadeRemaining > 0.0f)
        return;

    if (roomVolume > 750000.0f)
        crossfadeChunks = 1536.0f;
    else if (roomVolume > 32000.0f)
        crossfadeChunks = 768.0f;
    else if (roomVolume > 4000.0f)
        crossfadeChunks = 384.0f;
    else if (roomVolume > 1000.0f)
        crossfadeChunks = 192.0f;

    computeLineTaps (stagedSet);
    stagedReady = 1;
}

void PluginProcessor::FirstDelayTimeCalc()
{
    std::copy (std::begin (lineTable.leftSign), std::end (lineTable.leftSign), lineBank.leftSign);
    std::copy (std::begin (lineTable.rightSign), std::end (lineTable.rightSign), lineBank.rightSign);

    computeLineTaps (activeSet);

    for (int j = 0; j < numLines; ++j)
    {
        fadeTapA[j] = (int) activeSet[(size_t) j].tapA;
        fadeTapB[j] = (int) activeSet[(size_t) j].tapB;
        fadeTapC[j] = (int) activeSet[(size_t) j].tapC;
    }

    lineBank.setLines (activeSet);
}

void PluginProcessor::doEffect (float* in, float* out, int)
{
    if (! bypassParameter->get())
        dryGain.store (1.0f - mixParameter->get(), std::memory_order_relaxed);

    if (stagedReady != 0)
    {
        stagedReady = 0;
        crossfadeRemaining = crossfadeChunks;
        activeSet = stagedSet;
        lineBank.setLines (activeSet);
        lineBank.setFadeTaps (fadeTapA, fadeTapB, fadeTapC);
    }

    // Pre-delay ring: each chunk is stored as its 16 left then its 16 right samples.
    float* preDelayRing = delayMemory->preDelay();
    auto& preDelayWritePos = delayMemory->preDelayWritePos();

    for (int i = 0; i < chunkFrames; ++i)
    {
        preDelayRing[preDelayWritePos + i] = networkSample (in[2 * i]);
        preDelayRing[preDelayWritePos + chunkFrames + i] = networkSample (in[2 * i + 1]);
    }

    prefetchForWriting (preDelayRing, preDelayRingLength, preDelayWritePos, chunkFloats);
    preDelayWritePos = (preDelayWritePos + chunkFloats) % preDelayRingLength;

    // Above the rates the ring covers, the pre-delay is held at the longest it holds.
    const double sr = getSampleRate();
    const auto k = (float) (sr / 1000.0);
    const float pd = preDelayParameter->get();
    const float span = k * (pd + pd) + 32.0f;
    const int m = span < (float) preDelayRingLength ? (int) span : preDelayRingLength;
    const int delayFloats = chunkFloats * (m / chunkFloats);
    const float* preDelayed = preDelayRing + wrapPreDelayIndex (preDelayWritePos - delayFloats);
    const float* leftPreDelayed = preDelayed;
    const float* rightPreDelayed = preDelayed + chunkFrames;

    const ChunkInput chunk { leftPreDelayed, rightPreDelayed, densityCoeff,
                             crossfadeRemaining > 0.0f ? crossfadeRemaining / crossfadeChunks : 0.0f };

    if (crossfadeRemaining > 0.0f)
        crossfadeRemaining -= 1.0f;

    alignas (64) float accL[chunkFrames], accR[chunkFrames];
    runLines (lineBank, lineState, *delayMemory, chunk, accL, accR);

    const float mix = mixParameter->get();
    const float dry = dryGain.load (std::memory_order_relaxed);

    for (int i = 0; i < chunkFrames; ++i)
    {
        const float c = (leftPreDelayed[i] + rightPreDelayed[i]) * -0.125f;
        const float wetL = ((accL[i] + c) * outputScale) * mix;
        const float wetR = ((accR[i] + c) * outputScale) * mix;
        out[2 * i] = in[2 * i] * dry + wetL;
        out[2 * i + 1] = dry * in[2 * i + 1] + wetR;
    }
}
