// The message strip and the control actions, in a real window on an X display, driven by the
// real pointer (xdotool), the editor's real timer and the parameters as a host would move them.
#include "GuiTestSupport.h"
#include "HelpText.h"
#include "ParameterAccess.h"
#include "ParameterIds.h"
#include "PluginEditor.h"
#include "Theme.h"

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

TIDEMARK_GUI_TEST_ENVIRONMENT();

namespace
{
using Editor = TidemarkAudioProcessorEditor;

// The message as the strip should show it, with the key's help text after " - ".
juce::String withHelp(const juce::String& text, const char* key)
{
    const auto help = HelpText::lookup(key);
    EXPECT_FALSE(help.isEmpty()) << key;
    return text + " - " + help;
}

// Runs the queue one message at a time until the strip empties, checking on the way that every
// timer tick takes exactly one off the count and that the message stays up until the last one.
// Returns the number of ticks seen.
int followCountDown(Editor& editor, const juce::String& shown)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int last = editor.feedbackTicks;
    int ticks = 0;
    while (editor.feedbackTicks > 0 && std::chrono::steady_clock::now() < deadline)
    {
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int now = editor.feedbackTicks;
        if (now == last)
            continue;
        EXPECT_EQ(now, last - 1) << "one tick, one step";
        EXPECT_EQ(editor.messageStrip.label.getText(), now > 0 ? shown : juce::String());
        last = now;
        ++ticks;
    }
    return ticks;
}

// A saved state of a processor whose parameters hold the given raw values.
juce::MemoryBlock stateWith(std::initializer_list<std::pair<const char*, float>> values)
{
    TidemarkAudioProcessor source;
    for (const auto& [id, raw] : values)
        setParameter(source, id, raw);
    juce::MemoryBlock state;
    source.getStateInformation(state);
    return state;
}

//==============================================================================
class EditorInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TIDEMARK_REQUIRE_DISPLAY();
        // Away from where the window opens, so nothing starts out hovered.
        gui_test::movePointerTo(kAway);
        editor = std::make_unique<Editor>(processor);
        window = std::make_unique<gui_test::ScopedDesktopWindow>(*editor);
    }

    void TearDown() override
    {
        window.reset();
        editor.reset();
    }

    juce::String strip() const { return editor->messageStrip.label.getText(); }
    ControlsPanel& controls() { return editor->controls; }

    juce::RangedAudioParameter& param(const char* id) { return *processor.apvts.getParameter(id); }
    float raw(const char* id) const { return rawValue(processor, id); }

    // Sets a parameter as host automation does: through its normalised value, from the audio
    // thread or from the message thread.
    void automate(const char* id, float rawValue, bool fromOtherThread)
    {
        auto& p = param(id);
        const float normalised = p.convertTo0to1(rawValue);
        if (fromOtherThread)
            std::thread([&p, normalised] { p.setValueNotifyingHost(normalised); }).join();
        else
            p.setValueNotifyingHost(normalised);
    }

    // Puts a message of its own in the strip, so that a control that should stay silent can be
    // seen to leave it alone.
    void showMarker()
    {
        editor->showFeedback(kMarker, "");
        ASSERT_EQ(strip(), kMarker);
    }

    // Moves the real pointer and waits only until the window has handled the move (the live
    // pointer position would not tell: it is there before the event is).
    static bool movePointerAndWait(juce::Point<int> screen)
    {
        struct Watcher final : juce::MouseListener
        {
            void mouseMove(const juce::MouseEvent& e) override { seen(e); }
            void mouseDrag(const juce::MouseEvent& e) override { seen(e); }
            // In float: the event's rounded local position can be a pixel off once scaled back.
            void seen(const juce::MouseEvent& e)
            {
                last = e.eventComponent->localPointToGlobal(e.position).roundToInt();
            }
            juce::Point<int> last{-1, -1};
        } watcher;
        auto& desktop = juce::Desktop::getInstance();
        desktop.addGlobalMouseListener(&watcher);
        const bool arrived = gui_test::runXdotool("mousemove " + juce::String(screen.x) + " " +
                                                  juce::String(screen.y)) &&
                             gui_test::waitUntil([&] { return watcher.last == screen; }, 1000);
        desktop.removeGlobalMouseListener(&watcher);
        return arrived;
    }

    bool pointerRestsOn(juce::Component& c)
    {
        return gui_test::movePointerTo(c) &&
               gui_test::waitUntil([&c] { return c.isMouseOver(false); });
    }

    static constexpr juce::Point<int> kAway{1500, 1100};
    inline static const juce::String kMarker{"marker"};

    gui_test::ScopedTempHome home; // before the editor, which reads the settings file from it
    TidemarkAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<gui_test::ScopedDesktopWindow> window;
};

