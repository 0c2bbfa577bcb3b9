// The embedded help file, its resource table, and the help lookup the message strip relies on.
#include "BinaryData.h"
#include "HelpText.h"
#include "ParameterIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{
const char* const kComment =
    "Per-control help text for the bottom messaging strip. Format: helpKey -> one-line "
    "description. The strip renders '<message> - <description>'. ASCII hyphens only (JUCE's "
    "default font has no em-dash glyph). Keys match APVTS param IDs for parameter controls, or "
    "'action.*' for action buttons and non-param widgets.";

using Member = std::pair<std::string, std::string>;

const std::vector<Member> kParameterTexts = {
    {ParamId::kOn, "Turns pumping on or off. Off leaves the audio untouched, handy for A/B."},
    {ParamId::kRate, "How often the volume pumps, set as a note value. 1/4 is once per beat."},
    {ParamId::kDepth, "How far the volume drops on each pump. 100% pumps to silence."},
    {ParamId::kAttack, "How fast the volume drops, as a share of one pump cycle."},
    {ParamId::kRelease, "How long the volume takes to come back, as a share of one pump cycle."},
    {ParamId::kShape, "Bend of the comeback. Negative snaps up late; positive recovers early."},
};

const std::vector<Member> kActionTexts = {
    {"action.theme", "Switch the theme between light and dark."},
    {"action.manual", "Opens the Tidemark user manual in your browser."},
};

// Reads the whole file as bytes, with no newline translation, so the exact bytes can be compared;
// a file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// No escaping is done, so the texts must hold no quote or backslash; for example {"a", "b"} with
// last false gives two spaces, "a": "b", a comma and a newline.
std::string memberLine(const Member& m, bool last)
{
    return "  \"" + m.first + "\": \"" + m.second + "\"" + (last ? "" : ",") + "\n";
}

// The file as it is meant to read: comment, parameter keys, action keys, each group after a blank
// line, two-space indent, one member per line.
std::string expectedHelpFile()
{
    // The comment member opens the object, and the extra newline leaves a blank line before the
    // parameter group.
    std::string text = "{\n" + memberLine({"_comment", kComment}, false) + "\n";
    for (const auto& m : kParameterTexts)
        text += memberLine(m, false);
    text += "\n";
    // Only the final action member goes without a comma, so the object stays valid JSON.
    for (size_t i = 0; i < kActionTexts.size(); ++i)
        text += memberLine(kActionTexts[i], i + 1 == kActionTexts.size());
    return text + "}\n";
}

// Parses by the byte count read from TIDEMARK_HELP_FIXTURES, not up to a terminating zero, just as
// the embedded resource is parsed.
HelpText::Map parseFixture(const std::string& name)
{
    const auto text = readFile(std::string(TIDEMARK_HELP_FIXTURES) + "/" + name);
    return HelpText::parse(text.data(), static_cast<int>(text.size()));
}
} // namespace

TEST(HelpFile, IsLaidOutMemberByMemberInGroups)
{
    const auto file = readFile(TIDEMARK_HELP_FILE);
    EXPECT_EQ(file, expectedHelpFile());
    // Read as unsigned char so that bytes of 0x80 and above compare as large values rather than
    // going negative and passing.
    for (unsigned char c : file)
        EXPECT_LT(c, 0x80) << "help.json must stay ASCII";
}

TEST(HelpResource, TableHoldsOnlyTheHelpFile)
{
    // An assert rather than an expect, so the index-0 reads below only run when the table has
    // exactly one entry.
    ASSERT_EQ(BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ(BinaryData::namedResourceList[0], "help_json");
    EXPECT_STREQ(BinaryData::originalFilenames[0], "help.json");
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("help_json"), "help.json");

    const auto file = readFile(TIDEMARK_HELP_FILE);
    // Starts at -1 so a call that never writes the size cannot pass the size check.
    int size = -1;
    const char* data = BinaryData::getNamedResource("help_json", size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, static_cast<int>(file.size()));
    EXPECT_EQ(std::string(data, static_cast<size_t>(size)), file);
    // Pointer equality: the named lookup must hand back the embedded array itself.
    EXPECT_EQ(data, BinaryData::help_json);
}

