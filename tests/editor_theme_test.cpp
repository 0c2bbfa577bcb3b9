// Light and dark themes: which one an editor opens with, what a switch stores, how editors share
// the active palette, and the colours the look-and-feel hands to the framework's widgets.

#include "GuiTestSupport.h"
#include "ParameterIds.h"
#include "PluginEditor.h"
#include "Theme.h"

TIDEMARK_GUI_TEST_ENVIRONMENT();

namespace
{
// Each test gets its own scratch home, whose settings file is the one editors read and write, and
// one processor that every editor the test opens is built on.
class EditorTheme : public ::testing::Test
{
protected:
    // Theme::gActive is a global shared by all editors and tests, so each test starts from dark; a
    // test that ends on light would otherwise change what the next one sees.
    void SetUp() override { Theme::gActive = &Theme::kDark; }

    // Several editors may be alive at once and they all share gActive, which the multi-editor test
    // relies on.
    std::unique_ptr<TidemarkAudioProcessorEditor> openEditor()
    {
        return std::make_unique<TidemarkAudioProcessorEditor>(processor);
    }

    juce::File settingsFile() const { return home.settingsFile(); }
    // Returns the stored theme as text; tests compare it with "0" and "1".
    juce::String storedTheme() const { return gui_test::readSetting(settingsFile(), "theme"); }

    // Declared before processor, so it is built first and torn down last.
    gui_test::ScopedTempHome home;
    TidemarkAudioProcessor processor;
};

// Returns the palette objects themselves: tests compare addresses with gActive, so a copy would
// never match.
const ThemePalette& paletteOf(bool dark)
{
    return dark ? Theme::kDark : Theme::kLight;
}

// An opened editor must agree in three places: the global palette pointer, the theme button's
// label, and the button colour in its own look-and-feel.
void expectEditorOpenedIn(TidemarkAudioProcessorEditor& editor, bool dark)
{
    const auto& palette = paletteOf(dark);
    EXPECT_EQ(Theme::gActive, &palette);
    EXPECT_EQ(editor.controls.themeButton.getButtonText(), dark ? "Dark" : "Light");
    EXPECT_EQ(editor.lookAndFeel.findColour(juce::TextButton::buttonColourId), palette.control);
}

// What applyTheme puts in the look-and-feel's colour table for a palette.
std::vector<std::pair<int, juce::Colour>> expectedColourTable(const ThemePalette& p)
{
    // Both button states take p.control. The highlighted menu text is black on the dark palette
    // and white on the light one, the opposite of each palette's darkness.
    return {
        {juce::ResizableWindow::backgroundColourId, p.background},
        {juce::Label::textColourId, p.text},
        {juce::TextButton::buttonColourId, p.control},
        {juce::TextButton::buttonOnColourId, p.control},
        {juce::TextButton::textColourOffId, p.text},
        {juce::TextButton::textColourOnId, p.text},
        {juce::ComboBox::backgroundColourId, p.control},
        {juce::ComboBox::outlineColourId, p.controlOutline},
        {juce::ComboBox::textColourId, p.text},
        {juce::ComboBox::arrowColourId, p.controlOutline},
        {juce::PopupMenu::backgroundColourId, p.panel},
        {juce::PopupMenu::textColourId, p.text},
        {juce::PopupMenu::highlightedBackgroundColourId, p.accent},
        {juce::PopupMenu::highlightedTextColourId,
         p.isDark ? juce::Colour(0xff000000) : juce::Colour(0xffffffff)},
    };
}

// Colour IDs that applyTheme leaves to the framework's stock scheme.
const int kStockColourIds[] = {
    juce::Slider::thumbColourId,         juce::Slider::trackColourId,
    juce::ComboBox::buttonColourId,      juce::ComboBox::focusedOutlineColourId,
    juce::PopupMenu::headerTextColourId, juce::TextEditor::backgroundColourId,
    juce::Label::backgroundColourId,     juce::ScrollBar::thumbColourId,
};

// First checks every mapped ID, then compares the untouched IDs with a fresh look-and-feel built
// on the framework's stock dark or light scheme, chosen by palette.isDark. A theme that overwrote
// one of them, or that started from the other scheme, fails here. Failures print the ID in hex.
void expectColourTableFor(juce::LookAndFeel_V4& lookAndFeel, const ThemePalette& palette)
{
    for (const auto& [id, colour] : expectedColourTable(palette))
        EXPECT_EQ(lookAndFeel.findColour(id), colour)
            << "colour id 0x" << juce::String::toHexString(id);

    juce::LookAndFeel_V4 stock(palette.isDark ? juce::LookAndFeel_V4::getDarkColourScheme()
                                              : juce::LookAndFeel_V4::getLightColourScheme());
    for (const int id : kStockColourIds)
        EXPECT_EQ(lookAndFeel.findColour(id), stock.findColour(id))
            << "colour id 0x" << juce::String::toHexString(id);
}
} // namespace