// The two groups run as separate tests, side by side.
class StripInWindow : public EditorInWindow
{
};
class ControlActions : public EditorInWindow
{
};

//==============================================================================
// Message strip

TEST(MessageStrip, OpeningTheEditorShowsNothing)
{
    gui_test::ScopedTempHome home;
    TidemarkAudioProcessor processor;
    // Every bound widget moves while the editor is built: the switch turns on, the rate box picks
    // its item, each dial leaves its starting value.
    processor.apvts.getParameter(ParamId::kRate)->setValueNotifyingHost(1.0f);
    processor.apvts.getParameter(ParamId::kShape)->setValueNotifyingHost(0.9f);

    Editor editor(processor);
    EXPECT_EQ(editor.controls.powerButton.getButtonText(), "On");
    EXPECT_EQ(editor.controls.rateBox.getText(), kRateChoices[4]);
    EXPECT_EQ(editor.feedbackTicks, 0);
    EXPECT_TRUE(editor.feedbackText.isEmpty());
    EXPECT_TRUE(editor.messageStrip.label.getText().isEmpty());
}

TEST(MessageStrip, LabelSitsInsideTheFrameAndIsNeverSqueezed)
{
    MessageStrip messageStrip;
    EXPECT_EQ(messageStrip.label.getMinimumHorizontalScale(), 1.0f);
    EXPECT_EQ(messageStrip.label.getJustificationType(), juce::Justification::centredLeft);
    bool clicks = true, childClicks = true;
    messageStrip.label.getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);
    EXPECT_FALSE(childClicks);

    const struct
    {
        int width, height;
        juce::Rectangle<int> label;
    } cases[] = {
        {630, 36, {12, 5, 606, 26}},
        {24, 10, {12, 5, 0, 0}},
        {10, 4, {12, 5, 0, 0}},
    };
    for (const auto& c : cases)
    {
        messageStrip.setSize(c.width, c.height);
        EXPECT_EQ(messageStrip.label.getBounds(), c.label) << c.width << " x " << c.height;
    }
}

TEST_F(StripInWindow, StripJoinsTheHelpTextOnlyWhenThereIsOne)
{
    EXPECT_EQ(editor->messageStrip.getBounds(), juce::Rectangle<int>(16, 406, 630, 36));
    EXPECT_EQ(editor->messageStrip.label.getBounds(), juce::Rectangle<int>(12, 5, 606, 26));

    const struct
    {
        const char* text;
        const char* key;
        juce::String shown;
    } cases[] = {
        {"Manual", "action.manual", "Manual - Opens the Tidemark user manual in your browser."},
        {"Depth: 80%", ParamId::kDepth,
         "Depth: 80% - How far the volume drops on each pump. 100% pumps to silence."},
        {"Rate: 1/8", "", "Rate: 1/8"},
        {"Hello", "no.such.key", "Hello"},
        {"Hello", "_comment", "Hello"},
        {"Hello", "PUMPDEPTH", "Hello"},
    };
    for (const auto& c : cases)
    {
        editor->showFeedback(c.text, c.key);
        EXPECT_EQ(strip(), c.shown) << c.key;
        EXPECT_EQ(editor->feedbackText, c.shown);
        EXPECT_EQ(editor->feedbackTicks, 60);
    }
}

