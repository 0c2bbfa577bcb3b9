#pragma once

#include "PluginProcessor.h"
#include "PumpView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class TidemarkAudioProcessorEditor;

//==============================================================================
// The window's drawing style: flat rounded buttons and rate box, one plain font everywhere, a rate
// list that opens inside the plug-in window, and plain dials coloured from the active palette.
class PumpLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    ~PumpLookAndFeel() override = default;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& background,
                              bool highlighted, bool down) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    juce::Font getPopupMenuFont() override;
    juce::Component* getParentComponentForMenuOptions(const juce::PopupMenu::Options&) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool buttonDown, int buttonX,
                      int buttonY, int buttonWidth, int buttonHeight, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont(juce::Label&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float position,
                          float startAngle, float endAngle, juce::Slider&) override;
};

//==============================================================================
// The one-line strip along the bottom that names the last change and its help text.
class MessageStrip final : public juce::Component
{
public:
    MessageStrip();
    ~MessageStrip() override = default;

    void setText(const juce::String& text);
    void setTextColour(juce::Colour colour);

    void paint(juce::Graphics&) override;
    void resized() override;

    juce::Label label;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MessageStrip)
};

//==============================================================================
// The right-hand column: on/off switch, rate menu, four dials, theme and manual buttons.
class ControlsPanel final : public juce::Component
{
public:
    using Formatter = std::function<juce::String(double)>;

    ControlsPanel(TidemarkAudioProcessor& processor, TidemarkAudioProcessorEditor& editor);
    ~ControlsPanel() override = default;

    void paint(juce::Graphics&) override;
    void resized() override;

    TidemarkAudioProcessor& processorRef;
    TidemarkAudioProcessorEditor& editorRef;

    juce::TextButton powerButton;
    juce::Label rateLabel;
    juce::ComboBox rateBox;
    juce::Slider depthDial;
    juce::Slider attackDial;
    juce::Slider releaseDial;
    juce::Slider shapeDial;
    juce::Label depthLabel;
    juce::Label attackLabel;
    juce::Label releaseLabel;
    juce::Label shapeLabel;
    juce::TextButton themeButton;
    juce::TextButton manualButton;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> powerAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> rateAttachment;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>>
        dialAttachments;

private:
    void setupDial(juce::Slider& dial, juce::Label& caption, const juce::String& captionText,
                   const juce::String& paramId, Formatter formatter);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ControlsPanel)
};

//==============================================================================
// The plug-in window: a fixed 662 x 458 canvas scaled uniformly to whatever size the host gives.
class TidemarkAudioProcessorEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit TidemarkAudioProcessorEditor(TidemarkAudioProcessor&);
    ~TidemarkAudioProcessorEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    // Shows a message with its key's help text in the strip for 60 ticks (about two seconds).
    void showFeedback(const juce::String& text, juce::StringRef helpKey);
    // The same, but only while the pointer presses or rests on the source component.
    void showFeedback(juce::Component& source, const juce::String& text, juce::StringRef helpKey);

    void applyTheme();
    void setTheme(int theme);

    // The stored "theme" value (1 = dark) read by the same rule wherever the editor needs it.
    bool storedThemeIsDark();

    static constexpr int kCanvasWidth = 662;
    static constexpr int kCanvasHeight = 458;
    static constexpr int kFeedbackTicks = 60;

    TidemarkAudioProcessor& processorRef;
    PumpLookAndFeel lookAndFeel;
    juce::ApplicationProperties appProperties;
    MessageStrip messageStrip;
    juce::String feedbackText;
    int feedbackTicks = 0;
    bool ready = false;
    PumpView pumpView;
    ControlsPanel controls;
    juce::Component content;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TidemarkAudioProcessorEditor)
};
