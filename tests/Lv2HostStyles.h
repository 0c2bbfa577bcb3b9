#pragma once

// How LV2 hosts tell a plug-in where their song is: which time:Position keys they send, and
// when. Used by the lilv host on the built bundle and by the engine test of the LV2 play head.
//
// Measured: Ardour 7.3 sends time:frame, speed, bar, barBeat, beatUnit, beatsPerBar and
// beatsPerMinute, and no time:beat, on every block while it rolls and once when it stops or
// relocates. jalv 1.6.6 under a JACK timebase master sends the same keys, but only when
// something changes: the transport starts or stops, it relocates, or the tempo changes; the
// plug-in has to carry the position on by itself in between. Other hosts send time:beat on every
// block. LV2 counts beats and tempo in the meter's beat unit (eighths in 6/8); these hosts do so
// here. (Ardour 7.3 does not in 6/8: it counts the part of a beat and the tempo in quarter notes.)

#include "hosts_common.h"

#include <lv2/atom/forge.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace hosts
{
// The host's URID table; the plug-in maps its URIs while it is being instantiated.
class UridTable
{
public:
    UridTable()
    {
        mapFeature.handle = this;
        mapFeature.map = [](LV2_URID_Map_Handle self, const char* uri)
        { return static_cast<UridTable*>(self)->map(uri); };
        unmapFeature.handle = this;
        unmapFeature.unmap = [](LV2_URID_Unmap_Handle self, LV2_URID urid)
        { return static_cast<UridTable*>(self)->unmap(urid); };
    }

    UridTable(const UridTable&) = delete;
    UridTable& operator=(const UridTable&) = delete;

    LV2_URID map(const char* uri)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    const char* unmap(LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};

private:
    std::mutex mutex;
    std::vector<std::string> uris;
};

//==============================================================================
struct Lv2HostStyle
{
    const char* name;
    bool everyBlock;   // a position on every block, else only when the song changes
    bool sendsBeat;    // time:beat, else time:bar + time:barBeat
    float beatsPerBar; // the meter
    int32_t beatUnit;
};

inline void PrintTo(const Lv2HostStyle& style, std::ostream* os)
{
    *os << style.name;
}

// A test name for a host style and a scene played in it.
template <typename TestParamInfo> std::string styleAndSceneName(const TestParamInfo& test)
{
    return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
}

inline const std::vector<Lv2HostStyle> kLv2HostStyles{
    {"BarsOnChangeIn4_4", false, false, 4.0f, 4},  {"BarsOnChangeIn6_8", false, false, 6.0f, 8},
    {"BarsEveryBlockIn4_4", true, false, 4.0f, 4}, {"BeatEveryBlockIn4_4", true, true, 4.0f, 4},
    {"BeatEveryBlockIn6_8", true, true, 6.0f, 8},
};

// An atom buffer as a host connects to a plug-in's atom port: big enough for any block's events.
union alignas(8) AtomBuffer
{
    LV2_Atom_Sequence sequence;
    uint8_t bytes[16384];
};

// The host's side of an atom input port: the events of one block, written in time order between
// begin() and end().
class EventSequence
{
public:
    explicit EventSequence(UridTable& urids) { lv2_atom_forge_init(&forge, &urids.mapFeature); }

    LV2_Atom_Forge& begin()
    {
        lv2_atom_forge_set_buffer(&forge, buffer.bytes, sizeof(buffer.bytes));
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        return forge;
    }

    const LV2_Atom_Sequence& end()
    {
        lv2_atom_forge_pop(&forge, &frame);
        return buffer.sequence;
    }

    AtomBuffer buffer{};

private:
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame frame{};
};

// Writes a host's time:Position events into the atom sequence of each block.
class PositionWriter
{
public:
    PositionWriter(const Lv2HostStyle& styleIn, UridTable& uridsIn) : style(styleIn), urids(uridsIn)
    {
    }

    // At the block's first frame: always in the every-block style, else when the song is not
    // where the last block left it.
    void writeBlockStart(LV2_Atom_Forge& forge, const Transport& transport)
    {
        if (style.everyBlock || !isWhereItWasLeft(transport))
            writeAt(forge, 0, transport);
    }

    // A change inside the block, at a frame offset.
    void writeAt(LV2_Atom_Forge& forge, uint32_t offset, const Transport& transport)
    {
        const double beats = transport.beat * style.beatUnit / 4.0; // in the meter's beat unit
        const double bar = std::floor(beats / style.beatsPerBar);

        lv2_atom_forge_frame_time(&forge, offset);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, map(LV2_TIME__frame));
        lv2_atom_forge_long(&forge, transport.frame);
        lv2_atom_forge_key(&forge, map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, transport.rolling ? 1.0f : 0.0f);
        if (style.sendsBeat)
        {
            lv2_atom_forge_key(&forge, map(LV2_TIME__beat));
            lv2_atom_forge_double(&forge, beats);
        }
        else
        {
            lv2_atom_forge_key(&forge, map(LV2_TIME__bar));
            lv2_atom_forge_long(&forge, static_cast<int64_t>(bar));
            lv2_atom_forge_key(&forge, map(LV2_TIME__barBeat));
            lv2_atom_forge_float(&forge, static_cast<float>(beats - bar * style.beatsPerBar));
        }
        lv2_atom_forge_key(&forge, map(LV2_TIME__beatUnit));
        lv2_atom_forge_int(&forge, style.beatUnit);
        lv2_atom_forge_key(&forge, map(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge, style.beatsPerBar);
        lv2_atom_forge_key(&forge, map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, static_cast<float>(transport.bpm * style.beatUnit / 4.0));
        lv2_atom_forge_pop(&forge, &object);
        ++positionsSent;
    }

    // Where the song will be at the next block's start, if nothing changes it.
    void blockDone(const Transport& next) { expected = next; }

    size_t positionsSent = 0;

private:
    bool isWhereItWasLeft(const Transport& transport) const
    {
        return expected.has_value() && expected->rolling == transport.rolling &&
               expected->bpm == transport.bpm && std::abs(expected->beat - transport.beat) < 1.0e-9;
    }

    LV2_URID map(const char* uri) { return urids.map(uri); }

    Lv2HostStyle style;
    UridTable& urids;
    std::optional<Transport> expected;
};
} // namespace hosts