TEST_F(StripInWindow, MessageStaysForSixtyTicksThenTheStripEmpties)
{
    const auto shown = withHelp("Manual", "action.manual");
    editor->showFeedback("Manual", "action.manual");
    ASSERT_EQ(editor->feedbackTicks, 60);
    ASSERT_EQ(strip(), shown);

    EXPECT_EQ(followCountDown(*editor, shown), 60);
    EXPECT_EQ(editor->feedbackTicks, 0);
    EXPECT_TRUE(strip().isEmpty());

    // Later ticks change nothing, and the count-down leaves the last message on record.
    gui_test::pumpMessages(200);
    EXPECT_EQ(editor->feedbackTicks, 0);
    EXPECT_TRUE(strip().isEmpty());
    EXPECT_EQ(editor->feedbackText, shown);
}

TEST_F(StripInWindow, SecondMessageReplacesTheFirstAndRestartsTheCount)
{
    editor->showFeedback("first", "");
    ASSERT_TRUE(gui_test::waitUntil([this] { return editor->feedbackTicks <= 30; }, 4000));
    ASSERT_GT(editor->feedbackTicks, 0);

    editor->showFeedback("second", "");
    EXPECT_EQ(editor->feedbackTicks, 60);
    EXPECT_EQ(strip(), "second");
    EXPECT_EQ(followCountDown(*editor, "second"), 60);
    EXPECT_TRUE(strip().isEmpty());
}

TEST_F(StripInWindow, MessageTakesTheTextColourOfThePaletteActiveWhenShown)
{
    ASSERT_EQ(Theme::gActive, &Theme::kDark);
    editor->showFeedback("dark", "");
    EXPECT_EQ(editor->messageStrip.label.findColour(juce::Label::textColourId), Theme::kDark.text);

    editor->setTheme(0);
    EXPECT_EQ(editor->messageStrip.label.findColour(juce::Label::textColourId), Theme::kDark.text)
        << "a message keeps its colour until the next one";
    editor->showFeedback("light", "");
    EXPECT_EQ(editor->messageStrip.label.findColour(juce::Label::textColourId), Theme::kLight.text);
}

TEST_F(StripInWindow, StateRestoredOnTheMessageThreadShowsNothing)
{
    ASSERT_TRUE(pointerRestsOn(controls().depthDial));
    ASSERT_TRUE(strip().isEmpty());

    const auto restored =
        stateWith({{ParamId::kDepth, 0.3f}, {ParamId::kOn, 0.0f}, {ParamId::kRate, 4.0f}});
    processor.setStateInformation(restored.getData(), static_cast<int>(restored.getSize()));
    gui_test::pumpMessages(100);
    EXPECT_NEAR(controls().depthDial.getValue(), 0.3, 1e-6);
    EXPECT_EQ(controls().powerButton.getButtonText(), "Off");
    EXPECT_EQ(controls().rateBox.getText(), kRateChoices[4]);
    EXPECT_TRUE(strip().isEmpty());
    EXPECT_EQ(editor->feedbackTicks, 0);

    // A message already on show keeps counting down from where it was.
    editor->showFeedback(kMarker, "");
    ASSERT_TRUE(gui_test::waitUntil([this] { return editor->feedbackTicks <= 55; }, 4000));
    const int before = editor->feedbackTicks;
    const auto state = stateWith({{ParamId::kDepth, 0.6f}, {ParamId::kOn, 1.0f}});
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_NEAR(controls().depthDial.getValue(), 0.6, 1e-6);
    EXPECT_EQ(controls().powerButton.getButtonText(), "On");
    EXPECT_EQ(strip(), kMarker);
    EXPECT_LE(editor->feedbackTicks, before);
}

TEST_F(StripInWindow, StateRestoredFromAnotherThreadIsNamedWhenTheWidgetsFollow)
{
    // The restore is over before the widgets move on the message thread, so they report.
    ASSERT_TRUE(pointerRestsOn(controls().depthDial));
    const auto state = stateWith({{ParamId::kDepth, 0.4f}});
    std::thread(
        [this, &state]
        { processor.setStateInformation(state.getData(), static_cast<int>(state.getSize())); })
        .join();
    EXPECT_TRUE(strip().isEmpty());
    EXPECT_TRUE(
        gui_test::waitUntil([this] { return strip() == withHelp("Depth: 40%", ParamId::kDepth); }));
}

//==============================================================================
// Control actions

