// Cost of processBlock per sample frame (stereo, 48 kHz, default parameters), measured in the same
// run as two baselines over the same buffer: the floor (one multiply by a precomputed gain per
// sample) and the power loop (one powf per frame, its result applied). After the run the ratios
// are printed below the usual table.
#include "ParameterAccess.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "PumpCurve.h"
#include "ScriptedPlayHead.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr double kSampleRate = 48000.0;
constexpr int kChannels = 2;
constexpr double kBpm = 120.0;

juce::AudioBuffer<float> makeSignal(int numSamples)
{
    juce::AudioBuffer<float> buffer(kChannels, numSamples);
    for (int ch = 0; ch < kChannels; ++ch)
        for (int j = 0; j < numSamples; ++j)
            buffer.setSample(ch, j, 0.5f * std::sin(0.01f * static_cast<float>(j * (ch + 1))));
    return buffer;
}

// The gain curve at the processor's default parameters, the ones BM_ProcessBlock runs with.
struct DefaultCurve
{
    float depth;
    CurveConstants constants;
};

DefaultCurve defaultCurve()
{
    const TidemarkAudioProcessor processor;
    const auto raw = [&processor](const char* id) { return rawValue(processor, id); };
    return {raw(ParamId::kDepth), makeCurveConstants(raw(ParamId::kAttack), raw(ParamId::kRelease),
                                                     raw(ParamId::kShape))};
}

// Reports time per sample frame; the reporter below reads this counter back.
void countFrames(benchmark::State& state)
{
    state.counters["time_per_frame"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ProcessBlock(benchmark::State& state)
{
    const int numSamples = static_cast<int>(state.range(0));
    TidemarkAudioProcessor processor;
    ScriptedPlayHead playHead;
    playHead.frame = playingAt(kBpm, 0.0);
    processor.prepareToPlay(kSampleRate, numSamples);
    processor.setPlayHead(&playHead);
    auto buffer = makeSignal(numSamples);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock(buffer, midi);
        playHead.advance(numSamples, kSampleRate);
        benchmark::ClobberMemory();
    }
    countFrames(state);
}

void BM_Floor(benchmark::State& state)
{
    const int numSamples = static_cast<int>(state.range(0));
    auto buffer = makeSignal(numSamples);
    const auto curve = defaultCurve();
    std::vector<float> gains(static_cast<size_t>(numSamples));
    for (int j = 0; j < numSamples; ++j)
        gains[static_cast<size_t>(j)] = pumpCurve(
            static_cast<float>(j) / static_cast<float>(numSamples), curve.depth, curve.constants);

    // The same denormal mode as processBlock, so that a decaying buffer costs all three the same.
    const juce::ScopedNoDenormals noDenormals;
    float* const* channels = buffer.getArrayOfWritePointers();
    for (auto _ : state)
    {
        for (int ch = 0; ch < kChannels; ++ch)
            for (int j = 0; j < numSamples; ++j)
                channels[ch][j] *= gains[static_cast<size_t>(j)];
        benchmark::ClobberMemory();
    }
    countFrames(state);
}

void BM_Power(benchmark::State& state)
{
    const int numSamples = static_cast<int>(state.range(0));
    auto buffer = makeSignal(numSamples);
    const float exponent = defaultCurve().constants.k;
    std::vector<float> bases(static_cast<size_t>(numSamples));
    for (int j = 0; j < numSamples; ++j)
        bases[static_cast<size_t>(j)] =
            (static_cast<float>(j) + 0.5f) / static_cast<float>(numSamples);

    const juce::ScopedNoDenormals noDenormals;
    float* const* channels = buffer.getArrayOfWritePointers();
    for (auto _ : state)
    {
        for (int j = 0; j < numSamples; ++j)
        {
            const float gain = ::powf(bases[static_cast<size_t>(j)], exponent);
            for (int ch = 0; ch < kChannels; ++ch)
                channels[ch][j] *= gain;
        }
        benchmark::ClobberMemory();
    }
    countFrames(state);
}

// On a shared machine the fastest repetition is the one least disturbed by other work.
double fastest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

BENCHMARK(BM_ProcessBlock)->Arg(64)->Arg(512)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Floor)->Arg(64)->Arg(512)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Power)->Arg(64)->Arg(512)->ComputeStatistics("min", fastest);

// The usual console table, then nanoseconds per frame and the ratios per block size. With
// repetitions the fastest repetition of each benchmark is used.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const auto& run : reports)
        {
            if (run.error_occurred)
                continue;
            const bool isMin = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (run.run_type == Run::RT_Aggregate && !isMin)
                continue;
            const auto counter = run.counters.find("time_per_frame");
            if (counter == run.counters.end())
                continue;
            auto& slot =
                nsPerFrame[std::atoi(run.run_name.args.c_str())][run.run_name.function_name];
            if (isMin || !slot.second)
                slot = {counter->second.value * 1e9, isMin};
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nns per stereo frame at 48 kHz, default parameters\n");
        std::printf("%-6s %14s %10s %10s %20s %20s\n", "block", "processBlock", "floor", "power",
                    "processBlock/floor", "processBlock/power");
        for (const auto& [block, byName] : nsPerFrame)
        {
            const double engine = valueOf(byName, "BM_ProcessBlock");
            const double floor = valueOf(byName, "BM_Floor");
            const double power = valueOf(byName, "BM_Power");
            std::printf("%-6d %14.3f %10.3f %10.3f %20.2f %20.2f\n", block, engine, floor, power,
                        engine / floor, engine / power);
        }
    }

private:
    using ByName = std::map<std::string, std::pair<double, bool>>;

    static double valueOf(const ByName& byName, const std::string& name)
    {
        const auto it = byName.find(name);
        return it == byName.end() ? std::nan("") : it->second.first;
    }

    std::map<int, ByName> nsPerFrame;
};

} // namespace

int main(int argc, char** argv)
{
    // The parameter tree starts a timer, which needs the framework's message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
