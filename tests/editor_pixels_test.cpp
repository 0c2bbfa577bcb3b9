// What the window draws, in both themes, probed at the points its geometry fixes: panel frames,
// the gain curve, level bars, playhead, grid, dials, buttons and the rate box.

#include "GuiTestSupport.h"
#include "ParameterAccess.h"
#include "ParameterIds.h"
#include "PluginEditor.h"
#include "Theme.h"

#include <cmath>

TIDEMARK_GUI_TEST_ENVIRONMENT();

namespace
{
// The view's plot inside its frame, in the editor's placement (380 x 380).
constexpr float kPlotX = 12.0f;
constexpr float kPlotY = 12.0f;
constexpr float kPlotSize = 356.0f;
constexpr float kPlotBottom = kPlotY + kPlotSize;
constexpr float kBarWidth = kPlotSize / 96.0f;

class EditorPixels : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        Theme::gActive = &Theme::kDark;
        ASSERT_TRUE(gui_test::writeSetting(home.settingsFile(), "theme", dark() ? 1 : 0));
        editor = std::make_unique<TidemarkAudioProcessorEditor>(processor);
        editor->setSize(662, 458); // scale 1: canvas units are image pixels
        ASSERT_EQ(Theme::gActive, &palette());
    }

    bool dark() const { return GetParam(); }
    const ThemePalette& palette() const { return dark() ? Theme::kDark : Theme::kLight; }

    void set(const char* id, float value) { setParameter(processor, id, value); }

    // Depth 0 keeps the curve on the plot's top edge, out of the way of bars and playhead.
    void flattenCurve() { set(ParamId::kDepth, 0.0f); }

    void setLevels(int slice, float input, float output)
    {
        processor.inputPeaks[static_cast<size_t>(slice)].store(input);
        processor.outputPeaks[static_cast<size_t>(slice)].store(output);
    }

    juce::Image renderView() { return gui_test::renderComponent(editor->pumpView); }
    juce::Image renderEditor() { return gui_test::renderComponent(*editor); }

    gui_test::ScopedTempHome home;
    TidemarkAudioProcessor processor;
    std::unique_ptr<TidemarkAudioProcessorEditor> editor;
};

std::string themeName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Dark" : "Light";
}

// Probes a panel frame: outline on each edge's middle, fill just inside, background outside.
void expectPanelFrame(const juce::Image& image, juce::Rectangle<int> b, const ThemePalette& p)
{
    const int midX = b.getCentreX();
    const int midY = b.getCentreY();
    EXPECT_TRUE(gui_test::pixelIs(image, b.getX(), midY, p.panelOutline));
    EXPECT_TRUE(gui_test::pixelIs(image, b.getRight() - 1, midY, p.panelOutline));
    EXPECT_TRUE(gui_test::pixelIs(image, midX, b.getY(), p.panelOutline));
    EXPECT_TRUE(gui_test::pixelIs(image, midX, b.getBottom() - 1, p.panelOutline));
    EXPECT_TRUE(gui_test::pixelIs(image, b.getX() + 4, midY, p.panel));
    EXPECT_TRUE(gui_test::pixelIs(image, b.getRight() - 5, midY, p.panel));
    EXPECT_TRUE(gui_test::pixelIs(image, b.getX() - 1, midY, p.background));
    EXPECT_TRUE(gui_test::pixelIs(image, b.getRight(), midY, p.background));
    // The corner is rounded: the very corner pixel shows the background.
    EXPECT_TRUE(gui_test::pixelIs(image, b.getX(), b.getY(), p.background, 40));
}

int pixelColumn(float x)
{
    return static_cast<int>(std::floor(x));
}

int barCentreColumn(int slice)
{
    return pixelColumn(kPlotX + (static_cast<float>(slice) + 0.5f) * kBarWidth);
}
} // namespace

INSTANTIATE_TEST_SUITE_P(BothThemes, EditorPixels, ::testing::Bool(), themeName);

TEST_P(EditorPixels, BackgroundAndPanelFrames)
{
    const auto image = renderEditor();
    EXPECT_TRUE(gui_test::pixelIs(image, 8, 8, palette().background));
    EXPECT_TRUE(gui_test::pixelIs(image, 400, 200, palette().background)); // gap between panels
    EXPECT_TRUE(gui_test::pixelIs(image, 654, 300, palette().background)); // right margin

    expectPanelFrame(image, {16, 16, 380, 380}, palette());  // gain-curve view
    expectPanelFrame(image, {406, 16, 240, 380}, palette()); // control panel
    expectPanelFrame(image, {16, 406, 630, 36}, palette());  // message strip
}