TEST_F(ControlActions, PowerButtonClicksNameTheNewState)
{
    auto& power = controls().powerButton;
    ASSERT_EQ(power.getButtonText(), "On");

    ASSERT_TRUE(gui_test::click(power));
    EXPECT_TRUE(
        gui_test::waitUntil([&] { return strip() == withHelp("Pump: Off", ParamId::kOn); }));
    EXPECT_EQ(power.getButtonText(), "Off");
    EXPECT_EQ(raw(ParamId::kOn), 0.0f);

    ASSERT_TRUE(gui_test::click(power));
    EXPECT_TRUE(gui_test::waitUntil([&] { return strip() == withHelp("Pump: On", ParamId::kOn); }));
    EXPECT_EQ(power.getButtonText(), "On");
    EXPECT_EQ(raw(ParamId::kOn), 1.0f);
}

TEST_F(ControlActions, PickingARateNamesItAndPickingTheSameOneShowsNothing)
{
    // Opens the rate list and clicks its item at `index` (the items follow the choices' order).
    const auto pickRate = [this](int index)
    {
        ASSERT_TRUE(gui_test::click(controls().rateBox));
        juce::Component* menu = nullptr;
        ASSERT_TRUE(gui_test::waitUntil(
            [&menu]
            {
                menu = juce::Component::getCurrentlyModalComponent();
                return menu != nullptr && menu->getNumChildComponents() == 5;
            }));
        // The list ignores a release in its first quarter second.
        gui_test::pumpMessages(300);
        ASSERT_TRUE(gui_test::movePointerTo(*menu->getChildComponent(index)));
        ASSERT_TRUE(gui_test::pressPointer());
        ASSERT_TRUE(gui_test::releasePointer());
        ASSERT_TRUE(gui_test::waitUntil(
            [] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    };

    const juce::String eighth = kRateChoices[3];
    pickRate(3);
    EXPECT_TRUE(gui_test::waitUntil(
        [&] { return strip() == withHelp("Rate: " + eighth, ParamId::kRate); }));
    EXPECT_EQ(controls().rateBox.getText(), eighth);
    EXPECT_EQ(raw(ParamId::kRate), 3.0f);

    showMarker();
    pickRate(3);
    gui_test::pumpMessages(100);
    EXPECT_EQ(strip(), kMarker);
    EXPECT_EQ(raw(ParamId::kRate), 3.0f);
}

TEST_F(ControlActions, DraggingTheDepthDialNamesEveryValueEvenOffTheDial)
{
    auto& dial = controls().depthDial;
    ASSERT_NEAR(raw(ParamId::kDepth), 0.8f, 1e-6f);
    ASSERT_TRUE(pointerRestsOn(dial));
    const auto start = gui_test::screenCentreOf(dial);
    ASSERT_TRUE(gui_test::pressPointer());

    // Dragging down lowers the value; one screen pixel moves it by less than its 0.01 step, so
    // every step on the way down to 0.5 is met.
    juce::StringArray seen;
    bool leftTheDial = false;
    for (int dy = 1; dy <= 200 && juce::roundToInt(raw(ParamId::kDepth) * 100.0f) > 50; ++dy)
    {
        ASSERT_TRUE(movePointerAndWait(start + juce::Point<int>(0, dy)));
        if (!dial.isMouseOver(false) && strip().isNotEmpty())
            leftTheDial = true;
        seen.addIfNotAlreadyThere(strip());
    }
    const auto last = strip();
    ASSERT_TRUE(gui_test::releasePointer());

    EXPECT_NEAR(raw(ParamId::kDepth), 0.5f, 1e-6f);
    EXPECT_EQ(last, withHelp("Depth: 50%", ParamId::kDepth));
    EXPECT_TRUE(leftTheDial) << "the drag went on past the dial's edge";
    EXPECT_TRUE(seen.contains(withHelp("Depth: 60%", ParamId::kDepth)));
    EXPECT_TRUE(seen.contains(withHelp("Depth: 51%", ParamId::kDepth)))
        << "a message for each value, also with the pointer off the dial";
}

TEST_F(ControlActions, HostMovesOfADialAreNamedOnlyWithThePointerOnIt)
{
    auto& dial = controls().depthDial;
    float value = 0.2f;
    for (const bool fromOtherThread : {false, true})
    {
        SCOPED_TRACE(fromOtherThread ? "from another thread" : "from the message thread");

        // Outside the window, and on a neighbouring dial of the same panel.
        for (const bool onNeighbour : {false, true})
        {
            ASSERT_TRUE(onNeighbour ? pointerRestsOn(controls().attackDial)
                                    : gui_test::movePointerTo(kAway));
            showMarker();
            value += 0.05f;
            automate(ParamId::kDepth, value, fromOtherThread);
            ASSERT_TRUE(gui_test::waitUntil(
                [&] { return std::abs(dial.getValue() - static_cast<double>(value)) < 1e-6; }));
            gui_test::pumpMessages(50);
            EXPECT_EQ(strip(), kMarker) << (onNeighbour ? "pointer on the attack dial" : "away");
        }

        ASSERT_TRUE(pointerRestsOn(dial));
        automate(ParamId::kDepth, fromOtherThread ? 0.6f : 0.65f, fromOtherThread);
        const juce::String expected = fromOtherThread ? "Depth: 60%" : "Depth: 65%";
        EXPECT_TRUE(
            gui_test::waitUntil([&] { return strip() == withHelp(expected, ParamId::kDepth); }));
    }
}

TEST_F(ControlActions, HostMovesOfTheSwitchAndTheRateAreNamed)
{
    for (const bool fromOtherThread : {true, false})
    {
        SCOPED_TRACE(fromOtherThread ? "from another thread" : "from the message thread");

        automate(ParamId::kOn, 0.0f, fromOtherThread);
        EXPECT_TRUE(
            gui_test::waitUntil([&] { return strip() == withHelp("Pump: Off", ParamId::kOn); }));
        EXPECT_EQ(controls().powerButton.getButtonText(), "Off");

        automate(ParamId::kOn, 1.0f, fromOtherThread);
        EXPECT_TRUE(
            gui_test::waitUntil([&] { return strip() == withHelp("Pump: On", ParamId::kOn); }));
        EXPECT_EQ(controls().powerButton.getButtonText(), "On");

        automate(ParamId::kRate, fromOtherThread ? 4.0f : 0.0f, fromOtherThread);
        const juce::String choice = kRateChoices[fromOtherThread ? 4 : 0];
        EXPECT_TRUE(gui_test::waitUntil(
            [&] { return strip() == withHelp("Rate: " + choice, ParamId::kRate); }));
        EXPECT_EQ(controls().rateBox.getText(), choice);
    }
}

TEST_F(ControlActions, ThemeClicksSwitchStoreAndNameTheTheme)
{
    ASSERT_FALSE(home.settingsFile().exists());
    auto& theme = controls().themeButton;
    ASSERT_EQ(theme.getButtonText(), "Dark");

    const struct
    {
        const char* name;
        const char* stored;
        const ThemePalette* palette;
    } clicks[] = {{"Light", "0", &Theme::kLight}, {"Dark", "1", &Theme::kDark}};
    for (const auto& c : clicks)
    {
        ASSERT_TRUE(gui_test::click(theme));
        EXPECT_TRUE(gui_test::waitUntil(
            [&] { return strip() == withHelp(juce::String("Theme: ") + c.name, "action.theme"); }))
            << c.name;
        EXPECT_EQ(theme.getButtonText(), c.name);
        EXPECT_EQ(gui_test::readSetting(home.settingsFile(), "theme"), c.stored);
        EXPECT_EQ(Theme::gActive, c.palette);
    }
}

TEST_F(ControlActions, ThemeClickDecidesFromWhatItsOwnEditorRead)
{
    // A second plug-in instance's window, opened while nothing was stored yet.
    TidemarkAudioProcessor otherProcessor;
    Editor other(otherProcessor);
    gui_test::ScopedDesktopWindow otherWindow(other, {720, 40});

    ASSERT_TRUE(gui_test::click(controls().themeButton));
    ASSERT_EQ(gui_test::readSetting(home.settingsFile(), "theme"), "0");
    ASSERT_EQ(Theme::gActive, &Theme::kLight);

    // The other window still holds "dark" from its opening, so it picks light again.
    ASSERT_TRUE(gui_test::click(other.controls.themeButton));
    EXPECT_TRUE(gui_test::waitUntil(
        [&] {
            return other.messageStrip.label.getText() == withHelp("Theme: Light", "action.theme");
        }));
    EXPECT_EQ(other.controls.themeButton.getButtonText(), "Light");
    EXPECT_EQ(gui_test::readSetting(home.settingsFile(), "theme"), "0");
    EXPECT_EQ(Theme::gActive, &Theme::kLight);
}

//==============================================================================
// The manual button, with a recording stand-in for the browser opener, and with none at all.

// PATH for the life of the test, restored afterwards.
class ScopedPath
{
public:
    explicit ScopedPath(const juce::String& path) : previous(std::getenv("PATH"))
    {
        setenv("PATH", path.toRawUTF8(), 1);
    }
    ~ScopedPath() { setenv("PATH", previous.toRawUTF8(), 1); }

private:
    juce::String previous;
};

TEST_F(ControlActions, ManualButtonOpensTheManualAndSaysSo)
{
    const auto bin = home.home().getChildFile("bin");
    const auto record = home.home().getChildFile("opened.txt");
    ASSERT_TRUE(bin.createDirectory());
    const auto stub = bin.getChildFile("xdg-open");
    const auto script = "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + record.getFullPathName() + "'\n";
    ASSERT_TRUE(stub.replaceWithText(script, false, false, "\n"));
    ASSERT_TRUE(stub.setExecutePermission(true));
    ScopedPath path(bin.getFullPathName() + ":" + juce::String(std::getenv("PATH")));

    ASSERT_TRUE(gui_test::click(controls().manualButton));
    EXPECT_TRUE(
        gui_test::waitUntil([&] { return strip() == withHelp("Manual", "action.manual"); }));
    ASSERT_TRUE(
        gui_test::waitUntil([&] { return record.loadFileAsString().endsWith("\n"); }, 5000));
    EXPECT_EQ(record.loadFileAsString(), juce::String(TIDEMARK_EXPECTED_MANUAL_URL) + "\n");
}

TEST_F(ControlActions, ManualButtonSaysSoEvenWithNoBrowser)
{
    const auto emptyBin = home.home().getChildFile("empty-bin");
    ASSERT_TRUE(emptyBin.createDirectory());

    ASSERT_TRUE(gui_test::movePointerTo(controls().manualButton));
    // The click is queued before PATH goes, since xdotool itself is found through it.
    ASSERT_TRUE(gui_test::runXdotool("click 1"));
    ScopedPath path(emptyBin.getFullPathName());
    EXPECT_TRUE(
        gui_test::waitUntil([&] { return strip() == withHelp("Manual", "action.manual"); }));
}

//==============================================================================
// What each dial's message says of its value, read with the pointer resting on the dial.

TEST_F(ControlActions, DialMessagesFormatTheirValues)
{
    const struct
    {
        const char* id;
        float value;
        const char* message;
    } cases[] = {
        {ParamId::kDepth, 0.0f, "Depth: 0%"},         {ParamId::kDepth, 1.0f, "Depth: 100%"},
        {ParamId::kDepth, 0.8f, "Depth: 80%"},        {ParamId::kAttack, 0.5f, "Attack: 0.5%"},
        {ParamId::kAttack, 20.0f, "Attack: 20.0%"},   {ParamId::kAttack, 2.0f, "Attack: 2.0%"},
        {ParamId::kRelease, 5.0f, "Release: 5.0%"},   {ParamId::kRelease, 95.0f, "Release: 95.0%"},
        {ParamId::kRelease, 45.0f, "Release: 45.0%"}, {ParamId::kShape, -1.0f, "Shape: -1.00"},
        {ParamId::kShape, 1.0f, "Shape: 1.00"},       {ParamId::kShape, 0.0f, "Shape: 0.00"},
        {ParamId::kShape, -0.4f, "Shape: -0.40"},
    };
    const std::map<juce::String, juce::Slider*> dials = {
        {ParamId::kDepth, &controls().depthDial},
        {ParamId::kAttack, &controls().attackDial},
        {ParamId::kRelease, &controls().releaseDial},
        {ParamId::kShape, &controls().shapeDial}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(pointerRestsOn(*dials.at(c.id)));
        automate(c.id, c.value, false);
        EXPECT_EQ(strip(), withHelp(c.message, c.id));
    }
}
} // namespace