// The first open, with no settings file, is dark and writes nothing; one setTheme(0) writes "0" at
// once and moves both gActive and the colour table to light.
TEST_F(EditorTheme, FirstUseIsDarkAndOneSwitchStoresLight)
{
    // The scratch home starts empty, so the dark result below comes from having no setting at all.
    ASSERT_FALSE(settingsFile().exists());
    auto editor = openEditor();
    expectEditorOpenedIn(*editor, true);
    EXPECT_FALSE(settingsFile().exists()) << "opening writes nothing";

    editor->setTheme(0);
    ASSERT_TRUE(settingsFile().existsAsFile()) << "written at once, not after a delay";
    EXPECT_EQ(storedTheme(), "0");
    EXPECT_EQ(Theme::gActive, &Theme::kLight);
    expectColourTableFor(editor->lookAndFeel, Theme::kLight);
}

TEST_F(EditorTheme, OnlyAStoredOneOpensDark)
{
    // Only an integer 1 or the text "1" opens dark; other numbers, the empty string and the words
    // dark and light all open light.
    const std::pair<juce::var, bool> cases[] = {
        {1, true},   {"1", true}, {0, false},      {2, false},
        {-1, false}, {"", false}, {"dark", false}, {"light", false},
    };
    for (const auto& [stored, dark] : cases)
    {
        SCOPED_TRACE("stored \"" + stored.toString() + "\"");
        ASSERT_TRUE(gui_test::writeSetting(settingsFile(), "theme", stored));
        Theme::gActive = dark ? &Theme::kLight : &Theme::kDark; // the opposite of what must win
        // Each pass opens a fresh editor that reads the file anew; the previous one is destroyed
        // at the end of the loop body.
        auto editor = openEditor();
        expectEditorOpenedIn(*editor, dark);
    }
}

TEST_F(EditorTheme, SetThemeStoresOnlyOneOrZero)
{
    // Any positive request stores "1" and goes dark, and zero or below stores "0" and goes light:
    // setTheme(5) stores "1", and setTheme(-3) stores "0".
    const std::pair<int, bool> cases[] = {{5, true}, {1, true}, {0, false}, {-3, false}};
    for (const auto& [requested, dark] : cases)
    {
        SCOPED_TRACE("setTheme(" + juce::String(requested) + ")");
        // The file is seeded with the opposite theme so the switch is visible; the assert below
        // proves the editor opened that way.
        ASSERT_TRUE(gui_test::writeSetting(settingsFile(), "theme", dark ? 0 : 1));
        auto editor = openEditor();
        ASSERT_EQ(Theme::gActive, &paletteOf(!dark));

        editor->setTheme(requested);
        EXPECT_EQ(storedTheme(), dark ? "1" : "0");
        EXPECT_EQ(Theme::gActive, &paletteOf(dark));
        expectColourTableFor(editor->lookAndFeel, paletteOf(dark));
    }
}

// Applying the same theme again must leave both the mapped and the stock colours exactly as they
// were after opening, so repeated applyTheme calls add nothing.
TEST_F(EditorTheme, ApplyThemeTwiceLeavesTheColoursOfOnce)
{
    for (const bool dark : {true, false})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        ASSERT_TRUE(gui_test::writeSetting(settingsFile(), "theme", dark ? 1 : 0));
        auto editor = openEditor();
        expectColourTableFor(editor->lookAndFeel, paletteOf(dark));
        editor->applyTheme();
        editor->applyTheme();
        expectColourTableFor(editor->lookAndFeel, paletteOf(dark));
    }
}

