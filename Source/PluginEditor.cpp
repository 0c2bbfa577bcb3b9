/*
 * Draws and wires the plug-in window. PumpLookAndFeel styles the buttons, the rate box, its popup
 * and the dials from the palette that Theme::gActive points to. ControlsPanel binds its widgets to
 * the processor's parameters through attachments and reports each change to the editor's
 * showFeedback. The editor scales a fixed canvas to the window, keeps the theme in a per-user
 * settings file, and clears the message strip after kFeedbackTicks timer ticks. gActive must be
 * set before anything paints, and the ready flag keeps the strip empty until construction ends.
 */
#include "PluginEditor.h"

#include "HelpText.h"
#include "ParameterIds.h"
#include "Theme.h"

#ifndef TIDEMARK_MANUAL_URL
// Used only when the build does not define the manual's address itself.
#define TIDEMARK_MANUAL_URL "https://fernwickaudio.com/tidemark/manual"
#endif

namespace
{
juce::Font pumpFont()
{
#if JUCE_MAJOR_VERSION >= 8
    // JUCE 8 builds a font from FontOptions, while older versions take the size and style
    // directly; both branches give a 15-point plain font.
    return juce::Font(juce::FontOptions(15.0f, juce::Font::plain));
#else
    return juce::Font(15.0f, juce::Font::plain);
#endif
}

juce::String percentWhole(double fraction)
{
    // Reads the value as a fraction, so 0.374 shows as 37%.
    return juce::String(juce::roundToInt(fraction * 100.0)) + "%";
}

juce::String percentOneDecimal(double percent)
{
    // Reads the value as already in percent, so 12.34 shows as 12.3%.
    return juce::String(percent, 1) + "%";
}

juce::String twoDecimals(double value)
{
    return juce::String(value, 2);
}
} // namespace

//==============================================================================
void PumpLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                           const juce::Colour& background, bool highlighted,
                                           bool down)
{
    // The half-pixel inset keeps the 1-pixel outline inside the button's bounds.
    const auto bounds = button.getLocalBounds().toFloat().reduced(0.5f);

    // A disabled button is drawn at half alpha. A pressed button is pushed further from its colour
    // (0.2) than a hovered one (0.05).
    auto fill = background.withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f);
    if (down)
        fill = fill.contrasting(0.2f);
    else if (highlighted)
        fill = fill.contrasting(0.05f);

    constexpr float corner = 6.0f;
    g.setColour(fill);
    g.fillRoundedRectangle(bounds, corner);
    // Buttons borrow the rate box's outline colour, so both kinds of control share one border.
    g.setColour(button.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(bounds, corner, 1.0f);
}

juce::Font PumpLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return pumpFont();
}

void PumpLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId
                                                  : juce::TextButton::textColourOffId;
    g.setColour(button.findColour(colourId).withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));
    g.setFont(getTextButtonFont(button, button.getHeight()));

    // The vertical inset is 30% of the height, capped at 4. A 24-pixel button gets jmin(4, 7) = 4,
    // so the text area starts at y 5 and is 16 pixels tall.
    const int yIndent = juce::jmin(4, button.proportionOfHeight(0.3f));
    g.drawFittedText(button.getButtonText(), 3, yIndent + 1, button.getWidth() - 6,
                     button.getHeight() - 2 * yIndent, juce::Justification::centred, 1, 0.0f);
}

juce::Font PumpLookAndFeel::getPopupMenuFont()
{
    return pumpFont();
}

juce::Component*
PumpLookAndFeel::getParentComponentForMenuOptions(const juce::PopupMenu::Options& options)
{
    // Inside the plug-in's own window: a separate desktop window can land behind the host's.
    if (auto* target = options.getTargetComponent())
        return target->getTopLevelComponent();
    // Without a target component, the base class places the menu.
    return LookAndFeel_V2::getParentComponentForMenuOptions(options);
}

void PumpLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int,
                                   int, juce::ComboBox& box)
{
    constexpr float corner = 3.0f;
    const juce::Rectangle<float> bounds(0.0f, 0.0f, static_cast<float>(width),
                                        static_cast<float>(height));
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(bounds, corner);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    // Only the background and outline are drawn, with no arrow, so the box shows just its text
    // label.
    g.drawRoundedRectangle(bounds.reduced(0.5f), corner, 1.0f);
}

juce::Font PumpLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return pumpFont();
}

void PumpLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label sits one pixel inside the outline on every side.
    label.setBounds(1, 1, box.getWidth() - 2, box.getHeight() - 2);
    label.setFont(getComboBoxFont(box));
}

juce::PopupMenu::Options PumpLookAndFeel::getOptionsForComboBoxPopupMenu(juce::ComboBox& box,
                                                                         juce::Label& label)
{
    // The popup opens on the box with the current choice marked, at least as wide as the box, in
    // one column, with rows as tall as the box's label.
    return juce::PopupMenu::Options()
        .withTargetComponent(&box)
        .withInitiallySelectedItem(box.getSelectedId())
        .withMinimumWidth(box.getWidth())
        .withMaximumNumColumns(1)
        .withStandardItemHeight(label.getHeight());
}

juce::Font PumpLookAndFeel::getLabelFont(juce::Label&)
{
    return pumpFont();
}

void PumpLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                       float position, float startAngle, float endAngle,
                                       juce::Slider&)
{
    // Reads the global palette, so the theme must be chosen before the first paint.
    const auto& palette = *Theme::gActive;

    // Leaves a 4-pixel margin on each side and clamps at zero, so a tiny slider never gets a
    // negative radius.
    const float areaWidth = juce::jmax(0.0f, static_cast<float>(width) - 8.0f);
    const float areaHeight = juce::jmax(0.0f, static_cast<float>(height) - 8.0f);
    const float cx = static_cast<float>(x) + 4.0f + areaWidth * 0.5f;
    const float cy = static_cast<float>(y) + 4.0f + areaHeight * 0.5f;
    // A 78 x 78 dial gives a 70-pixel area, a radius of 35 and a centre 39 pixels in from each
    // edge.
    const float radius = juce::jmin(areaWidth, areaHeight) * 0.5f;
    const float angle = startAngle + position * (endAngle - startAngle);

    const juce::Rectangle<float> body(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
    g.setColour(palette.control);
    g.fillEllipse(body);
    g.setColour(palette.controlOutline);
    g.drawEllipse(body, 1.5f);

    const float dotRadius = 0.22f * radius;
    const float reach = 0.7f * radius;
    // Rotary angles run clockwise from 12 o'clock, and subtracting halfPi turns them into screen
    // angles from 3 o'clock. With a radius of 35, the dot's centre sits 24.5 pixels from the
    // centre and the dot's radius is 7.7.
    const float dotX = cx + reach * std::cos(angle - juce::MathConstants<float>::halfPi);
    const float dotY = cy + reach * std::sin(angle - juce::MathConstants<float>::halfPi);
    g.setColour(palette.accent);
    g.fillEllipse(dotX - dotRadius, dotY - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius);
}

//==============================================================================
MessageStrip::MessageStrip()
{
    label.setJustificationType(juce::Justification::centredLeft);
    // A scale of 1.0 forbids squashing, so a message too long for the strip is cut short instead.
    label.setMinimumHorizontalScale(1.0f);
    // Clicks pass through the label to the strip.
    label.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(label);
}

void MessageStrip::setText(const juce::String& text)
{
    // Sends no notification, so setting the text triggers no label listener.
    label.setText(text, juce::dontSendNotification);
}

void MessageStrip::setTextColour(juce::Colour colour)
{
    label.setColour(juce::Label::textColourId, colour);
}

void MessageStrip::paint(juce::Graphics& g)
{
    drawPanelFrame(g, getLocalBounds().toFloat(), *Theme::gActive);
}

void MessageStrip::resized()
{
    // Pads the text 12 pixels from the sides and 5 from the top and bottom.
    label.setBounds(getLocalBounds().reduced(12, 5));
}

//==============================================================================
ControlsPanel::ControlsPanel(TidemarkAudioProcessor& processor,
                             TidemarkAudioProcessorEditor& editor)
    : processorRef(processor), editorRef(editor)
{
    using Attachments = juce::AudioProcessorValueTreeState;
    auto& apvts = processorRef.apvts;

    // Every callback goes in before its attachment, so the attachment's first update runs it.
    powerButton.setClickingTogglesState(true);
    // Starts as Off; onStateChange relabels the button whenever the attachment or a click changes
    // its state.
    powerButton.setButtonText("Off");
    powerButton.onStateChange = [this]
    { powerButton.setButtonText(powerButton.getToggleState() ? "On" : "Off"); };
    // Attachment updates can also reach this callback, which is why showFeedback ignores calls
    // before the editor is ready or while the processor restores state.
    powerButton.onClick = [this]
    {
        editorRef.showFeedback(
            juce::String("Pump: ") + (powerButton.getToggleState() ? "On" : "Off"), ParamId::kOn);
    };
    addAndMakeVisible(powerButton);
    powerAttachment =
        std::make_unique<Attachments::ButtonAttachment>(apvts, ParamId::kOn, powerButton);

    rateLabel.setText("Rate:", juce::dontSendNotification);
    rateLabel.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(rateLabel);

    // Item IDs start at 1 because a ComboBox uses 0 for no selection. Choice index i gets ID i +
    // 1, so "1/4" is ID 3.
    for (int i = 0; i < static_cast<int>(kRateChoices.size()); ++i)
        rateBox.addItem(kRateChoices[static_cast<size_t>(i)], i + 1);
    // Unlike the dials, this uses the overload without a pointer check, so any change to the
    // selection posts a message.
    rateBox.onChange = [this]
    { editorRef.showFeedback("Rate: " + rateBox.getText(), ParamId::kRate); };
    addAndMakeVisible(rateBox);
    rateAttachment =
        std::make_unique<Attachments::ComboBoxAttachment>(apvts, ParamId::kRate, rateBox);

    setupDial(depthDial, depthLabel, "Depth", ParamId::kDepth, percentWhole);
    setupDial(attackDial, attackLabel, "Attack", ParamId::kAttack, percentOneDecimal);
    setupDial(releaseDial, releaseLabel, "Release", ParamId::kRelease, percentOneDecimal);
    setupDial(shapeDial, shapeLabel, "Shape", ParamId::kShape, twoDecimals);

    // Toggles from the stored setting rather than from the button text, then labels the button
    // with the theme just chosen.
    themeButton.onClick = [this]
    {
        const bool wasDark = editorRef.storedThemeIsDark();
        editorRef.setTheme(wasDark ? 0 : 1);
        const juce::String name = wasDark ? "Light" : "Dark";
        themeButton.setButtonText(name);
        editorRef.showFeedback("Theme: " + name, "action.theme");
    };
    addAndMakeVisible(themeButton);

    manualButton.setButtonText("Read the manual");
    manualButton.onClick = [this]
    {
        juce::URL(TIDEMARK_MANUAL_URL).launchInDefaultBrowser();
        editorRef.showFeedback("Manual", "action.manual");
    };
    addAndMakeVisible(manualButton);
}

void ControlsPanel::setupDial(juce::Slider& dial, juce::Label& caption,
                              const juce::String& captionText, const juce::String& paramId,
                              Formatter formatter)
{
    dial.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    dial.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // The caption, ID and formatter are captured by value because the arguments may be
    // temporaries. The dial is captured by reference because it is a member that lives as long as
    // the panel. The pointer-checked overload keeps attachment and automation updates out of the
    // strip.
    dial.onValueChange = [this, &dial, captionText, paramId, formatter]
    { editorRef.showFeedback(dial, captionText + ": " + formatter(dial.getValue()), paramId); };
    addAndMakeVisible(dial);

    caption.setText(captionText, juce::dontSendNotification);
    caption.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(caption);

    dialAttachments.push_back(
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(processorRef.apvts,
                                                                               paramId, dial));
}

void ControlsPanel::paint(juce::Graphics& g)
{
    drawPanelFrame(g, getLocalBounds().toFloat(), *Theme::gActive);
}

void ControlsPanel::resized()
{
    constexpr int margin = 14;
    constexpr int dialSize = 78;
    const int w = getWidth();
    const int h = getHeight();
    // Two equal columns fit inside 14-pixel margins. At the 240-pixel width the editor gives, colW
    // is 106, and each 78-pixel dial sits 14 pixels in from its column's left edge.
    const int colW = (w - 28) / 2;
    const int off = (colW - dialSize) / 2;

    powerButton.setBounds(margin, 14, 70, 24);
    // The rate box ends 14 pixels from the right edge, and its label sits 6 pixels to its left; at
    // width 240 the box spans 146 to 226.
    rateBox.setBounds(w - 94, 14, 80, 24);
    rateLabel.setBounds(rateBox.getX() - 50, 14, 44, 24);

    // Dial rows sit at y 70 and y 200, and each caption starts 2 pixels below its 78-pixel dial
    // (70 + 78 = 148, caption at 150).
    depthDial.setBounds(off + margin, 70, dialSize, dialSize);
    depthLabel.setBounds(margin, 150, colW, 18);
    attackDial.setBounds(colW + off + margin, 70, dialSize, dialSize);
    attackLabel.setBounds(colW + margin, 150, colW, 18);
    releaseDial.setBounds(off + margin, 200, dialSize, dialSize);
    releaseLabel.setBounds(margin, 280, colW, 18);
    shapeDial.setBounds(colW + off + margin, 200, dialSize, dialSize);
    shapeLabel.setBounds(colW + margin, 280, colW, 18);

    // The bottom row sits 38 pixels above the bottom edge; the manual button stretches to 8 pixels
    // short of the theme button.
    themeButton.setBounds(w - 84, h - 38, 70, 24);
    manualButton.setBounds(margin, h - 38, w - 106, 24);
}

//==============================================================================
TidemarkAudioProcessorEditor::TidemarkAudioProcessorEditor(TidemarkAudioProcessor& p)
    : AudioProcessorEditor(p), processorRef(p), pumpView(p), controls(p, *this)
{
    // Children without a look-and-feel of their own inherit this one from the editor.
    setLookAndFeel(&lookAndFeel);

    // Gives the user settings file that stores the theme its name and folder.
    juce::PropertiesFile::Options options;
    options.applicationName = "Tidemark";
    options.filenameSuffix = "settings";
    options.folderName = "Fernwick Audio";
    options.osxLibrarySubFolder = "Application Support";
    appProperties.setStorageParameters(options);
    // Chosen before any child can paint, since every paint reads gActive.
    Theme::gActive = storedThemeIsDark() ? &Theme::kDark : &Theme::kLight;

    addAndMakeVisible(content);
    content.addAndMakeVisible(pumpView);
    content.addAndMakeVisible(controls);
    content.addAndMakeVisible(messageStrip);

    // The button names the current theme, not the one it switches to.
    controls.themeButton.setButtonText(storedThemeIsDark() ? "Dark" : "Light");
    applyTheme();

    setResizable(true, true);
    // Keeps the canvas's 662:458 ratio. The lower limits are about 0.75 of the canvas and the
    // upper ones twice it.
    if (auto* bounds = getConstrainer())
    {
        bounds->setFixedAspectRatio(static_cast<double>(kCanvasWidth) / kCanvasHeight);
        bounds->setSizeLimits(496, 344, 2 * kCanvasWidth, 2 * kCanvasHeight);
    }
    // Opens at about 95% of the canvas (629 x 435).
    setSize(629, 435);

    // At 30 ticks a second, kFeedbackTicks of 60 keeps a message up for about two seconds.
    startTimerHz(30);
    // Set last: the attachments' first updates during construction reach showFeedback while this
    // is still false, so the strip stays empty.
    ready = true;
}

TidemarkAudioProcessorEditor::~TidemarkAudioProcessorEditor()
{
    // Stops the ticks before the members they touch are destroyed.
    stopTimer();
    // Detaches the lookAndFeel member before it is destroyed, so no component still refers to it.
    setLookAndFeel(nullptr);
}

bool TidemarkAudioProcessorEditor::storedThemeIsDark()
{
    // With nothing stored, the default 1 means dark; any stored value other than 1 means light.
    if (auto* settings = appProperties.getUserSettings())
        return settings->getIntValue("theme", 1) == 1;
    // If the settings file cannot be had, the theme falls back to dark.
    return true;
}

void TidemarkAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(Theme::gActive->background);
}

