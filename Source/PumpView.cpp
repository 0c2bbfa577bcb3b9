/*
 * Draws a live picture of one pump cycle: a 30 Hz timer only calls repaint, and paint rebuilds
 * everything from the processor's atomics and parameter values. Layers go back to front: the
 * quarter grid, per-slice input and output level bars, the gain curve computed by the same
 * pumpCurve the audio uses, and, while displayPlaying is set, the playhead. The plot is the bounds
 * inset by 12 on each side, with gain 1 at the top and 0 at the bottom.
 */
#include "PumpView.h"

#include "ParameterIds.h"
#include "Theme.h"

namespace
{
// The plot inside the frame, in the view's units.
struct Plot
{
    float x;
    float y;
    float width;
    float height;
    float bottom() const { return y + height; }
};

// Clamps to 0..1; a NaN counts as 0 so that nothing is drawn for it.
float clamp01(float v)
{
    // NaN fails the first comparison and falls to 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

float loadRelaxed(const std::atomic<float>& value)
{
    return value.load(std::memory_order_relaxed);
}

void drawGrid(juce::Graphics& g, const Plot& plot, const ThemePalette& palette)
{
    g.setColour(palette.controlOutline.withAlpha(0.3f));
    for (int i = 1; i <= 3; ++i)
    {
        // Three lines at quarter widths split the cycle into four equal parts.
        const auto x = static_cast<int>(plot.x + (static_cast<float>(i) * plot.width) * 0.25f);
        g.drawVerticalLine(x, plot.y, plot.bottom());
    }
}

void drawLevels(juce::Graphics& g, const Plot& plot, const ThemePalette& palette,
                const TidemarkAudioProcessor& processor)
{
    const float barWidth = plot.width / static_cast<float>(kNumBins);
    const auto outputColour = palette.level.withAlpha(0.75f);
    const auto reductionColour = palette.level.darker(0.6f);

    for (size_t i = 0; i < static_cast<size_t>(kNumBins); ++i)
    {
        const float in = clamp01(loadRelaxed(processor.inputPeaks[i]));
        // Slices with no measurable input are skipped and stay empty.
        if (in <= 0.001f)
            continue;
        const float out = clamp01(loadRelaxed(processor.outputPeaks[i]));

        // The square root lifts quiet levels: a peak of 0.25 fills half the height.
        const float inHeight = std::sqrt(in) * plot.height;
        const float outHeight = std::sqrt(out) * plot.height;
        const float left = plot.x + static_cast<float>(i) * barWidth;

        // The part of the input bar above the output bar is the gain reduction, drawn darker.
        if (inHeight > outHeight)
        {
            g.setColour(reductionColour);
            g.fillRect(juce::Rectangle<float>(left, plot.bottom() - inHeight, barWidth,
                                              inHeight - outHeight));
        }
        if (outHeight > 0.0f)
        {
            g.setColour(outputColour);
            g.fillRect(
                juce::Rectangle<float>(left, plot.bottom() - outHeight, barWidth, outHeight));
        }
    }
}

void drawCurve(juce::Graphics& g, const Plot& plot, const ThemePalette& palette, float depth,
               const CurveConstants& curve)
{
    // The curve samples pumpCurve at t = j/256 for 257 points, both ends included; y is inverted
    // so that full gain sits at the top.
    constexpr int segments = 256;
    juce::Path path;
    for (int j = 0; j <= segments; ++j)
    {
        const float t = static_cast<float>(j) / static_cast<float>(segments);
        const float gain = pumpCurve(t, depth, curve);
        const float x = plot.x + t * plot.width;
        const float y = plot.y + (1.0f - gain) * plot.height;
        if (j == 0)
            path.startNewSubPath(x, y);
        else
            path.lineTo(x, y);
    }
    g.setColour(palette.accent);
    g.strokePath(path, juce::PathStrokeType(2.0f));
}

void drawPlayhead(juce::Graphics& g, const Plot& plot, const ThemePalette& palette,
                  const TidemarkAudioProcessor& processor)
{
    if (!processor.displayPlaying.load(std::memory_order_relaxed))
        return;

    const float x = plot.x + clamp01(loadRelaxed(processor.displayPhase)) * plot.width;
    g.setColour(palette.playhead.withAlpha(0.55f));
    g.fillRect(juce::Rectangle<float>(x - 0.75f, plot.y, 1.5f, plot.height));

    // The dot shows the smoothed gain that was actually applied, which trails the curve's target
    // while the smoother catches up.
    const float y = plot.y + (1.0f - clamp01(loadRelaxed(processor.displayGain))) * plot.height;
    g.setColour(palette.playhead);
    g.fillEllipse(x - 4.0f, y - 4.0f, 8.0f, 8.0f);
}
} // namespace

PumpView::PumpView(TidemarkAudioProcessor& processor) : processorRef(processor)
{
    // Clicks are not intercepted by this view or its children.
    setInterceptsMouseClicks(false, false);
    startTimerHz(30);
}

PumpView::~PumpView()
{
    stopTimer();
}

void PumpView::timerCallback()
{
    repaint();
}

void PumpView::paint(juce::Graphics& g)
{
    const auto& palette = *Theme::gActive;
    const auto bounds = getLocalBounds().toFloat();
    drawPanelFrame(g, bounds, palette);

    // The max keeps the plot's size non-negative when the component is smaller than 24 in either
    // direction.
    const Plot plot{bounds.getX() + 12.0f, bounds.getY() + 12.0f,
                    std::max(0.0f, bounds.getWidth() - 24.0f),
                    std::max(0.0f, bounds.getHeight() - 24.0f)};

    auto& apvts = processorRef.apvts;
    // The parameters are looked up by ID on every paint, with the default sequentially consistent
    // load.
    const float depth = apvts.getRawParameterValue(ParamId::kDepth)->load();
    const float attack = apvts.getRawParameterValue(ParamId::kAttack)->load();
    const float release = apvts.getRawParameterValue(ParamId::kRelease)->load();
    const float shape = apvts.getRawParameterValue(ParamId::kShape)->load();

    drawGrid(g, plot, palette);
    drawLevels(g, plot, palette, processorRef);
    drawCurve(g, plot, palette, depth, makeCurveConstants(attack, release, shape));
    drawPlayhead(g, plot, palette, processorRef);
}
