#pragma once

// Helpers for tests that drive the editor: an X display JUCE can use without a window manager, a
// message loop the test pumps by hand, a private HOME for the settings file, and a real pointer.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "WindowManagerAtoms.h"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace juce
{
// JUCE's own loop step; modal loops are off, so this is the only way to run the queue from a test.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace gui_test
{
//==============================================================================
// Interns kWindowManagerAtoms on $DISPLAY. Call it before the JUCE initialiser. The connection
// stays open for the life of the process: Xvfb resets (and forgets the atoms) when its last client
// leaves. libX11 is loaded at run time, as JUCE does, so test targets need no extra link.
// Returns false when there is no display to talk to.
inline bool prepareXvfbDisplay()
{
    static const bool prepared = []
    {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == 0)
            return false;

        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (x11 == nullptr)
            return false;

        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        using Flush = int (*)(void*);
        auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
        if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
            return false;

        void* display = openDisplay(name);
        if (display == nullptr)
            return false;

        for (const char* atom : kWindowManagerAtoms)
            internAtom(display, atom, 0);
        flush(display);
        return true;
    }();
    return prepared;
}

inline bool hasDisplay()
{
    return prepareXvfbDisplay();
}

//==============================================================================
// Runs whatever the message queue holds for about `ms` milliseconds (timers, repaints, X events).
inline void pumpMessages(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline)
    {
        while (std::chrono::steady_clock::now() < deadline &&
               juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Pumps the queue until `condition` holds; false if it still does not after `timeoutMs`.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pumpMessages(5);
    }
    return true;
}

//==============================================================================
// A fresh, empty HOME for the life of the test, so the per-user settings file
// (~/Fernwick Audio/Tidemark.settings) is the test's own and nothing lands in the real one.
class ScopedTempHome
{
public:
    // mkdtemp, not a "first free name" search: tests run as parallel processes, and two of them
    // picking the same folder would delete each other's settings.
    ScopedTempHome() : folder(makeUniqueFolder())
    {
        if (const char* home = std::getenv("HOME"))
        {
            hadHome = true;
            previousHome = home;
        }
        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTempHome()
    {
        if (hadHome)
            setenv("HOME", previousHome.toRawUTF8(), 1);
        else
            unsetenv("HOME");
        folder.deleteRecursively();
    }

    const juce::File& home() const { return folder; }
    juce::File settingsFile() const
    {
        return folder.getChildFile("Fernwick Audio").getChildFile("Tidemark.settings");
    }

private:
    static juce::File makeUniqueFolder()
    {
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("tidemark-home-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary HOME");
        return juce::File(pattern);
    }

    juce::File folder;
    juce::String previousHome;
    bool hadHome = false;

    JUCE_DECLARE_NON_COPYABLE(ScopedTempHome)
};

// Reads one value from a settings file the way the editor stores it; an empty string if absent.
inline juce::String readSetting(const juce::File& file, juce::StringRef key)
{
    if (!file.existsAsFile())
        return {};
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile props(file, options);
    return props.getValue(key);
}

// Writes (or replaces) one value in a settings file, creating its folder as needed.
inline bool writeSetting(const juce::File& file, juce::StringRef key, const juce::var& value)
{
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile props(file, options);
    props.setValue(key, value);
    return props.saveIfNeeded();
}

// The all-users settings file (/var/Fernwick Audio/Tidemark.settings), written only when absent
// and removed afterwards, with its folder if this created it. `active()` is false when the file
// already existed or could not be written; the test should then skip.
class ScopedAllUsersSettings
{
public:
    ScopedAllUsersSettings(juce::StringRef key, const juce::var& value)
    {
        if (file.exists())
            return;
        createdFolder = !folder.exists();
        if (createdFolder && !folder.createDirectory())
            return;
        created = writeSetting(file, key, value);
        if (!created)
            removeCreatedFolder();
    }

    ~ScopedAllUsersSettings()
    {
        if (created)
            file.deleteFile();
        removeCreatedFolder();
    }

    bool active() const { return created; }
    const juce::File& path() const { return file; }

private:
    void removeCreatedFolder()
    {
        if (createdFolder && folder.isDirectory() &&
            folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0)
            folder.deleteFile();
    }

    juce::File folder{"/var/Fernwick Audio"};
    juce::File file{folder.getChildFile("Tidemark.settings")};
    bool createdFolder = false;
    bool created = false;

    JUCE_DECLARE_NON_COPYABLE(ScopedAllUsersSettings)
};

//==============================================================================
// Puts a component (the editor) on the X display in its own window, in front and focused, so a
// real pointer reaches it and popups stay open. The window goes when this does (or its
// component does).
class ScopedDesktopWindow
{
public:
    explicit ScopedDesktopWindow(juce::Component& c, juce::Point<int> topLeft = {40, 40})
        : component(&c)
    {
        c.setTopLeftPosition(topLeft);
        c.addToDesktop(0);
        c.setVisible(true);
        c.toFront(true);
        waitUntil([&c] { return c.isShowing() && c.getPeer() != nullptr; });
        pumpMessages(100);
        c.grabKeyboardFocus();
        pumpMessages(50);
    }

    ~ScopedDesktopWindow()
    {
        if (component != nullptr && component->isOnDesktop())
            component->removeFromDesktop();
        pumpMessages(20);
    }

private:
    juce::Component::SafePointer<juce::Component> component;

    JUCE_DECLARE_NON_COPYABLE(ScopedDesktopWindow)
};

//==============================================================================
// Real pointer input through xdotool (XTEST). Positions are taken from the component in screen
// pixels, so they already include the editor's scale transform.
inline bool runXdotool(const juce::String& arguments)
{
    const auto command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.toRawUTF8()) == 0;
}

inline juce::Point<int> screenPointOf(juce::Component& c, juce::Point<float> local)
{
    return c.localPointToGlobal(local).roundToInt();
}

inline juce::Point<int> screenCentreOf(juce::Component& c)
{
    return screenPointOf(c, c.getLocalBounds().toFloat().getCentre());
}

// The pointer stops at the screen's top-left edge, as it does on a real screen.
inline bool movePointerTo(juce::Point<int> screen)
{
    const bool ok = runXdotool("mousemove " + juce::String(juce::jmax(0, screen.x)) + " " +
                               juce::String(juce::jmax(0, screen.y)));
    pumpMessages(60);
    return ok;
}

inline bool movePointerTo(juce::Component& c)
{
    return movePointerTo(screenCentreOf(c));
}

inline bool pressPointer()
{
    const bool ok = runXdotool("mousedown 1");
    pumpMessages(60);
    return ok;
}

inline bool releasePointer()
{
    const bool ok = runXdotool("mouseup 1");
    pumpMessages(60);
    return ok;
}

inline bool clickAt(juce::Point<int> screen)
{
    const bool ok = movePointerTo(screen) && runXdotool("click 1");
    pumpMessages(100);
    return ok;
}

inline bool click(juce::Component& c)
{
    return clickAt(screenCentreOf(c));
}

// Two clicks well inside JUCE's double-click interval.
inline bool doubleClickAt(juce::Point<int> screen)
{
    const bool ok = movePointerTo(screen) && runXdotool("click --repeat 2 --delay 60 1");
    pumpMessages(150);
    return ok;
}

inline bool doubleClick(juce::Component& c)
{
    return doubleClickAt(screenCentreOf(c));
}

//==============================================================================
// Painting into images and reading colours back. Probes allow for antialiasing; nothing here
// compares whole images, since glyph shapes differ between framework versions.

// The component as it paints itself, in its own coordinates, at one image pixel per unit.
inline juce::Image renderComponent(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

inline juce::String describe(juce::Colour c)
{
    return "0x" + c.toDisplayString(true);
}

inline bool coloursMatch(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance &&
           std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

// The pixel at (x, y) is `expected`, each channel within `tolerance`.
inline ::testing::AssertionResult pixelIs(const juce::Image& image, int x, int y,
                                          juce::Colour expected, int tolerance = 3)
{
    const auto actual = image.getPixelAt(x, y);
    if (coloursMatch(actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << describe(actual) << ", expected "
           << describe(expected) << " within " << tolerance;
}

// Some pixel within `radius` of (x, y) is `expected`: for thin antialiased strokes whose exact
// pixel coverage depends on the rasteriser.
inline ::testing::AssertionResult pixelNear(const juce::Image& image, int x, int y,
                                            juce::Colour expected, int radius = 1,
                                            int tolerance = 24)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (coloursMatch(image.getPixelAt(x + dx, y + dy), expected, tolerance))
                return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no pixel within " << radius << " of (" << x << ", " << y << ") is "
           << describe(expected) << "; the centre is " << describe(image.getPixelAt(x, y));
}

inline int colourDistance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
           std::abs(a.getBlue() - b.getBlue());
}

// The pixel at (x, y) is nearer `expected` than `other`: for edges that are partly covered.
inline ::testing::AssertionResult pixelCloserTo(const juce::Image& image, int x, int y,
                                                juce::Colour expected, juce::Colour other)
{
    const auto actual = image.getPixelAt(x, y);
    if (colourDistance(actual, expected) < colourDistance(actual, other))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << describe(actual) << ", nearer "
           << describe(other) << " than " << describe(expected);
}

// The editor's size lies within its limits (496 x 344 to 1324 x 916) and keeps the canvas's
// 662:458 aspect ratio to within a pixel.
inline ::testing::AssertionResult hasAllowedSize(const juce::Component& editor)
{
    const int w = editor.getWidth();
    const int h = editor.getHeight();
    if (w < 496 || w > 1324 || h < 344 || h > 916 || std::abs(w - h * (662.0 / 458.0)) > 1.0)
        return ::testing::AssertionFailure() << "size " << w << " x " << h;
    return ::testing::AssertionSuccess();
}

//==============================================================================
// One JUCE GUI start-up for the whole test program, after the display has been prepared.
// Register it once per test program with TIDEMARK_GUI_TEST_ENVIRONMENT().
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        prepareXvfbDisplay();
        juceGui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { juceGui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceGui;
};

} // namespace gui_test

#define TIDEMARK_GUI_TEST_ENVIRONMENT()                                                            \
    [[maybe_unused]] static ::testing::Environment* const tidemarkGuiEnvironment =                 \
        ::testing::AddGlobalTestEnvironment(new ::gui_test::JuceGuiEnvironment)

// Skips a test that needs a real window when the program runs without an X display.
#define TIDEMARK_REQUIRE_DISPLAY()                                                                 \
    do                                                                                             \
    {                                                                                              \
        if (!::gui_test::hasDisplay())                                                             \
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";                             \
    } while (false)
