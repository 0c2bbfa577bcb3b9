// Cost of painting the plug-in window in software, as the 30 Hz repaint of the gain-curve view
// asks for it: the whole editor at the opening size and at the largest size, and the view alone
// at the opening size. Every bar, the curve and the playhead are drawn (the worst case). Beside
// each time the share of the 33 ms frame period is printed as "frame_%".
//
//   build/benchmarks/tidemark_paint_benchmark
#include "PluginEditor.h"
#include "Theme.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace
{
constexpr double kFramePeriodSeconds = 0.033; // startTimerHz (30)

// Every slice shows a bar with a reduction part, and the playhead is on: all that paint can draw.
void publishBusyDisplay(TidemarkAudioProcessor& processor)
{
    for (size_t i = 0; i < static_cast<size_t>(kNumBins); ++i)
    {
        const float level = 0.3f + 0.6f * static_cast<float>(i % 7) / 7.0f;
        processor.inputPeaks[i].store(level);
        processor.outputPeaks[i].store(level * 0.4f);
    }
    processor.displayPhase.store(0.37f);
    processor.displayGain.store(0.45f);
    processor.displayPlaying.store(true);
}

// Measures the loop's wall time and reports the mean time per paint as a percentage of the frame
// period.
class FrameShare
{
public:
    explicit FrameShare(benchmark::State& s) : state(s), start(std::chrono::steady_clock::now()) {}
    ~FrameShare()
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const auto iterations =
            static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["frame_%"] = 100.0 * elapsed.count() / iterations / kFramePeriodSeconds;
    }

private:
    benchmark::State& state;
    std::chrono::steady_clock::time_point start;
};

void paintInto(juce::Image& image, juce::Component& component, float scale)
{
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    component.paintEntireComponent(g, true);
}

void BM_EditorPaint(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    TidemarkAudioProcessor processor;
    publishBusyDisplay(processor);
    TidemarkAudioProcessorEditor editor(processor);
    editor.setSize(width, height);
    juce::Image image(juce::Image::ARGB, width, height, true);

    FrameShare share(state);
    for (auto _ : state)
    {
        paintInto(image, editor, 1.0f);
        benchmark::DoNotOptimize(image.getPixelAt(width / 2, height / 2));
    }
}

void BM_ViewPaint(benchmark::State& state)
{
    TidemarkAudioProcessor processor;
    publishBusyDisplay(processor);
    TidemarkAudioProcessorEditor editor(processor); // opens at 629 x 435
    auto& view = editor.pumpView;
    const float scale = editor.content.getTransform().mat00;
    const int side = juce::roundToInt(static_cast<float>(view.getWidth()) * scale);
    juce::Image image(juce::Image::ARGB, side, side, true);

    FrameShare share(state);
    for (auto _ : state)
    {
        paintInto(image, view, scale);
        benchmark::DoNotOptimize(image.getPixelAt(side / 2, side / 2));
    }
}

BENCHMARK(BM_EditorPaint)
    ->Args({629, 435})
    ->Args({1324, 916})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewPaint)->Unit(benchmark::kMillisecond);

// The editor reads the settings file when it opens: keep that in a private folder.
class ScopedEmptyHome
{
public:
    ScopedEmptyHome()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("tidemark-bench-home", "", false))
    {
        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedEmptyHome() { folder.deleteRecursively(); }

private:
    juce::File folder;
};
} // namespace

int main(int argc, char** argv)
{
    ScopedEmptyHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