TEST_F(EditorTheme, HighlightedListItemColoursFollowTheTheme)
{
    for (const bool dark : {true, false})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        ASSERT_TRUE(gui_test::writeSetting(settingsFile(), "theme", dark ? 1 : 0));
        auto editor = openEditor();
        const auto& palette = paletteOf(dark);
        // The same black-on-dark, white-on-light pair that expectedColourTable gives for
        // highlighted text.
        const auto highlightedText = dark ? juce::Colours::black : juce::Colours::white;

        // A cleared 80 by 22 image, drawn as an active, highlighted, ticked item with no submenu,
        // shortcut, icon or colour override.
        juce::Image row(juce::Image::ARGB, 80, 22, true);
        {
            // The inner scope ends the Graphics before the image is read.
            juce::Graphics g(row);
            editor->lookAndFeel.drawPopupMenuItem(g, {0, 0, 80, 22}, false, true, true, true, false,
                                                  kRateChoices[4], {}, nullptr, nullptr);
        }
        // Probes near the left edge and near the top right corner show that the accent fills the
        // row edge to edge.
        EXPECT_TRUE(gui_test::pixelIs(row, 2, 11, palette.accent, 0));
        EXPECT_TRUE(gui_test::pixelIs(row, 77, 3, palette.accent, 0));

        // Counts the pixels within 16 of each text colour: more than 10 must be in the highlighted
        // colour and none in the palette's plain text colour.
        int textPixels = 0;
        int plainTextPixels = 0;
        for (int y = 0; y < row.getHeight(); ++y)
            for (int x = 0; x < row.getWidth(); ++x)
            {
                const auto pixel = row.getPixelAt(x, y);
                textPixels += gui_test::coloursMatch(pixel, highlightedText, 16) ? 1 : 0;
                plainTextPixels += gui_test::coloursMatch(pixel, palette.text, 16) ? 1 : 0;
            }
        EXPECT_GT(textPixels, 10) << "the item's text is drawn in the highlighted text colour";
        EXPECT_EQ(plainTextPixels, 0);
    }
}

// Editors share the active palette: a switch in one reaches the other's own drawing at its next
// paint, not its framework widgets; a newly opened editor re-reads the file for all of them.
TEST_F(EditorTheme, EditorsShareTheActivePaletteButNotWidgetColours)
{
    auto first = openEditor();
    auto second = openEditor();
    // Both editors are sized to the 662 by 458 layout, so the pixel probes below land on known
    // parts.
    for (auto* editor : {first.get(), second.get()})
        editor->setSize(662, 458);

    // Only the first editor runs applyTheme here; the second keeps the look-and-feel it had when
    // it opened.
    first->setTheme(0);
    ASSERT_EQ(Theme::gActive, &Theme::kLight);

    // The second editor's own painting reads gActive, so its background, frame, panel and dial are
    // already light.
    auto image = gui_test::renderComponent(*second);
    EXPECT_TRUE(gui_test::pixelIs(image, 8, 8, Theme::kLight.background));      // background
    EXPECT_TRUE(gui_test::pixelIs(image, 16, 200, Theme::kLight.panelOutline)); // view frame
    EXPECT_TRUE(gui_test::pixelIs(image, 22, 200, Theme::kLight.panel));
    EXPECT_TRUE(gui_test::pixelIs(image, 406 + 28 + 39, 86 + 39, Theme::kLight.control)); // dial
    // The second editor's theme button keeps the fill and outline of its last applyTheme.
    EXPECT_TRUE(gui_test::pixelIs(image, 406 + 156 + 5, 16 + 342 + 12, Theme::kDark.control));
    EXPECT_TRUE(gui_test::pixelIs(image, 406 + 156, 16 + 342 + 12, Theme::kDark.controlOutline));
    // Its framework widgets still hold dark colours and its button still says Dark.
    EXPECT_EQ(second->lookAndFeel.findColour(juce::ComboBox::backgroundColourId),
              Theme::kDark.control);
    EXPECT_EQ(second->controls.themeButton.getButtonText(), "Dark");

    // Another process (or instance) stores dark; the next editor opened takes it for everyone.
    ASSERT_TRUE(gui_test::writeSetting(settingsFile(), "theme", 1));
    // Opening reads the file and repoints gActive, which every live editor paints from.
    auto third = openEditor();
    EXPECT_EQ(Theme::gActive, &Theme::kDark);
    // The first editor switched itself to light, yet its next render is dark, because its painting
    // follows the shared pointer.
    image = gui_test::renderComponent(*first);
    EXPECT_TRUE(gui_test::pixelIs(image, 8, 8, Theme::kDark.background));
    EXPECT_TRUE(gui_test::pixelIs(image, 22, 200, Theme::kDark.panel));
}