TEST(HelpResource, OtherNamesGiveNothing)
{
    // The original file name, an empty name and a null name all fail, and each failure must also
    // set the size to 0.
    for (const char* name : {"help.json", "", static_cast<const char*>(nullptr)})
    {
        int size = -1;
        EXPECT_EQ(BinaryData::getNamedResource(name, size), nullptr) << (name ? name : "(null)");
        EXPECT_EQ(size, 0);
    }
}

TEST(HelpLookup, GivesEveryTextOfTheFile)
{
    EXPECT_EQ(HelpText::lookup(ParamId::kDepth),
              "How far the volume drops on each pump. 100% pumps to silence.");
    EXPECT_EQ(HelpText::lookup("action.manual"), "Opens the Tidemark user manual in your browser.");

    // Every text of both groups, checked through lookup against the same tables the file layout
    // test uses.
    for (const auto& group : {kParameterTexts, kActionTexts})
        for (const auto& [key, text] : group)
            EXPECT_EQ(HelpText::lookup(key.c_str()), juce::String(text)) << key;
    // Checks that lookups have built the map; whether the map is still unbuilt before any lookup
    // is checked in its own executable.
    EXPECT_TRUE(HelpText::isMapBuilt());
}

TEST(HelpLookup, MatchesKeysExactly)
{
    // Keys a letter case, a space or a letter away from a parameter ID, and other non-keys.
    const juce::String id(ParamId::kDepth);
    const juce::String others[] = {id.toUpperCase(),
                                   id.substring(0, 1).toUpperCase() + id.substring(1),
                                   id + " ",
                                   " " + id,
                                   id.dropLastCharacters(1),
                                   "",
                                   "_comment",
                                   "action",
                                   "action.",
                                   "unknown"};
    for (const auto& key : others)
        EXPECT_TRUE(HelpText::lookup(key).isEmpty()) << "'" << key << "'";
}

TEST(HelpParse, TurnsOtherValuesIntoText)
{
    const auto map = parseFixture("non_string_values.json");
    // A non-string value in the fixture is not dropped: it must come out as exactly this text.
    const HelpText::Map expected = {
        {"number", "5"}, {"nothing", ""}, {"yes", "1"}, {"no", "0"}, {"text", "plain"}};
    EXPECT_EQ(map, expected);
}

TEST(HelpParse, UnusableTextGivesAnEmptyMap)
{
    for (const char* fixture :
         {"not_json.json", "top_level_array.json", "top_level_string.json", "comment_only.json"})
        EXPECT_TRUE(parseFixture(fixture).empty()) << fixture;

    // A null pointer with a positive size, and a zero or negative size, each give an empty map
    // instead of a read.
    EXPECT_TRUE(HelpText::parse(nullptr, 10).empty());
    const char object[] = "{\"key\": \"x\"}";
    EXPECT_TRUE(HelpText::parse(object, 0).empty());
    EXPECT_TRUE(HelpText::parse(object, -1).empty());
}

TEST(HelpParse, ReadsExactlyTheGivenBytes)
{
    // The resource is not zero-terminated text: bytes past the size must not be read.
    const char text[] = "{\"key\": \"value\"}garbage";
    // The size covers only the 16 bytes of the object, so parsing must stop before "garbage".
    const auto map = HelpText::parse(text, static_cast<int>(std::strlen("{\"key\": \"value\"}")));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("key"), "value");
    // Ten bytes end just after the v of "value", leaving an unclosed string and object.
    EXPECT_TRUE(HelpText::parse(text, 10).empty()) << "a cut-off object does not parse";
}