void TidemarkAudioProcessorEditor::resized()
{
    // Clamped to 1 so a zero-sized window never divides or scales by zero.
    const int w = juce::jmax(1, getWidth());
    const int h = juce::jmax(1, getHeight());
    // Takes the smaller ratio so the whole canvas fits. A 1000 x 458 window gives min(1.51, 1.0) =
    // 1.0, a scaled width of 662 and offsetX 169, which centres the canvas horizontally;
    // vertically it stays at the top.
    const float scale = juce::jmin(static_cast<float>(w) / static_cast<float>(kCanvasWidth),
                                   static_cast<float>(h) / static_cast<float>(kCanvasHeight));
    const int scaledWidth =
        static_cast<int>(std::nearbyint(static_cast<float>(kCanvasWidth) * scale));
    const int offsetX = juce::jmax(0, (w - scaledWidth) / 2);

    // Children are laid out in canvas units, and this transform scales them all at once.
    content.setTransform(
        juce::AffineTransform::scale(scale).translated(static_cast<float>(offsetX), 0.0f));
    content.setBounds(0, 0, kCanvasWidth, kCanvasHeight);
    pumpView.setBounds(16, 16, 380, 380);
    controls.setBounds(406, 16, 240, 380);
    messageStrip.setBounds(16, 406, 630, 36);
}