// A window wider than the ratio: the scaled canvas sits centred, background on both sides.
TEST_P(EditorPixels, WideWindowShowsTheCanvasCentred)
{
    editor->setSize(1000, 458);
    const auto image = renderEditor();
    EXPECT_TRUE(gui_test::pixelIs(image, 100, 200, palette().background));
    EXPECT_TRUE(gui_test::pixelIs(image, 169 + 15, 200, palette().background));
    EXPECT_TRUE(gui_test::pixelIs(image, 169 + 16, 200, palette().panelOutline));
    EXPECT_TRUE(gui_test::pixelIs(image, 169 + 645, 200, palette().panelOutline));
    EXPECT_TRUE(gui_test::pixelIs(image, 169 + 646, 200, palette().background));
    EXPECT_TRUE(gui_test::pixelIs(image, 950, 200, palette().background));
}

TEST_P(EditorPixels, CurveFollowsThePumpCurveInAccent)
{
    struct CurveCase
    {
        float depth, attack, release, shape;
    };
    const CurveCase cases[] = {
        {0.8f, 2.0f, 45.0f, -0.4f}, // the defaults
        {0.5f, 20.0f, 50.0f, 0.0f}, // straight comeback
        {1.0f, 10.0f, 60.0f, 0.7f},
        {0.0f, 2.0f, 45.0f, 0.0f}, // flat along the top edge
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.depth) + " " + juce::String(c.attack) + " " +
                     juce::String(c.release) + " " + juce::String(c.shape));
        set(ParamId::kDepth, c.depth);
        set(ParamId::kAttack, c.attack);
        set(ParamId::kRelease, c.release);
        set(ParamId::kShape, c.shape);
        const auto image = renderView();
        const auto constants = makeCurveConstants(c.attack, c.release, c.shape);

        for (int j = 0; j <= 256; j += 16)
        {
            const float t = static_cast<float>(j) / 256.0f;
            const float gain = pumpCurve(t, c.depth, constants);
            const int x = pixelColumn(kPlotX + t * kPlotSize);
            const int y = pixelColumn(kPlotY + (1.0f - gain) * kPlotSize);
            EXPECT_TRUE(gui_test::pixelNear(image, x, y, palette().accent)) << "t = " << t;
        }
        // Well below the hold segment there is no curve.
        const float holdT = 0.96f;
        ASSERT_EQ(pumpCurve(holdT, c.depth, constants), 1.0f);
        const int holdX = pixelColumn(kPlotX + holdT * kPlotSize);
        EXPECT_TRUE(gui_test::pixelNear(image, holdX, 13, palette().accent));
        EXPECT_FALSE(gui_test::pixelNear(image, holdX, 30, palette().accent, 2));
    }
}

TEST_P(EditorPixels, LevelBarsStandOnASquareRootScale)
{
    flattenCurve();
    struct BarCase
    {
        int slice;
        float input, output;
    };
    // Slices clear of the grid lines (slices 24, 48 and 72).
    const BarCase cases[] = {
        {3, 1.0f, 0.25f},     // reduction from the top down to half height, output below
        {8, 0.25f, 0.25f},    // gain 1: output only, half height
        {13, 0.04f, 0.01f},   // 0.2 and 0.1 of the plot height
        {18, 2.0f, 0.0f},     // input clamped to full height, nothing left after the gain
        {30, 0.0011f, 0.0f},  // just above the threshold: a short reduction bar
        {35, 0.001f, 0.001f}, // at the threshold: nothing
        {40, 0.0005f, 0.0f},  // below it: nothing
        {55, -1.0f, 0.5f},    // a negative input counts as 0: nothing, whatever the output
    };
    for (const auto& c : cases)
        setLevels(c.slice, c.input, c.output);

    const auto image = renderView();
    const auto& p = palette();
    const auto reduction = p.panel.overlaidWith(p.level.darker(0.6f));
    const auto output = p.panel.overlaidWith(p.level.withAlpha(0.75f));

    for (const auto& c : cases)
    {
        SCOPED_TRACE("slice " + juce::String(c.slice));
        const int x = barCentreColumn(c.slice);
        const float in = juce::jlimit(0.0f, 1.0f, c.input);
        const float out = juce::jlimit(0.0f, 1.0f, c.output);
        const float inTop = kPlotBottom - std::sqrt(in) * kPlotSize;
        const float outTop = kPlotBottom - std::sqrt(out) * kPlotSize;

        if (in <= 0.001f)
        {
            for (int y = 14; y < 368; y += 2)
                ASSERT_TRUE(gui_test::pixelIs(image, x, y, p.panel)) << "no bar at all";
            continue;
        }
        if (outTop > inTop + 2.0f)
        {
            EXPECT_TRUE(gui_test::pixelIs(image, x, pixelColumn((inTop + outTop) / 2), reduction));
        }
        if (out > 0.0f)
        {
            EXPECT_TRUE(
                gui_test::pixelIs(image, x, pixelColumn((outTop + kPlotBottom) / 2), output));
        }
        else
        {
            EXPECT_TRUE(gui_test::pixelIs(image, x, 366, reduction)) << "reduction to the bottom";
        }
        if (inTop > 16.0f)
        {
            EXPECT_TRUE(gui_test::pixelIs(image, x, pixelColumn(inTop) - 2, p.panel)) << "above";
        }
        EXPECT_TRUE(gui_test::pixelIs(image, x, 369, p.panel)) << "below the plot";
    }

    // Full-height input, half-height output: the parts meet at 190.
    const int x = barCentreColumn(3);
    EXPECT_TRUE(gui_test::pixelIs(image, x, 188, reduction));
    EXPECT_TRUE(gui_test::pixelIs(image, x, 191, output));
    EXPECT_TRUE(gui_test::pixelIs(image, x, 13, reduction));
}

