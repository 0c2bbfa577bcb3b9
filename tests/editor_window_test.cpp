// The editor in a real window under Xvfb, driven by a real pointer: the dial's double-click
// reset, the rate list opening inside the plug-in window, and resizing with the corner.

#include "GuiTestSupport.h"
#include "ParameterAccess.h"
#include "ParameterIds.h"
#include "PluginEditor.h"
#include "Theme.h"

TIDEMARK_GUI_TEST_ENVIRONMENT();

namespace
{
// Shows one editor in a real desktop window for each test, with the settings kept in a scratch
// home.
class EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body too.
        if (!gui_test::hasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        // The row highlight check below expects the dark accent, which is also what an editor
        // opens with when no setting is stored.
        Theme::gActive = &Theme::kDark;
        editor = std::make_unique<TidemarkAudioProcessorEditor>(processor);
        window = std::make_unique<gui_test::ScopedDesktopWindow>(*editor);
        // A failed ASSERT in SetUp stops the test before its body runs.
        ASSERT_TRUE(editor->isShowing());
    }

    void TearDown() override
    {
        // Closes any menu a test left open and lets the message loop handle that, then drops the
        // window before the editor it was built around.
        juce::PopupMenu::dismissAllActiveMenus();
        gui_test::pumpMessages(50);
        window.reset();
        editor.reset();
    }

    float raw(const char* id) const { return rawValue(processor, id); }

    // The open popup menu window, if any.
    static juce::Component* openMenu()
    {
        // A menu counts as open only while it is the modal component and is named "menu"; any
        // other modal component gives null.
        auto* modal = juce::Component::getCurrentlyModalComponent();
        return modal != nullptr && modal->getName() == "menu" ? modal : nullptr;
    }

    // The menu's item rows, top to bottom.
    static std::vector<juce::Component*> menuRows(juce::Component& menu)
    {
        // Only visible children with a height count as rows. They are sorted by Y, so index 0 is
        // the top row.
        std::vector<juce::Component*> rows;
        for (auto* child : menu.getChildren())
            if (child->isVisible() && child->getHeight() > 0)
                rows.push_back(child);
        std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->getY() < b->getY(); });
        return rows;
    }

    gui_test::ScopedTempHome home;
    TidemarkAudioProcessor processor;
    std::unique_ptr<TidemarkAudioProcessorEditor> editor;
    std::unique_ptr<gui_test::ScopedDesktopWindow> window;
};
} // namespace

TEST_F(EditorWindow, DoubleClickOnTheDepthDialRestoresItsDefault)
{
    // Starts away from 0.8, the value the double-click must bring back.
    setParameter(processor, ParamId::kDepth, 0.3f);
    ASSERT_FLOAT_EQ(raw(ParamId::kDepth), 0.3f);

    ASSERT_TRUE(gui_test::doubleClick(editor->controls.depthDial));
    EXPECT_TRUE(
        gui_test::waitUntil([this] { return std::abs(raw(ParamId::kDepth) - 0.8f) < 1e-6f; }))
        << "depth is " << raw(ParamId::kDepth);
    // The dial itself must follow the parameter, so the widget and the value agree.
    EXPECT_NEAR(editor->controls.depthDial.getValue(), 0.8, 1e-6);
}

