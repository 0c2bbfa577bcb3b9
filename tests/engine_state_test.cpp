// Saved state: the exact bytes the host stores, restoring them, and everything a host or a damaged
// session file can hand back instead.
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

using namespace engine_test;

namespace
{

// The magic word a state's first four bytes must carry, stored least significant byte first; the
// WrongMagic and MagicBytesReversed cases expect any other value to be ignored.
constexpr std::uint32_t kMagic = 0x21324356;

// Returns the saved bytes as a string so that tests can compare, slice and corrupt them with
// ordinary string operations; an empty block maps to an empty string.
std::string saveState(juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    if (block.getSize() == 0)
        return {};
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

void restoreState(juce::AudioProcessor& processor, const std::string& bytes)
{
    // The size is narrowed to the int that setStateInformation takes; every input in this file is
    // a few hundred bytes at most, so the cast keeps its value.
    processor.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
}

void appendLittleEndian(std::string& bytes, std::uint32_t value)
{
    // Least significant byte first: 0x21324356 becomes 0x56, 0x43, 0x32, 0x21, the same bytes
    // DefaultStateBytes spells out literally.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xffu));
}

// The binary wrapper built by hand, so that the tests pin the format rather than the framework.
std::string wrap(const std::string& xml, std::optional<std::uint32_t> lengthField = std::nullopt,
                 std::uint32_t magic = kMagic, bool trailingZero = true)
{
    std::string bytes;
    appendLittleEndian(bytes, magic);
    // By default the length counts only the text, not the trailing zero: a 10-byte text gives a
    // field of 10 and 19 bytes in all. Passing lengthField lets a case put any other count in the
    // header.
    appendLittleEndian(bytes, lengthField.value_or(static_cast<std::uint32_t>(xml.size())));
    bytes += xml;
    if (trailingZero)
        bytes.push_back('\0');
    return bytes;
}

std::string xmlOf(const std::string& bytes)
{
    // Drops the 8-byte header and the single trailing zero, so bytes must be at least 9 long and
    // end in that zero. HeaderCountsTheTextOfAnyState asserts this first. A 100-byte state yields
    // the 91 bytes from offset 8.
    return bytes.substr(8, bytes.size() - 9);
}

using Values = std::map<std::string, float>;

// A std::map keyed by ID, so EXPECT_EQ compares all parameters at once and prints readable
// differences.
Values valuesOf(TidemarkAudioProcessor& processor)
{
    Values values;
    for (const auto* id : ParamId::kAll)
        values[id] = rawValue(processor, id);
    return values;
}

// Each of the six values differs from its default in the default state text (rate 2, depth 0.8,
// attack 2, release 45, shape -0.4, on 1), so a restore that falls back to any default shows up in
// a comparison.
const Values kNonDefaults = {{ParamId::kRate, 0.0f},   {ParamId::kDepth, 0.3f},
                             {ParamId::kAttack, 7.5f}, {ParamId::kRelease, 60.0f},
                             {ParamId::kShape, 0.5f},  {ParamId::kOn, 0.0f}};

// What a parameter holds after being set to a value: the framework snaps it to the interval in
// float arithmetic (a depth of 0.3 is held as 0.29999998).
float held(TidemarkAudioProcessor& processor, const std::string& id, float value)
{
    auto* param = processor.apvts.getParameter(id);
    // The same round trip a value takes when it is set, so expectations built from it can be
    // compared exactly with what the processor holds.
    return param->convertFrom0to1(param->convertTo0to1(value));
}

float defaultOf(TidemarkAudioProcessor& processor, const std::string& id)
{
    auto* param = processor.apvts.getParameter(id);
    // getDefaultValue is normalised, so it is mapped back to the plain range; for depth this is
    // the value the default state writes as 0.7999999523162842.
    return param->convertFrom0to1(param->getDefaultValue());
}

void setAll(TidemarkAudioProcessor& processor, const Values& values)
{
    // Each value goes through setParameter, so the processor ends up holding the snapped value
    // rather than necessarily the literal.
    for (const auto& [id, value] : values)
        setParameter(processor, id, value);
}

// The state a processor saves with every parameter away from its default.
std::string savedNonDefaults()
{
    // A fresh processor on each call, so the bytes depend only on kNonDefaults.
    TidemarkAudioProcessor source;
    setAll(source, kNonDefaults);
    return saveState(source);
}

// Counts every parameter change the host would be told about.
struct HostChangeCounter final : juce::AudioProcessorListener
{
    int changes = 0;
    // Each per-parameter notification is counted once; other kinds of processor change are ignored
    // by the empty override below.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

// A processor whose parameters all differ from their defaults, watched for host notifications.
struct StateFixture : ::testing::Test
{
    TidemarkAudioProcessor processor;
    HostChangeCounter host;
    // The values after setAll, recorded before the listener is attached.
    Values baseline;

    void SetUp() override
    {
        setAll(processor, kNonDefaults);
        baseline = valuesOf(processor);
        // Attached last, so the setup's own parameter changes are not counted and every test
        // starts with host.changes at 0.
        processor.addListener(&host);
    }

    // The baseline with some parameters changed to what they hold after being set to a value.
    Values baselineWith(const Values& changes)
    {
        // Unnamed parameters keep their baseline values; a change such as {kDepth, 0.5} replaces
        // only the depth entry, with its snapped value.
        auto values = baseline;
        for (const auto& [id, value] : changes)
            values[id] = held(processor, id, value);
        return values;
    }
    // Detaches the counter so the processor keeps no pointer to it after the test.
    void TearDown() override { processor.removeListener(&host); }
};

//==============================================================================

TEST(StateFormat, DefaultStateBytes)
{
    TidemarkAudioProcessor processor;
    // One space after the declaration, no newlines, and PARAM elements sorted by ID. Values are
    // written at double precision, so float defaults such as 0.8 and -0.4 show their float
    // rounding.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?> <Tidemark>)"
                            R"(<PARAM id="pumpattack" value="2.0"/>)"
                            R"(<PARAM id="pumpdepth" value="0.7999999523162842"/>)"
                            R"(<PARAM id="pumpon" value="1.0"/>)"
                            R"(<PARAM id="pumprate" value="2.0"/>)"
                            R"(<PARAM id="pumprelease" value="45.0"/>)"
                            R"(<PARAM id="pumpshape" value="-0.4000000357627869"/>)"
                            R"(</Tidemark>)";
    // The magic is written as literal bytes rather than through appendLittleEndian, so the byte
    // order is pinned independently of the helper.
    std::string expected("\x56\x43\x32\x21", 4);
    appendLittleEndian(expected, static_cast<std::uint32_t>(xml.size()));
    expected += xml;
    expected.push_back('\0');

    EXPECT_EQ(saveState(processor), expected);
}

TEST(StateFormat, HeaderCountsTheTextOfAnyState)
{
    const auto bytes = savedNonDefaults();
    ASSERT_GT(bytes.size(), 9u);
    // wrap recomputes the header from the extracted text, so the saved length field must equal the
    // text's length exactly, without the trailing zero.
    EXPECT_EQ(bytes.substr(0, 8), wrap(xmlOf(bytes)).substr(0, 8));
    EXPECT_EQ(bytes.back(), '\0');
    // The text is a single line, and the final byte is its only zero, which therefore works as a
    // terminator.
    EXPECT_EQ(xmlOf(bytes).find('\n'), std::string::npos);
    EXPECT_EQ(xmlOf(bytes).find('\0'), std::string::npos);
}

TEST_F(StateFixture, RoundTripRestoresEveryParameter)
{
    const auto saved = saveState(processor);

    TidemarkAudioProcessor other;
    restoreState(other, saved);
    EXPECT_EQ(valuesOf(other), valuesOf(processor));
    // Saving again must reproduce the bytes exactly, so a restore loses nothing the writer emits.
    EXPECT_EQ(saveState(other), saved);
    EXPECT_FALSE(other.restoringState.load());
}

TEST_F(StateFixture, RestoringTheCurrentStateTellsTheHostNothing)
{
    const auto before = valuesOf(processor);
    // Every restored value equals the current one, so the host should hear of no change at all.
    restoreState(processor, saveState(processor));
    EXPECT_EQ(valuesOf(processor), before);
    EXPECT_EQ(host.changes, 0);
}

TEST_F(StateFixture, RestoreLeavesTheEngineAlone)
{
    // Engine fields set to values no reset would produce; a restore must move parameters only, not
    // the phase, the remembered tempo or the meter slot.
    processor.phase = 0.3;
    processor.lastBpm = 97.0;
    processor.outputPeaks[7] = 0.6f;
    restoreState(processor, wrap(R"(<Tidemark><PARAM id="pumpdepth" value="0.5"/></Tidemark>)"));
    EXPECT_EQ(rawValue(processor, ParamId::kDepth), 0.5f);
    EXPECT_EQ(processor.phase, 0.3);
    EXPECT_EQ(processor.lastBpm, 97.0);
    EXPECT_EQ(processor.outputPeaks[7].load(), 0.6f);
}

TEST_F(StateFixture, RootTagInOtherLetterCaseIsAppliedAndKept)
{
    // A lowercase root is accepted, and the next save keeps that spelling instead of the usual
    // one, right after the declaration and its single space.
    restoreState(processor, wrap(R"(<tidemark><PARAM id="pumpdepth" value="0.5"/></tidemark>)"));
    EXPECT_EQ(rawValue(processor, ParamId::kDepth), 0.5f);

    const auto xml = xmlOf(saveState(processor));
    EXPECT_NE(xml.find("?> <tidemark>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("</tidemark>"), std::string::npos) << xml;
}

TEST_F(StateFixture, UnknownElementsAndAttributesAreWrittenBack)
{
    // Unknown attributes on the root and on a PARAM, an unknown element, and a PARAM whose ID
    // differs only in letter case.
    restoreState(processor, wrap(R"(<Tidemark extra="yes">)"
                                 R"(<PARAM id="pumpdepth" value="0.5" note="kept"/>)"
                                 R"(<Custom a="1"><Inner/></Custom>)"
                                 R"(<PARAM id="pumpDepth" value="0.9"/>)"
                                 R"(</Tidemark>)"));
    // The ID match is case-sensitive: "pumpDepth" names no parameter and is only carried along.
    EXPECT_EQ(rawValue(processor, ParamId::kDepth), 0.5f);

    const auto xml = xmlOf(saveState(processor));
    // Each piece must reappear verbatim in the next save.
    for (const char* kept : {R"(<Tidemark extra="yes">)", R"(note="kept")",
                             R"(<Custom a="1"><Inner/></Custom>)", R"(id="pumpDepth")"})
        EXPECT_NE(xml.find(kept), std::string::npos) << kept << " in " << xml;
}

TEST_F(StateFixture, ParamWithoutValueReturnsToItsDefault)
{
    // A PARAM with an ID but no value resets that one parameter to its default; the others keep
    // their baseline values.
    restoreState(processor, wrap(R"(<Tidemark><PARAM id="pumpdepth"/></Tidemark>)"));
    auto expected = baseline;
    expected[ParamId::kDepth] = defaultOf(processor, ParamId::kDepth);
    EXPECT_EQ(valuesOf(processor), expected);
}

// A restore case: the name labels the test, the text is wrapped before restoring, and changed
// lists the only parameters expected to move.
struct PartialCase
{
    const char* name;
    std::string xml;
    Values changed;
};

class PartialState : public StateFixture, public ::testing::WithParamInterface<PartialCase>
{
};

TEST_P(PartialState, ChangesOnlyWhatItNames)
{
    const auto& c = GetParam();
    restoreState(processor, wrap(c.xml));
    EXPECT_EQ(valuesOf(processor), baselineWith(c.changed));
}

// An empty root and an unknown ID move nothing. The named values all differ from the baseline (on
// 0 to 1, rate 0 to 4), so a skipped parameter would show.
INSTANTIATE_TEST_SUITE_P(
    Table, PartialState,
    ::testing::Values(
        PartialCase{"NoParameters", "<Tidemark/>", {}},
        PartialCase{"DepthOnly",
                    R"(<Tidemark><PARAM id="pumpdepth" value="0.5"/></Tidemark>)",
                    {{ParamId::kDepth, 0.5f}}},
        PartialCase{"RateAndSwitch",
                    R"(<Tidemark><PARAM id="pumpon" value="1"/><PARAM id="pumprate" value="4"/>)"
                    R"(</Tidemark>)",
                    {{ParamId::kOn, 1.0f}, {ParamId::kRate, 4.0f}}},
        PartialCase{
            "UnknownIdOnly", R"(<Tidemark><PARAM id="pumpgain" value="0.5"/></Tidemark>)", {}}),
    caseName);

TEST_F(StateFixture, FilledInParametersFollowTheNamedOnesInAscendingOrder)
{
    restoreState(processor, wrap(R"(<Tidemark><PARAM id="pumpshape" value="0.1"/></Tidemark>)"));
    const auto xml = xmlOf(saveState(processor));
    // Starting at 0 works because the declaration and root precede every PARAM, so the first ID is
    // always found past offset 0.
    size_t last = 0;
    // The named shape comes first, then the parameters filled in from the current values, sorted
    // by ID.
    for (const char* id : {ParamId::kShape, ParamId::kAttack, ParamId::kDepth, ParamId::kOn,
                           ParamId::kRate, ParamId::kRelease})
    {
        const auto at = xml.find(std::string("id=\"") + id + "\"");
        ASSERT_NE(at, std::string::npos) << id;
        EXPECT_GT(at, last) << id << " in " << xml;
        last = at;
    }
}

// Sees the processor's flag from inside the parameter tree's replacement.
struct FlagWatcher final : juce::AudioProcessorValueTreeState::Listener
{
    TidemarkAudioProcessor& processor;
    std::vector<bool> seen;
    explicit FlagWatcher(TidemarkAudioProcessor& p) : processor(p) {}
    void parameterChanged(const juce::String&, float) override
    {
        // Records the flag as it stands at each parameter callback.
        seen.push_back(processor.restoringState.load());
    }
};

TEST_F(StateFixture, RestoringStateIsRaisedOnlyWhileTheTreeIsReplaced)
{
    FlagWatcher watcher(processor);
    for (const auto* id : ParamId::kAll)
        processor.apvts.addParameterListener(id, &watcher);

    restoreState(processor, wrap(R"(<Tidemark><PARAM id="pumpdepth" value="0.5"/>)"
                                 R"(<PARAM id="pumprate" value="3"/></Tidemark>)"));
    // Depth (0.3 to 0.5) and rate (0 to 3) both move, so there are exactly two callbacks, and both
    // see the flag raised.
    EXPECT_EQ(watcher.seen, (std::vector<bool>{true, true}));
    EXPECT_FALSE(processor.restoringState.load());

    // Changes made outside a restore see the flag down.
    watcher.seen.clear();
    setParameter(processor, ParamId::kDepth, 0.1f);
    EXPECT_EQ(watcher.seen, std::vector<bool>{false});

    // The watcher is a local that dies before the fixture's processor, so it must be removed to
    // leave the tree holding no pointer to it.
    for (const auto* id : ParamId::kAll)
        processor.apvts.removeParameterListener(id, &watcher);
}

//==============================================================================
// Bytes that are not a state of ours.

const std::string kDepthHalf = R"(<Tidemark><PARAM id="pumpdepth" value="0.5"/></Tidemark>)";

struct BytesCase
{
    const char* name;
    std::string bytes;
};

class MalformedState : public StateFixture, public ::testing::WithParamInterface<BytesCase>
{
};

TEST_P(MalformedState, IsIgnored)
{
    // The bytes are restored as they are, with no header added.
    restoreState(processor, GetParam().bytes);
    EXPECT_EQ(valuesOf(processor), baseline);
    EXPECT_FALSE(processor.restoringState.load());
    // Nothing may move, the flag must be down, and the host must hear of no change.
    EXPECT_EQ(host.changes, 0);
}

// HeaderOnly is 8 bytes, claiming 5 bytes of text with none present. 0xffffffff and 0x80000000 are
// negative when read as 32-bit signed ints. A length of 20 cuts the text inside its root. The last
// case pairs 12 bytes of non-text with a huge length.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedState,
    ::testing::Values(
        BytesCase{"Empty", ""}, BytesCase{"OneByte", "V"},
        BytesCase{"HeaderOnly", wrap("", 5u, kMagic, false)},
        BytesCase{"WrongMagic", wrap(kDepthHalf, std::nullopt, 0x21324357)},
        BytesCase{"MagicBytesReversed", wrap(kDepthHalf, std::nullopt, 0x56433221)},
        BytesCase{"LengthZero", wrap(kDepthHalf, 0u)},
        BytesCase{"NegativeLength", wrap(kDepthHalf, 0xffffffffu)},
        BytesCase{"MostNegativeLength", wrap(kDepthHalf, 0x80000000u)},
        BytesCase{"LengthCutsTheText", wrap(kDepthHalf, 20u)},
        BytesCase{"UnclosedRoot", wrap(R"(<Tidemark><PARAM id="pumpdepth" value="0.5"/>)")},
        BytesCase{"NotXml", wrap("pumpdepth=0.5")},
        BytesCase{"OtherRootTag", wrap(R"(<Other><PARAM id="pumpdepth" value="0.5"/></Other>)")},
        BytesCase{"RootTagWithSuffix",
                  wrap(R"(<TidemarkX><PARAM id="pumpdepth" value="0.5"/></TidemarkX>)")},
        BytesCase{"BareXmlWithoutWrapper", kDepthHalf},
        BytesCase{"LengthFarBeyondTwentyBytes",
                  wrap(std::string("\x01\xfe<Ti\x7f\x80mark>", 12), 0x7fffffffu, kMagic, false)}),
    caseName);

TEST_F(StateFixture, NullDataIsIgnored)
{
    processor.setStateInformation(nullptr, 0);
    // A null pointer is ignored whether the size given with it is zero or not.
    processor.setStateInformation(nullptr, 100);
    EXPECT_EQ(valuesOf(processor), baseline);
    EXPECT_FALSE(processor.restoringState.load());
}

class LengthBeyondTheData : public StateFixture, public ::testing::WithParamInterface<BytesCase>
{
};

TEST_P(LengthBeyondTheData, ReadsTheBytesPresent)
{
    restoreState(processor, GetParam().bytes);
    // In every case the depth from the text is applied, even though the length field disagrees
    // with the bytes present.
    EXPECT_EQ(rawValue(processor, ParamId::kDepth), 0.5f);
    EXPECT_FALSE(processor.restoringState.load());
}

// 0x7fffffff is the largest positive signed length. In the last case the field counts only the
// valid text, so the trailing "<junk" is never parsed and cannot spoil it.
INSTANTIATE_TEST_SUITE_P(
    Table, LengthBeyondTheData,
    ::testing::Values(
        BytesCase{"LargestLengthNoTrailingZero", wrap(kDepthHalf, 0x7fffffffu, kMagic, false)},
        BytesCase{"LongerLengthWithTrailingZero",
                  wrap(kDepthHalf, static_cast<std::uint32_t>(kDepthHalf.size() + 100))},
        BytesCase{"ExactLengthNoTrailingZero", wrap(kDepthHalf, std::nullopt, kMagic, false)},
        BytesCase{"ShorterLengthDropsTrailingBytes",
                  wrap(kDepthHalf + "<junk", static_cast<std::uint32_t>(kDepthHalf.size()))}),
    caseName);

TEST_F(StateFixture, RandomBytesNeverChangeAParameter)
{
    // A fixed seed makes every run replay the same 3000 inputs of 0 to 300 bytes, so a failing
    // round can be reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> size(0, 300);
    for (int round = 0; round < 3000; ++round)
    {
        std::string bytes(static_cast<size_t>(size(random)), '\0');
        for (auto& b : bytes)
            b = static_cast<char>(byte(random));
        // Every other round starts with a genuine header, so the parser itself gets exercised.
        if (round % 2 == 1 && bytes.size() >= 8)
        {
            std::string header;
            appendLittleEndian(header, kMagic);
            appendLittleEndian(header, static_cast<std::uint32_t>(random()));
            bytes.replace(0, 8, header);
        }
        restoreState(processor, bytes);
        // ASSERT stops at the first failing round, whose number is printed.
        ASSERT_EQ(valuesOf(processor), baseline) << "round " << round;
        ASSERT_FALSE(processor.restoringState.load());
    }
}

TEST(StateRobustness, DamagedCopiesOfAValidStateLeaveLegalValues)
{
    const auto valid = savedNonDefaults();

    std::mt19937 random(7);
    // One processor serves every round, so each restore starts from whatever the previous round
    // left.
    TidemarkAudioProcessor processor;
    for (int round = 0; round < 2000; ++round)
    {
        auto bytes = valid;
        // One to four bytes are overwritten. The damaged text may still parse and change values,
        // so only the legal ranges are checked.
        const int damage = 1 + static_cast<int>(random() % 4);
        for (int d = 0; d < damage; ++d)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        if (round % 3 == 0)
            bytes.resize(random() % bytes.size());
        restoreState(processor, bytes);
        ASSERT_FALSE(processor.restoringState.load());
        // getValue is normalised, so the legal range is 0 to 1 for every parameter.
        for (auto* param : processor.getParameters())
        {
            const float value = param->getValue();
            ASSERT_GE(value, 0.0f) << round;
            ASSERT_LE(value, 1.0f) << round;
        }
    }
}

TEST(StateStandalone, RestoreIsIgnoredButSavingStillWorks)
{
    const auto saved = savedNonDefaults();

    auto standalone = makeStandaloneProcessor();
    ASSERT_EQ(standalone->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    setParameter(*standalone, ParamId::kRelease, 30.0f);
    // The saved state's depth of 0.3 and release of 60 must not arrive: depth stays at its default
    // and release at 30.
    restoreState(*standalone, saved);
    EXPECT_EQ(rawValue(*standalone, ParamId::kDepth), defaultOf(*standalone, ParamId::kDepth));
    EXPECT_EQ(rawValue(*standalone, ParamId::kRelease), 30.0f);
    EXPECT_FALSE(standalone->restoringState.load());

    // Saving still writes the standalone's current values, and an ordinary processor reads them
    // back.
    const auto written = saveState(*standalone);
    TidemarkAudioProcessor reader;
    restoreState(reader, written);
    EXPECT_EQ(rawValue(reader, ParamId::kRelease), 30.0f);
    EXPECT_EQ(rawValue(reader, ParamId::kDepth), defaultOf(reader, ParamId::kDepth));
}

} // namespace
