// The scaled canvas: where the panels and widgets stand, how the canvas is fitted to any window
// size, and the size rules the framework enforces when the window is resized.

#include "GuiTestSupport.h"
#include "PluginEditor.h"
#include "Theme.h"

#include <cmath>

TIDEMARK_GUI_TEST_ENVIRONMENT();

namespace
{
constexpr double kAspectRatio = 662.0 / 458.0;

class EditorLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Theme::gActive = &Theme::kDark;
        editor = std::make_unique<TidemarkAudioProcessorEditor>(processor);
    }

    gui_test::ScopedTempHome home;
    TidemarkAudioProcessor processor;
    std::unique_ptr<TidemarkAudioProcessorEditor> editor;
};

struct WindowCase
{
    int width;
    int height;
    float scale;
    float offsetX;
};

// Scale and horizontal offset of the canvas for window sizes at and around the limits, including
// a host that ignores the aspect ratio and a window collapsed to nothing.
const WindowCase kWindowCases[] = {
    {629, 435, 0.949781656f, 0.0f}, // opening size: the height decides
    {496, 344, 0.74924469f, 0.0f},  // minimum: the width decides
    {662, 458, 1.0f, 0.0f},
    {1324, 916, 2.0f, 0.0f}, // maximum
    {1000, 458, 1.0f, 169.0f},
    {1001, 458, 1.0f, 169.0f}, // odd spare width: the extra pixel goes to the right
    {663, 458, 1.0f, 0.0f},
    {662, 900, 1.0f, 0.0f}, // taller than the ratio: canvas at the top
    {0, 0, 0.00151057402f, 0.0f},
};

void expectPanelsAtCanvasBounds(const TidemarkAudioProcessorEditor& editor)
{
    EXPECT_EQ(editor.content.getBounds(), juce::Rectangle<int>(0, 0, 662, 458));
    EXPECT_EQ(editor.pumpView.getBounds(), juce::Rectangle<int>(16, 16, 380, 380));
    EXPECT_EQ(editor.controls.getBounds(), juce::Rectangle<int>(406, 16, 240, 380));
    EXPECT_EQ(editor.messageStrip.getBounds(), juce::Rectangle<int>(16, 406, 630, 36));
    EXPECT_EQ(editor.pumpView.getParentComponent(), &editor.content);
    EXPECT_EQ(editor.controls.getParentComponent(), &editor.content);
    EXPECT_EQ(editor.messageStrip.getParentComponent(), &editor.content);
}

void expectControlsAtCanvasBounds(const ControlsPanel& panel)
{
    struct Placement
    {
        const char* name;
        const juce::Component* widget;
        juce::Rectangle<int> bounds;
    };
    const Placement expected[] = {
        {"power", &panel.powerButton, {14, 14, 70, 24}},
        {"rate box", &panel.rateBox, {146, 14, 80, 24}},
        {"rate caption", &panel.rateLabel, {96, 14, 44, 24}},
        {"depth", &panel.depthDial, {28, 70, 78, 78}},
        {"depth caption", &panel.depthLabel, {14, 150, 106, 18}},
        {"attack", &panel.attackDial, {134, 70, 78, 78}},
        {"attack caption", &panel.attackLabel, {120, 150, 106, 18}},
        {"release", &panel.releaseDial, {28, 200, 78, 78}},
        {"release caption", &panel.releaseLabel, {14, 280, 106, 18}},
        {"shape", &panel.shapeDial, {134, 200, 78, 78}},
        {"shape caption", &panel.shapeLabel, {120, 280, 106, 18}},
        {"theme", &panel.themeButton, {156, 342, 70, 24}},
        {"manual", &panel.manualButton, {14, 342, 134, 24}},
    };
    for (const auto& p : expected)
    {
        EXPECT_EQ(p.widget->getBounds(), p.bounds) << p.name;
        EXPECT_EQ(p.widget->getParentComponent(), &panel) << p.name;
        EXPECT_TRUE(p.widget->isVisible()) << p.name;
    }
}
} // namespace

TEST_F(EditorLayout, OpensAtItsOpeningSizeWithTheSizeRules)
{
    EXPECT_EQ(editor->getWidth(), 629);
    EXPECT_EQ(editor->getHeight(), 435);
    EXPECT_TRUE(editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getFixedAspectRatio(), kAspectRatio);
    EXPECT_EQ(constrainer->getMinimumWidth(), 496);
    EXPECT_EQ(constrainer->getMinimumHeight(), 344);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1324);
    EXPECT_EQ(constrainer->getMaximumHeight(), 916);
}

TEST_F(EditorLayout, CanvasIsScaledAndCentredForEveryWindowSize)
{
    for (const auto& c : kWindowCases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        editor->setSize(c.width, c.height);

        const auto t = editor->content.getTransform();
        EXPECT_FLOAT_EQ(t.mat00, c.scale);
        EXPECT_FLOAT_EQ(t.mat11, c.scale);
        EXPECT_EQ(t.mat01, 0.0f);
        EXPECT_EQ(t.mat10, 0.0f);
        EXPECT_EQ(t.mat02, c.offsetX);
        EXPECT_EQ(t.mat12, 0.0f);
        EXPECT_TRUE(editor->getTransform().isIdentity());

        expectPanelsAtCanvasBounds(*editor);
        expectControlsAtCanvasBounds(editor->controls);
    }
}

TEST_F(EditorLayout, SpareWidthIsSharedWithTheOddPixelOnTheRight)
{
    for (const int width : {1000, 1001})
    {
        editor->setSize(width, 458);
        const auto area = editor->content.getBoundsInParent();
        const int left = area.getX();
        const int right = width - area.getRight();
        EXPECT_EQ(right - left, width % 2) << width;
    }
}

TEST_F(EditorLayout, ContentIsTheOnlyChildBesideTheCornerResizer)
{
    ASSERT_EQ(editor->getNumChildComponents(), 2);
    EXPECT_EQ(editor->getChildComponent(0), &editor->content);
    auto* resizer = dynamic_cast<juce::ResizableCornerComponent*>(editor->getChildComponent(1));
    ASSERT_NE(resizer, nullptr);
    EXPECT_TRUE(resizer->isVisible());
    EXPECT_EQ(resizer->getBounds(), juce::Rectangle<int>(629 - 18, 435 - 18, 18, 18));
}

// Sizes asked for through the constrainer (as the corner resizer and hosts that honour it do)
// come back inside the limits and on the aspect ratio.
TEST_F(EditorLayout, ConstrainedResizeKeepsRatioAndLimits)
{
    const juce::Rectangle<int> requests[] = {
        {0, 0, 2000, 2000}, {0, 0, 100, 100}, {0, 0, 800, 800},  {0, 0, 1324, 400},
        {0, 0, 700, 458},   {0, 0, 1, 1},     {0, 0, 1324, 916}, {0, 0, 496, 344},
    };
    for (const auto& request : requests)
    {
        SCOPED_TRACE(request.toString());
        editor->setBoundsConstrained(request);
        EXPECT_TRUE(gui_test::hasAllowedSize(*editor));
    }
}
