// What loading a host state and saving it again (as a host state and as a preset file)
// costs, for states that make the framework's reader and writer slow and for the
// costliest state the check accepts, measured beside a plain state (a fresh
// processor's) in the same run.
//
// Counters: "ms" per load and save of the row's state, "plain_ms" the same for the
// plain state, "x_plain" their ratio (medians over turns; the two take turns).

#include "HostileStates.h"
#include "Median.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Seconds to restore the blob, then save the state as a host state and as a preset file.
double loadAndSave (PluginProcessor& processor, const std::vector<std::uint8_t>& blob)
{
    const auto start = Clock::now();
    processor.setStateInformation (blob.data(), (int) blob.size());

    juce::MemoryBlock hostState;
    processor.getStateInformation (hostState);

    juce::MemoryOutputStream preset;
    processor.parameterState.copyState().createXml()->writeTo (preset, {});

    benchmark::DoNotOptimize (hostState.getSize() + preset.getDataSize());
    return std::chrono::duration<double> (Clock::now() - start).count();
}

void stateLoadAndSave (benchmark::State& state, std::string (*makeText)())
{
    // Two processors, so that the plain load never pays for freeing the row's large tree.
    std::unique_ptr<PluginProcessor> processor (static_cast<PluginProcessor*> (createPluginFilter()));
    std::unique_ptr<PluginProcessor> plainProcessor (static_cast<PluginProcessor*> (createPluginFilter()));
    juce::MemoryBlock plainState;
    plainProcessor->getStateInformation (plainState);
    const auto* plainBytes = static_cast<const std::uint8_t*> (plainState.getData());
    const std::vector<std::uint8_t> plain (plainBytes, plainBytes + plainState.getSize());
    const auto blob = hostStateBlob (makeText());

    std::vector<double> rowSeconds, plainSeconds;

    for (auto _ : state)
    {
        rowSeconds.push_back (loadAndSave (*processor, blob));
        plainSeconds.push_back (loadAndSave (*plainProcessor, plain));
    }

    const auto row = medianOf (rowSeconds), base = medianOf (plainSeconds);
    state.counters["ms"] = row * 1e3;
    state.counters["plain_ms"] = base * 1e3;
    state.counters["x_plain"] = row / base;
}

std::string rootWith40000Attributes() { return stateWithAttributes (40000, false); }
std::string paramWith40000Attributes() { return stateWithAttributes (40000, true); }
std::string valueWith174000References() { return stateWithReferences (174000); }
std::string costliestAccepted() { return costliestAcceptedState(); }

// Accepted, and checked with its own name, which costs more than any a save gives.
std::string nameNearTheWrittenBound() { return "<state presetName=\"" + std::string (195000, 'A') + "\"/>"; }
} // namespace

BENCHMARK_CAPTURE (stateLoadAndSave, root_40000_attributes, rootWith40000Attributes)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (stateLoadAndSave, param_40000_attributes, paramWith40000Attributes)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (stateLoadAndSave, value_174000_references, valueWith174000References)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (stateLoadAndSave, costliest_accepted, costliestAccepted)->Iterations (20)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (stateLoadAndSave, name_near_written_bound, nameNearTheWrittenBound)->Iterations (20)->Unit (benchmark::kMillisecond);