TEST_P(EditorPixels, GridLinesAtQuarters)
{
    flattenCurve();
    const auto image = renderView();
    const auto grid = palette().panel.overlaidWith(palette().controlOutline.withAlpha(0.3f));
    for (const int x : {101, 190, 279})
    {
        for (const int y : {20, 190, 360})
            EXPECT_TRUE(gui_test::pixelIs(image, x, y, grid)) << x << ", " << y;
        EXPECT_TRUE(gui_test::pixelIs(image, x - 1, 190, palette().panel));
        EXPECT_TRUE(gui_test::pixelIs(image, x + 1, 190, palette().panel));
        EXPECT_TRUE(gui_test::pixelIs(image, x, 370, palette().panel)) << "ends at the plot";
    }
    EXPECT_TRUE(gui_test::pixelIs(image, 145, 190, palette().panel)) << "no horizontal lines";
}

TEST_P(EditorPixels, PlayheadOnlyWhileThePlayFlagIsSet)
{
    flattenCurve();
    struct PlayheadCase
    {
        float phase, gain;
        int barX;     // a pixel column the 1.5-wide bar covers fully (or mostly, at an edge)
        bool barFull; // false where the bar is clamped onto the plot's edge
        int dotX, dotY;
    };
    const PlayheadCase cases[] = {
        {0.6f, 0.5f, 225, true, 225, 190},     // X = 12 + 0.6 * 356 = 225.6, Y = 190
        {0.299157f, 1.0f, 118, true, 118, 14}, // X = 118.5; dot on the top edge
        {1.5f, -1.0f, 367, false, 366, 366},   // clamped onto the right and bottom edges
        {-0.5f, 2.0f, 12, false, 13, 14},      // clamped onto the left and top edges
    };
    const auto& p = palette();
    const auto bar = p.panel.overlaidWith(p.playhead.withAlpha(0.55f));

    for (const auto& c : cases)
    {
        SCOPED_TRACE("phase " + juce::String(c.phase) + ", gain " + juce::String(c.gain));
        processor.displayPhase.store(c.phase);
        processor.displayGain.store(c.gain);

        processor.displayPlaying.store(false);
        auto image = renderView();
        EXPECT_TRUE(gui_test::pixelIs(image, c.barX, 100, p.panel));
        EXPECT_TRUE(gui_test::pixelIs(image, c.barX, 300, p.panel));
        EXPECT_FALSE(gui_test::pixelNear(image, c.dotX, c.dotY, p.playhead, 2, 8));

        processor.displayPlaying.store(true);
        image = renderView();
        for (const int y : {100, 300})
        {
            if (c.barFull)
            {
                EXPECT_TRUE(gui_test::pixelIs(image, c.barX, y, bar, 4));
            }
            else
            {
                EXPECT_TRUE(gui_test::pixelCloserTo(image, c.barX, y, bar, p.panel));
            }
        }
        EXPECT_TRUE(gui_test::pixelIs(image, c.dotX, c.dotY, p.playhead, 4));
        const int beside = c.barX < 190 ? c.barX + 12 : c.barX - 12;
        EXPECT_TRUE(gui_test::pixelIs(image, beside, 300, p.panel)) << "one bar only";
    }
}

