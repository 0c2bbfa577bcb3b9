// The control panel's widgets follow their parameters: at opening and when the host changes
// them later. Opening the window fires the widgets' callbacks but shows no message.

#include "GuiTestSupport.h"
#include "ParameterAccess.h"
#include "ParameterIds.h"
#include "PluginEditor.h"
#include "Theme.h"

TIDEMARK_GUI_TEST_ENVIRONMENT();

namespace
{
// Each test gets a fresh fixture, so the editor it opens reads its settings inside its own
// temporary HOME and sees parameters set only by that test.
class EditorBindings : public ::testing::Test
{
protected:
    // Theme::gActive is a global that an opened editor changes, so it is reset before each test to
    // keep one test's theme from leaking into the next.
    void SetUp() override { Theme::gActive = &Theme::kDark; }

    void openEditor() { editor = std::make_unique<TidemarkAudioProcessorEditor>(processor); }
    void set(const char* id, float value) { setParameter(processor, id, value); }
    ControlsPanel& controls() { return editor->controls; }

    // A message counts as shown if any of three traces exists: a nonzero feedback tick count,
    // pending feedback text, or text on the strip's label.
    void expectNoMessage()
    {
        EXPECT_EQ(editor->feedbackTicks, 0);
        EXPECT_TRUE(editor->feedbackText.isEmpty()) << editor->feedbackText;
        EXPECT_TRUE(editor->messageStrip.label.getText().isEmpty())
            << editor->messageStrip.label.getText();
    }

    // Members are built in declaration order and destroyed in reverse, so the temporary HOME
    // exists before the processor and editor and outlives both.
    gui_test::ScopedTempHome home;
    TidemarkAudioProcessor processor;
    // Declared after the processor, so the editor, which is built from the processor, is always
    // destroyed before it.
    std::unique_ptr<TidemarkAudioProcessorEditor> editor;
};
} // namespace

TEST_F(EditorBindings, PowerButtonOpensWithTheStoredSwitch)
{
    // The parameter is set before the editor opens, so this checks the state the widget takes when
    // it is built; resetting the editor lets the next pass open a fresh one.
    for (const bool on : {false, true})
    {
        set(ParamId::kOn, on ? 1.0f : 0.0f);
        openEditor();
        EXPECT_EQ(controls().powerButton.getToggleState(), on);
        EXPECT_EQ(controls().powerButton.getButtonText(), on ? "On" : "Off");
        EXPECT_TRUE(controls().powerButton.getClickingTogglesState());
        editor.reset();
    }
}

TEST_F(EditorBindings, RateBoxOpensOnTheStoredChoice)
{
    for (int index = 0; index < static_cast<int>(kRateChoices.size()); ++index)
    {
        const auto* text = kRateChoices[static_cast<size_t>(index)];
        set(ParamId::kRate, static_cast<float>(index));
        openEditor();
        // Combo box IDs run one above the choice index, since JUCE reserves ID 0 for no selection:
        // index 3 gives ID 4, shown as "1/8".
        EXPECT_EQ(controls().rateBox.getSelectedId(), index + 1) << text;
        EXPECT_EQ(controls().rateBox.getText(), text);
        EXPECT_EQ(controls().rateBox.getNumItems(), 5);
        EXPECT_EQ(controls().rateBox.getItemText(index), text);
        editor.reset();
    }
}

TEST_F(EditorBindings, DialsOpenOnTheStoredValuesWithTheParameterRanges)
{
    set(ParamId::kDepth, 0.35f);
    set(ParamId::kAttack, 12.5f);
    set(ParamId::kRelease, 70.0f);
    set(ParamId::kShape, -0.75f);
    openEditor();

    // A reference to each dial plus its expected value and range, so one loop can check all four
    // dials.
    struct DialCase
    {
        juce::Slider& dial;
        double value, minimum, maximum;
    };
    const DialCase dials[] = {
        {controls().depthDial, 0.35, 0.0, 1.0},
        {controls().attackDial, 12.5, 0.5, 20.0},
        {controls().releaseDial, 70.0, 5.0, 95.0},
        {controls().shapeDial, -0.75, -1.0, 1.0},
    };
    for (const auto& d : dials)
    {
        EXPECT_NEAR(d.dial.getValue(), d.value, 1e-6);
        EXPECT_EQ(d.dial.getMinimum(), d.minimum);
        EXPECT_EQ(d.dial.getMaximum(), d.maximum);
        EXPECT_EQ(d.dial.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(d.dial.getTextBoxPosition(), juce::Slider::NoTextBox);
    }
}

// A host (automation, its own controls) sets a parameter on the message thread: the bound
// widget moves at once.
TEST_F(EditorBindings, ParameterChangesFromOutsideMoveTheirWidgets)
{
    openEditor();

    set(ParamId::kOn, 0.0f);
    EXPECT_FALSE(controls().powerButton.getToggleState());
    EXPECT_EQ(controls().powerButton.getButtonText(), "Off");
    set(ParamId::kOn, 1.0f);
    EXPECT_TRUE(controls().powerButton.getToggleState());
    EXPECT_EQ(controls().powerButton.getButtonText(), "On");

    set(ParamId::kRate, 3.0f);
    EXPECT_EQ(controls().rateBox.getSelectedId(), 4);
    EXPECT_EQ(controls().rateBox.getText(), "1/8");

    // Parameter ids are paired with their dials by position, and values[i] belongs to dials[i].
    const std::pair<const char*, juce::Slider*> dials[] = {
        {ParamId::kDepth, &controls().depthDial},
        {ParamId::kAttack, &controls().attackDial},
        {ParamId::kRelease, &controls().releaseDial},
        {ParamId::kShape, &controls().shapeDial},
    };
    const float values[] = {0.25f, 7.5f, 30.0f, 0.5f};
    for (size_t i = 0; i < std::size(dials); ++i)
    {
        set(dials[i].first, values[i]);
        EXPECT_NEAR(dials[i].second->getValue(), values[i], 1e-5) << dials[i].first;
    }
}

TEST_F(EditorBindings, OpeningShowsNoMessage)
{
    // Stored values that make every widget's first update change its state (and so run its
    // callback), and the defaults.
    const std::function<void()> storedStates[] = {
        [] {},
        [this]
        {
            set(ParamId::kOn, 1.0f);
            set(ParamId::kRate, 4.0f);
            set(ParamId::kDepth, 0.3f);
            set(ParamId::kAttack, 15.0f);
            set(ParamId::kRelease, 80.0f);
            set(ParamId::kShape, 0.9f);
        },
        [this] { set(ParamId::kOn, 0.0f); },
    };
    // The processor persists across passes, so the stored states accumulate: the third pass turns
    // power off while rate, depth, attack, release and shape keep the second pass's values.
    for (const auto& store : storedStates)
    {
        store();
        openEditor();
        expectNoMessage();
        // The check is repeated after pumping messages, because a binding may post its update
        // asynchronously rather than run it while the editor is being built.
        gui_test::pumpMessages(150); // whatever the bindings posted runs now
        expectNoMessage();
        editor.reset();
    }
}
