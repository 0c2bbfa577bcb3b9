#pragma once

#include <juce_graphics/juce_graphics.h>

// One theme's colours by role; the custom paint code reads them from Theme::gActive at every paint.
struct ThemePalette
{
    bool isDark;
    juce::Colour background;
    juce::Colour panel;
    juce::Colour panelOutline;
    juce::Colour control;
    juce::Colour controlOutline;
    juce::Colour accent;
    juce::Colour text;
    juce::Colour level;
    juce::Colour playhead;
};

namespace Theme
{
inline const ThemePalette kLight{false,
                                 juce::Colour(0xffffffff),
                                 juce::Colour(0xffffffff),
                                 juce::Colour(0xffa8b8d4),
                                 juce::Colour(0xffffffff),
                                 juce::Colour(0xff7090b8),
                                 juce::Colour(0xff2070d0),
                                 juce::Colour(0xff1f3a5c),
                                 juce::Colour(0xff8fb8e8),
                                 juce::Colour(0xff4ab86b)};

inline const ThemePalette kDark{true,
                                juce::Colour(0xff323e44),
                                juce::Colour(0xff202036),
                                juce::Colour(0xff404060),
                                juce::Colour(0xff3a3a5c),
                                juce::Colour(0xff555577),
                                juce::Colour(0xff00d4ff),
                                juce::Colour(0xffc8c8d8),
                                juce::Colour(0xff3d6a8a),
                                juce::Colour(0xff5ec77d)};

// Shared by every editor in the process; only the editor's start-up read and setTheme change it.
inline const ThemePalette* gActive = &kDark;
} // namespace Theme

// The frame every custom-drawn panel sits in: a rounded fill with a one-pixel outline inside it.
inline void drawPanelFrame(juce::Graphics& g, juce::Rectangle<float> bounds,
                           const ThemePalette& palette)
{
    constexpr float corner = 6.0f;
    g.setColour(palette.panel);
    g.fillRoundedRectangle(bounds, corner);
    g.setColour(palette.panelOutline);
    g.drawRoundedRectangle(bounds.reduced(0.5f), corner, 1.0f);
}