TEST_P(EditorPixels, DialPointerDotAtItsAngle)
{
    // The depth dial's 78 x 78 box on the canvas, and where its dot (radius 7.7) lies for three
    // values: 24.5 from the dial's centre (39, 39), whose body has radius 35.
    const juce::Point<float> dialOrigin{406.0f + 28.0f, 16.0f + 70.0f};
    const juce::Point<float> dialCentre{39.0f, 39.0f};
    const std::pair<float, juce::Point<float>> dots[] = {
        {0.0f, {24.60f, 58.82f}},
        {0.5f, {39.0f, 14.5f}},
        {1.0f, {53.40f, 58.82f}},
    };
    const auto& p = palette();
    for (const auto& [value, dot] : dots)
    {
        SCOPED_TRACE("depth " + juce::String(value));
        set(ParamId::kDepth, value);
        ASSERT_DOUBLE_EQ(editor->controls.depthDial.getValue(), value);
        const auto image = renderEditor();
        const auto probe = [&](juce::Point<float> local, juce::Colour expected, int tolerance)
        {
            const auto at = (local + dialOrigin).toInt();
            return gui_test::pixelIs(image, at.x, at.y, expected, tolerance);
        };

        // Inside the dot's edge all round, and outside it just beyond, along the radius and
        // across it: the dot has the right centre and size.
        const auto radial = (dot - dialCentre) / dot.getDistanceFrom(dialCentre);
        const juce::Point<float> across{-radial.y, radial.x};
        for (const auto& direction : {radial, -radial, across, -across})
        {
            EXPECT_TRUE(probe(dot + direction * 6.5f, p.accent, 4));
            EXPECT_TRUE(probe(dot + direction * 9.0f, p.control, 8));
        }
        for (const auto& [otherValue, otherDot] : dots)
            EXPECT_TRUE(probe(otherDot, otherValue == value ? p.accent : p.control, 4))
                << otherValue;

        EXPECT_TRUE(probe(dialCentre, p.control, 0));
        const auto rim = (juce::Point<float>{4.0f, 39.0f} + dialOrigin).toInt();
        EXPECT_TRUE(gui_test::pixelCloserTo(image, rim.x, rim.y, p.controlOutline, p.control));
        EXPECT_TRUE(probe({1.0f, 39.0f}, p.panel, 0)) << "nothing outside the rim";
    }
}

TEST_P(EditorPixels, ButtonsAndRateBoxAreFlatWithAnOutline)
{
    const auto image = renderEditor();
    const auto& p = palette();
    const juce::Point<int> panel{406, 16};

    // Power and theme buttons: fill `control`, outline `controlOutline`, whatever the toggle.
    for (const auto& b :
         {juce::Rectangle<int>(14, 14, 70, 24), juce::Rectangle<int>(156, 342, 70, 24)})
    {
        const auto r = b + panel;
        SCOPED_TRACE(r.toString());
        EXPECT_TRUE(gui_test::pixelIs(image, r.getX() + 4, r.getCentreY(), p.control));
        EXPECT_TRUE(gui_test::pixelIs(image, r.getX(), r.getCentreY(), p.controlOutline, 6));
        EXPECT_TRUE(
            gui_test::pixelIs(image, r.getRight() - 1, r.getCentreY(), p.controlOutline, 6));
        EXPECT_TRUE(gui_test::pixelIs(image, r.getCentreX(), r.getY(), p.controlOutline, 6));
    }

    const auto box = juce::Rectangle<int>(146, 14, 80, 24) + panel;
    EXPECT_TRUE(gui_test::pixelIs(image, box.getX(), box.getCentreY(), p.controlOutline, 6));
    EXPECT_TRUE(
        gui_test::pixelIs(image, box.getRight() - 1, box.getCentreY(), p.controlOutline, 6));
    EXPECT_TRUE(
        gui_test::pixelIs(image, box.getCentreX(), box.getBottom() - 1, p.controlOutline, 6));
    // The right part of the box, where a stock box draws its arrow, is plain fill.
    for (int y = box.getY() + 3; y < box.getBottom() - 3; ++y)
        for (int x = box.getRight() - 30; x < box.getRight() - 3; ++x)
            ASSERT_TRUE(gui_test::pixelIs(image, x, y, p.control, 2)) << "no arrow";
}
