// The all-users settings file as the fallback for the theme. It lives outside the test's HOME,
// so this program runs alone (RUN_SERIAL): while it exists, every editor opened would read it.

#include "GuiTestSupport.h"
#include "PluginEditor.h"
#include "Theme.h"

TIDEMARK_GUI_TEST_ENVIRONMENT();

TEST(EditorAllUsersSettings, AreTheFallbackAndAreNeverWritten)
{
    Theme::gActive = &Theme::kDark;
    gui_test::ScopedTempHome home;
    gui_test::ScopedAllUsersSettings allUsers("theme", 0);
    if (!allUsers.active())
        GTEST_SKIP() << "cannot create " << allUsers.path().getFullPathName()
                     << " (exists already or not writable)";
    const auto allUsersBefore = allUsers.path().loadFileAsString();

    // A per-user file without the key.
    ASSERT_TRUE(gui_test::writeSetting(home.settingsFile(), "unrelated", 7));

    TidemarkAudioProcessor processor;
    auto editor = std::make_unique<TidemarkAudioProcessorEditor>(processor);
    EXPECT_EQ(Theme::gActive, &Theme::kLight);
    EXPECT_EQ(editor->controls.themeButton.getButtonText(), "Light");

    editor->setTheme(1);
    EXPECT_EQ(gui_test::readSetting(home.settingsFile(), "theme"), "1");
    EXPECT_EQ(allUsers.path().loadFileAsString(), allUsersBefore);
    EXPECT_EQ(Theme::gActive, &Theme::kDark);
}