//==============================================================================
void TidemarkAudioProcessorEditor::showFeedback(const juce::String& text, juce::StringRef helpKey)
{
    const auto help = HelpText::lookup(helpKey);
    const auto message = help.isEmpty() ? text : text + " - " + help;

    // Drops messages before construction finishes and while the processor restores saved state,
    // when parameter updates would otherwise fill the strip.
    if (!ready || processorRef.restoringState.load(std::memory_order_relaxed))
        return;

    feedbackText = message;
    // A newer message replaces the old one and restarts the full countdown.
    feedbackTicks = kFeedbackTicks;
    // Recolours on every message, so the text follows a theme change made since the last one.
    messageStrip.setTextColour(Theme::gActive->text);
    messageStrip.setText(feedbackText);
}

void TidemarkAudioProcessorEditor::showFeedback(juce::Component& source, const juce::String& text,
                                                juce::StringRef helpKey)
{
    // Only changes the user is making with the pointer on the control post a message.
    if (source.isMouseButtonDown(false) || source.isMouseOver(false))
        showFeedback(text, helpKey);
}

void TidemarkAudioProcessorEditor::timerCallback()
{
    // Counts down only while a message shows. The tick that reaches zero clears the strip;
    // feedbackText itself is left as it was.
    if (feedbackTicks <= 0)
        return;
    if (--feedbackTicks == 0)
        messageStrip.setText({});
}

