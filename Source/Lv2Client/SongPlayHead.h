#pragma once

// The song position an LV2 host sends, turned into the play head the processor reads.
//
// LV2 hosts send a time:Position object only when something changes (transport start or stop,
// relocation, tempo or meter change), many of them with time:bar and time:barBeat but no
// time:beat, and they count beats, tempo included, in the meter's beat unit (eighths in 6/8).
// This play head holds the last position, moves it on by the frames processed at the host's
// speed and tempo, and answers in quarter notes at each block's first frame: what a VST3 host
// gives the processor on every block.

#include <juce_audio_basics/juce_audio_basics.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <optional>

namespace tidemark::lv2
{
class SongPlayHead final : public juce::AudioPlayHead
{
public:
    SongPlayHead(LV2_URID_Map map, double sampleRateIn) : sampleRate(sampleRateIn), urids(map) {}

    // Takes the block's time:Position event, if this is one; a later one replaces an earlier one.
    void readNewInfo(const LV2_Atom_Event* event)
    {
        if (const auto* object = positionObject(event->body))
            takePosition(*object, event->time.frames);
    }

    // Moves the held position past the frames just processed, ready for the next block.
    void advance(uint32_t numFrames) { moveBy(static_cast<double>(numFrames)); }

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!heardFromHost)
            return {};

        PositionInfo info;
        info.setIsPlaying(speed != 0.0);
        if (tempo.has_value())
            info.setBpm(*tempo);
        if (quarterNotes.has_value())
            info.setPpqPosition(*quarterNotes);
        if (timeSignature.has_value())
            info.setTimeSignature(*timeSignature);
        if (frame.has_value() && std::isfinite(*frame))
        {
            info.setTimeInSamples(static_cast<int64_t>(std::llround(*frame)));
            info.setTimeInSeconds(*frame / sampleRate);
        }
        return info;
    }

