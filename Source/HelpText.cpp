/*
 * Finds the embedded help.json among the binary resources, parses its top-level members into a
 * key-to-text map once per process, and answers lookups from that map. The first non-empty lookup
 * builds the map and sets the flag that isMapBuilt reports.
 */
#include "HelpText.h"

#include "BinaryData.h"

#include <atomic>
#include <cstring>

namespace HelpText
{
namespace
{
std::atomic<bool> mapBuilt{false};

// Returns null with size 0 when no resource has that original filename, and parse then gives an
// empty map.
const char* embeddedHelpFile(int& size)
{
    size = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (std::strcmp(BinaryData::originalFilenames[i], "help.json") == 0)
            return BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
    return nullptr;
}

const Map& getMap()
{
    // A function-local static: built once, on first use, safely even from several threads.
    static const Map map = []
    {
        int size = 0;
        const char* data = embeddedHelpFile(size);
        auto built = parse(data, size);
        mapBuilt = true;
        return built;
    }();
    return map;
}
} // namespace

Map parse(const char* data, int size)
{
    Map map;
    if (data == nullptr || size <= 0)
        return map;

    const auto json = juce::JSON::parse(juce::String::fromUTF8(data, size));
    auto* object = json.getDynamicObject();
    if (object == nullptr)
        return map;

    for (const auto& member : object->getProperties())
    {
        const auto key = member.name.toString();
        // emplace never overwrites, so the first entry stored for a key is kept.
        if (key != "_comment")
            map.emplace(key.toStdString(), member.value.toString());
    }
    return map;
}

juce::String lookup(juce::StringRef key)
{
    if (key.isEmpty())
        return {};

    const auto& map = getMap();
    const auto found = map.find(juce::String(key).toStdString());
    return found != map.end() ? found->second : juce::String();
}

bool isMapBuilt()
{
    return mapBuilt;
}
} // namespace HelpText