TEST_F(EditorWindow, RateListOpensInsideThePluginWindowOnTheCurrentRate)
{
    auto& box = editor->controls.rateBox;
    // Selected IDs start at 1 while rows start at 0, so ID 3 is row 2 below. Row 3 picks raw rate
    // 3.0, which shows as 1/8.
    ASSERT_EQ(box.getSelectedId(), 3); // "1/4", the default
    ASSERT_TRUE(gui_test::click(box));
    ASSERT_TRUE(gui_test::waitUntil([] { return openMenu() != nullptr; })) << "the list opens";
    auto* menu = openMenu();

    // The menu sits in the editor's top-level component rather than in a window of its own, and it
    // stays within the editor's screen area.
    EXPECT_EQ(menu->getParentComponent(), editor->getTopLevelComponent());
    EXPECT_FALSE(menu->isOnDesktop()) << "no window of its own";
    EXPECT_TRUE(editor->getScreenBounds().contains(menu->getScreenBounds()));
    // The menu is drawn unscaled, in the plug-in window's own units.
    EXPECT_GE(menu->getWidth(), box.getWidth());
    EXPECT_GE(menu->getScreenBounds().getWidth(), box.getScreenBounds().getWidth());

    const auto rows = menuRows(*menu);
    ASSERT_EQ(rows.size(), 5u);
    for (auto* row : rows)
    {
        EXPECT_EQ(row->getX(), rows.front()->getX()) << "one column";
        EXPECT_EQ(row->getHeight(), 22) << "as high as the box's text";
    }

    // The current rate's row is highlighted: the accent colour fills it, and only it.
    const auto image = gui_test::renderComponent(*menu);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Probes 3 pixels in from each row's left edge, at the row's vertical centre. Only row 2,
        // the current rate, may show the dark accent within a tolerance of 4.
        const auto probe = rows[i]->getBounds().getCentre().withX(rows[i]->getX() + 3);
        const bool current = i == 2;
        EXPECT_EQ(
            gui_test::coloursMatch(image.getPixelAt(probe.x, probe.y), Theme::kDark.accent, 4),
            current)
            << "row " << i;
    }

    // Picking "1/8" with the pointer sets the parameter.
    ASSERT_TRUE(gui_test::click(*rows[3]));
    EXPECT_TRUE(gui_test::waitUntil([] { return openMenu() == nullptr; }));
    EXPECT_TRUE(gui_test::waitUntil([this] { return raw(ParamId::kRate) == 3.0f; }))
        << "rate is " << raw(ParamId::kRate);
    EXPECT_EQ(box.getText(), "1/8");
}

TEST_F(EditorWindow, CornerResizerKeepsTheRatioAndTheLimits)
{
    auto* corner = editor->getChildComponent(1);
    // Child 1 must be the corner resizer; the cast guards the index.
    ASSERT_NE(dynamic_cast<juce::ResizableCornerComponent*>(corner), nullptr);

    // Drags run in sequence, each from the size the previous one left: a moderate drag, one far
    // past the maximum, one far past the minimum, then a mostly downward one from the minimum.
    const juce::Point<int> drags[] = {{300, 40}, {2000, 2000}, {-2000, -2000}, {120, 300}};
    for (const auto& drag : drags)
    {
        SCOPED_TRACE(drag.toString());
        const auto before = editor->getBounds();
        const auto start = gui_test::screenCentreOf(*corner);
        ASSERT_TRUE(gui_test::movePointerTo(start));
        ASSERT_TRUE(gui_test::pressPointer());
        // The pointer stops halfway before it reaches the end point.
        ASSERT_TRUE(gui_test::movePointerTo(start + drag / 2));
        ASSERT_TRUE(gui_test::movePointerTo(start + drag));
        ASSERT_TRUE(gui_test::releasePointer());

        EXPECT_NE(editor->getBounds(), before) << "the drag resized the window";
        EXPECT_EQ(editor->getPosition(), before.getPosition()) << "the top-left corner stays";
        EXPECT_TRUE(gui_test::hasAllowedSize(*editor));
        const int w = editor->getWidth();
        const int h = editor->getHeight();

        // The content scales by the smaller of its two ratios to 662 by 458; at the 1324 by 916
        // maximum both ratios are 2.
        const float scale =
            juce::jmin(static_cast<float>(w) / 662.0f, static_cast<float>(h) / 458.0f);
        EXPECT_FLOAT_EQ(editor->content.getTransform().mat00, scale);
        // The corner stays an 18 by 18 square in the bottom right.
        EXPECT_EQ(corner->getBounds(), juce::Rectangle<int>(w - 18, h - 18, 18, 18));

        if (drag.x > 1000)
        {
            EXPECT_EQ(juce::Point<int>(w, h), juce::Point<int>(1324, 916)) << "held at the maximum";
        }
        if (drag.x < -1000)
        {
            // Only the height is checked at the minimum.
            EXPECT_EQ(h, 344) << "held at the minimum";
        }
    }
}