private:
    struct Urids
    {
        explicit Urids(LV2_URID_Map map)
        {
            const auto get = [&map](const char* uri) { return map.map(map.handle, uri); };
            atomObject = get(LV2_ATOM__Object);
            atomBlank = get(LV2_ATOM__Blank);
            atomBool = get(LV2_ATOM__Bool);
            atomInt = get(LV2_ATOM__Int);
            atomLong = get(LV2_ATOM__Long);
            atomFloat = get(LV2_ATOM__Float);
            atomDouble = get(LV2_ATOM__Double);
            position = get(LV2_TIME__Position);
            frame = get(LV2_TIME__frame);
            speed = get(LV2_TIME__speed);
            bar = get(LV2_TIME__bar);
            barBeat = get(LV2_TIME__barBeat);
            beat = get(LV2_TIME__beat);
            beatUnit = get(LV2_TIME__beatUnit);
            beatsPerBar = get(LV2_TIME__beatsPerBar);
            beatsPerMinute = get(LV2_TIME__beatsPerMinute);
        }

        LV2_URID atomObject, atomBlank, atomBool, atomInt, atomLong, atomFloat, atomDouble;
        LV2_URID position, frame, speed, bar, barBeat, beat, beatUnit, beatsPerBar, beatsPerMinute;
    };

    const LV2_Atom_Object* positionObject(const LV2_Atom& atom) const
    {
        if (atom.type != urids.atomObject && atom.type != urids.atomBlank)
            return nullptr;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&atom);
        return object->body.otype == urids.position ? object : nullptr;
    }

    // A position that holds at `offset` frames into the block: taken back to the block's start.
    void takePosition(const LV2_Atom_Object& object, int64_t offset)
    {
        const LV2_Atom *frameAtom = nullptr, *speedAtom = nullptr, *barAtom = nullptr,
                       *barBeatAtom = nullptr, *beatAtom = nullptr, *beatUnitAtom = nullptr,
                       *beatsPerBarAtom = nullptr, *tempoAtom = nullptr;
        lv2_atom_object_get(&object, urids.frame, &frameAtom, urids.speed, &speedAtom, urids.bar,
                            &barAtom, urids.barBeat, &barBeatAtom, urids.beat, &beatAtom,
                            urids.beatUnit, &beatUnitAtom, urids.beatsPerBar, &beatsPerBarAtom,
                            urids.beatsPerMinute, &tempoAtom, 0);

        heardFromHost = true;
        speed = numberIn(speedAtom).value_or(0.0); // no speed: stopped, as the framework reads it

        // LV2 counts beats and tempo in the meter's beat unit, the processor in quarter notes.
        const auto beatUnit = numberIn(beatUnitAtom).value_or(4.0);
        const bool beatUnitKnown = beatUnit >= 1.0 && beatUnit < 1.0e6;
        const double quarterNotesPerBeat = 4.0 / beatUnit;

        // A tempo the processor could not use is no tempo: the last usable one stays.
        if (const auto bpm = numberIn(tempoAtom);
            bpm.has_value() && beatUnitKnown && *bpm > 0.0 && std::isfinite(*bpm))
            tempo = *bpm * quarterNotesPerBeat;

        const auto beatsPerBar = numberIn(beatsPerBarAtom);
        timeSignature.reset();
        if (beatUnitKnown && beatsPerBar.has_value() && *beatsPerBar >= 1.0 && *beatsPerBar < 1.0e6)
            timeSignature =
                TimeSignature{static_cast<int>(*beatsPerBar), static_cast<int>(beatUnit)};

        quarterNotes.reset();
        if (const auto beats = beatsSinceSongStart(beatAtom, barAtom, barBeatAtom, beatsPerBar);
            beats.has_value() && beatUnitKnown)
            quarterNotes = *beats * quarterNotesPerBeat;

        frame = numberIn(frameAtom);
        moveBy(-static_cast<double>(offset));
    }

    // Moves the held position by a number of the block's frames, at the host's speed and tempo;
    // a song position without a tempo cannot move, so it holds only where the host gave it.
    void moveBy(double blockFrames)
    {
        const double frames = blockFrames * speed;
        if (frames == 0.0)
            return;
        if (quarterNotes.has_value())
            quarterNotes =
                tempo.has_value()
                    ? std::optional(*quarterNotes + frames * *tempo / (60.0 * sampleRate))
                    : std::nullopt;
        if (frame.has_value())
            *frame += frames;
    }

    // time:beat when the host sends it, else the bar's first beat plus the beat within the bar.
    std::optional<double> beatsSinceSongStart(const LV2_Atom* beat, const LV2_Atom* bar,
                                              const LV2_Atom* barBeat,
                                              std::optional<double> beatsPerBar) const
    {
        if (const auto beats = numberIn(beat))
            return beats;
        const auto bars = numberIn(bar);
        const auto beatInBar = numberIn(barBeat);
        if (bars.has_value() && beatInBar.has_value() && beatsPerBar.has_value())
            return *bars * *beatsPerBar + *beatInBar;
        return std::nullopt;
    }

    std::optional<double> numberIn(const LV2_Atom* atom) const
    {
        if (atom == nullptr)
            return std::nullopt;
        const void* body = atom + 1;
        if (atom->type == urids.atomFloat && atom->size == sizeof(float))
            return *static_cast<const float*>(body);
        if (atom->type == urids.atomDouble && atom->size == sizeof(double))
            return *static_cast<const double*>(body);
        if ((atom->type == urids.atomInt || atom->type == urids.atomBool) &&
            atom->size == sizeof(int32_t))
            return *static_cast<const int32_t*>(body);
        if (atom->type == urids.atomLong && atom->size == sizeof(int64_t))
            return static_cast<double>(*static_cast<const int64_t*>(body));
        return std::nullopt;
    }

    const double sampleRate;
    const Urids urids;

    bool heardFromHost = false;
    double speed = 0.0;
    std::optional<double> tempo;
    std::optional<double> quarterNotes; // at the first frame of the next block
    std::optional<TimeSignature> timeSignature;
    std::optional<double> frame;
};
} // namespace tidemark::lv2
