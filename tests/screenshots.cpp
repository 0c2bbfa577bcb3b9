// The README's pictures of the plug-in window, with the live view as a user sees it while the
// host plays: a drum loop runs through the real processor under a playing play head, then the
// real editor paints itself into <folder>/screenshot-dark.png (first use, so the dark theme and an
// empty strip) and, after a click on the theme button, into <folder>/screenshot-light.png (the
// strip naming that change).
//
//   tidemark_screenshots <folder>
//
// scripts/screenshots.sh runs it into docs/; ctest runs it into the build folder, so that it keeps
// working. It fails when the view would show no playhead or a slice without a level.

#include "GuiTestSupport.h"
#include "PluginEditor.h"
#include "ScriptedPlayHead.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr double kBpm = 120.0;
constexpr int kBlockSize = 512;
// Four beats fill every slice of the cycle (one beat at the default rate); a third of a fifth
// leaves the playhead where the gain is on its way back up.
constexpr double kBeatsPlayed = 4.3;

// A drum loop at the session tempo: a kick that falls in pitch on every beat, a noisy hat on every
// off-beat and a bass note underneath, so that the slices of the cycle show different levels.
class DrumLoop
{
public:
    float next()
    {
        const double t = static_cast<double>(sample++) / kSampleRate;
        const double beat = 60.0 / kBpm;
        const double sinceBeat = std::fmod(t, beat);
        const double sinceOffBeat = std::fmod(t + 0.5 * beat, beat);
        constexpr double twoPi = juce::MathConstants<double>::twoPi;

        // The kick's tone falls from 150 Hz to 50 Hz over its first few tens of milliseconds.
        constexpr double sweep = 0.03;
        const double kickCycles =
            50.0 * sinceBeat + 100.0 * sweep * (1.0 - std::exp(-sinceBeat / sweep));
        const double kick = 0.8 * std::exp(-sinceBeat / 0.12) * std::sin(twoPi * kickCycles);
        const double hat =
            0.25 * std::exp(-sinceOffBeat / 0.025) * (2.0 * noise.nextDouble() - 1.0);
        const double bass =
            0.2 * std::sin(twoPi * 55.0 * t) * (0.7 + 0.3 * std::sin(twoPi * t / 3.0));
        return static_cast<float>(kick + hat + bass);
    }

private:
    juce::Random noise{20240611};
    int sample = 0;
};

// Plays the loop through the processor in blocks, the host's transport rolling from the song
// start, as a host's playing session does.
void playDrumLoop(TidemarkAudioProcessor& processor)
{
    ScriptedPlayHead playHead;
    playHead.frame = playingAt(kBpm, 0.0);
    processor.setPlayHead(&playHead);
    processor.prepareToPlay(kSampleRate, kBlockSize);

    DrumLoop loop;
    juce::AudioBuffer<float> buffer(2, kBlockSize);
    juce::MidiBuffer midi;
    const auto total = static_cast<int>(kBeatsPlayed * 60.0 / kBpm * kSampleRate);
    for (int done = 0; done < total; done += buffer.getNumSamples())
    {
        buffer.setSize(2, std::min(kBlockSize, total - done), false, false, true);
        for (int j = 0; j < buffer.getNumSamples(); ++j)
        {
            const float x = loop.next();
            buffer.setSample(0, j, x);
            buffer.setSample(1, j, x);
        }
        processor.processBlock(buffer, midi);
        playHead.advance(buffer.getNumSamples(), kSampleRate);
    }
    processor.setPlayHead(nullptr);
}

bool showsLevelsAndPlayhead(const TidemarkAudioProcessor& processor)
{
    for (const auto& peak : processor.inputPeaks)
        if (!(peak.load() > 0.0f))
            return false;
    return processor.displayPlaying.load();
}

bool writePng(juce::Component& component, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() &&
           juce::PNGImageFormat().writeImageToStream(gui_test::renderComponent(component), out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder for the PNG files>\n", argv[0]);
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    folder.createDirectory();

    // No settings file: the window opens as on first use.
    const gui_test::ScopedTempHome home;
    const juce::ScopedJuceInitialiser_GUI gui;

    TidemarkAudioProcessor processor;
    playDrumLoop(processor);
    if (!showsLevelsAndPlayhead(processor))
    {
        std::fprintf(stderr, "the view would show no playhead or a slice without a level\n");
        return 1;
    }

    TidemarkAudioProcessorEditor editor(processor);
    bool written = writePng(editor, folder.getChildFile("screenshot-dark.png"));
    // What a click on the theme button runs, without the pressed look that a click simulated off
    // screen would leave on the button.
    editor.controls.themeButton.onClick();
    written = written && writePng(editor, folder.getChildFile("screenshot-light.png"));
    if (!written)
    {
        std::fprintf(stderr, "cannot write the pictures into %s\n",
                     folder.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf("wrote %s/screenshot-dark.png and screenshot-light.png\n",
                folder.getFullPathName().toRawUTF8());
    return 0;
}
