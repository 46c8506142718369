// What a parameter change costs the thread that makes it when that is not the message
// thread (a host's automation or audio thread), beside a change of "bypass", which shows
// no read-out, in the same run; and the resident memory that a long run of changes leaves
// behind while the message thread is busy elsewhere (here: waiting for the changes).
//
// Counters: "ns/change" and "bypass_ns/change" per change, "x_bypass" their ratio
// (median over turns); "resident_growth_MB" the growth of resident memory over 200,000
// changes of "density".

#include "Median.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Moves a parameter between two values, so that every call is a change its listeners hear.
class ParameterMover
{
public:
    explicit ParameterMover (juce::AudioProcessorParameter& p) : parameter (p) {}

    // Makes the given number of changes; returns the time they took in seconds.
    double move (int changes)
    {
        const auto start = Clock::now();

        for (int i = 0; i < changes; ++i)
        {
            high = ! high;
            parameter.setValueNotifyingHost (high ? 0.75f : 0.25f);
        }

        return std::chrono::duration<double> (Clock::now() - start).count();
    }

private:
    juce::AudioProcessorParameter& parameter;
    bool high = false;
};

juce::AudioProcessorParameter& parameterById (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); withId != nullptr && withId->paramID == id)
            return *parameter;

    throw std::runtime_error ("no parameter " + id.toStdString());
}

size_t residentBytes()
{
    size_t pages = 0, residentPages = 0;
    std::ifstream ("/proc/self/statm") >> pages >> residentPages;
    return residentPages * (size_t) sysconf (_SC_PAGESIZE);
}

constexpr const char* floatParameterIds[] { "input", "pre-delay", "size", "density", "decay", "mix", "output" };

// Turns of 1000 changes of one float parameter, each followed by 1000 changes of
// "bypass", all made on a thread of their own.
void parameterChangeCost (benchmark::State& state)
{
    constexpr int changesPerTurn = 1000;
    const auto* id = floatParameterIds[state.range (0)];
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ParameterMover parameter (parameterById (*processor, id));
    ParameterMover bypass (parameterById (*processor, "bypass"));
    std::vector<double> ours, bypassTimes, ratios;

    std::thread automation ([&]
    {
        for (auto _ : state)
        {
            const auto ourTime = parameter.move (changesPerTurn);
            const auto bypassTime = bypass.move (changesPerTurn);
            state.SetIterationTime (ourTime);
            ours.push_back (ourTime);
            bypassTimes.push_back (bypassTime);
            ratios.push_back (ourTime / bypassTime);
        }
    });
    automation.join();

    state.SetLabel (id);
    state.counters["ns/change"] = medianOf (ours) / changesPerTurn * 1e9;
    state.counters["bypass_ns/change"] = medianOf (bypassTimes) / changesPerTurn * 1e9;
    state.counters["x_bypass"] = medianOf (ratios);
    state.SetItemsProcessed (state.iterations() * changesPerTurn);
}

void residentGrowth (benchmark::State& state)
{
    constexpr int changes = 200000;
    std::vector<double> growth;

    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        ParameterMover density (parameterById (*processor, "density"));
        const auto before = residentBytes();
        state.ResumeTiming();

        std::thread automation ([&] { density.move (changes); });
        automation.join();

        growth.push_back ((double) residentBytes() - (double) before);
    }

    state.counters["resident_growth_MB"] = medianOf (growth) / (1024.0 * 1024.0);
}
} // namespace

BENCHMARK (parameterChangeCost)
    ->ArgName ("parameter")
    ->DenseRange (0, 6)
    ->UseManualTime()
    ->Iterations (200)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (residentGrowth)->Iterations (1)->Unit (benchmark::kMillisecond);