//==============================================================================
void TidemarkAudioProcessorEditor::applyTheme()
{
    const auto& p = *Theme::gActive;
    // The base scheme goes first, so the specific colours set below override it.
    lookAndFeel.setColourScheme(p.isDark ? juce::LookAndFeel_V4::getDarkColourScheme()
                                         : juce::LookAndFeel_V4::getLightColourScheme());

    lookAndFeel.setColour(juce::ResizableWindow::backgroundColourId, p.background);
    lookAndFeel.setColour(juce::Label::textColourId, p.text);
    lookAndFeel.setColour(juce::TextButton::buttonColourId, p.control);
    lookAndFeel.setColour(juce::TextButton::buttonOnColourId, p.control);
    lookAndFeel.setColour(juce::TextButton::textColourOffId, p.text);
    lookAndFeel.setColour(juce::TextButton::textColourOnId, p.text);
    lookAndFeel.setColour(juce::ComboBox::backgroundColourId, p.control);
    lookAndFeel.setColour(juce::ComboBox::outlineColourId, p.controlOutline);
    lookAndFeel.setColour(juce::ComboBox::textColourId, p.text);
    lookAndFeel.setColour(juce::ComboBox::arrowColourId, p.controlOutline);
    lookAndFeel.setColour(juce::PopupMenu::backgroundColourId, p.panel);
    lookAndFeel.setColour(juce::PopupMenu::textColourId, p.text);
    lookAndFeel.setColour(juce::PopupMenu::highlightedBackgroundColourId, p.accent);
    // Highlighted menu text is black or white to stand out against the accent colour.
    lookAndFeel.setColour(juce::PopupMenu::highlightedTextColourId,
                          p.isDark ? juce::Colours::black : juce::Colours::white);

    // Makes every child pick up the new colours.
    sendLookAndFeelChange();
    repaint();
}

void TidemarkAudioProcessorEditor::setTheme(int theme)
{
    // Any positive value means dark, and zero or below means light. It is stored as 1 or 0, the
    // values storedThemeIsDark reads back.
    const bool dark = theme > 0;
    if (auto* settings = appProperties.getUserSettings())
    {
        settings->setValue("theme", dark ? 1 : 0);
        // Written at once, so the choice holds for the next editor even if this one is closed
        // without saving.
        settings->saveIfNeeded();
    }
    // Set before applyTheme, which reads gActive.
    Theme::gActive = dark ? &Theme::kDark : &Theme::kLight;
    applyTheme();
}
