#include "SavedState.h"

#include <string_view>

namespace
{
// The text of a saved state as the framework's wrapper reader takes it; empty when the data can
// hold none (the reader turns such data down itself).
std::string_view stateText(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return {};
    const auto length =
        static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (length <= 0)
        return {};
    return {static_cast<const char*>(data) + 8,
            static_cast<size_t>(std::min(sizeInBytes - 8, length))};
}

// A UTF-8 sequence by its first byte: its length (0: no first byte) and the range of its second
// byte, which is what rules out overlong forms, surrogates and code points above U+10FFFF.
struct Utf8Lead
{
    size_t length;
    unsigned char low;
    unsigned char high;
};

Utf8Lead utf8LeadOf(unsigned char byte)
{
    if (byte < 0x80)
        return {1, 0, 0};
    if (byte >= 0xc2 && byte <= 0xdf)
        return {2, 0x80, 0xbf};
    if (byte == 0xe0)
        return {3, 0xa0, 0xbf};
    if (byte == 0xed)
        return {3, 0x80, 0x9f};
    if (byte >= 0xe1 && byte <= 0xef)
        return {3, 0x80, 0xbf};
    if (byte == 0xf0)
        return {4, 0x90, 0xbf};
    if (byte >= 0xf1 && byte <= 0xf3)
        return {4, 0x80, 0xbf};
    if (byte == 0xf4)
        return {4, 0x80, 0x8f};
    return {0, 0, 0};
}

// Strict UTF-8. The framework's own check lets overlong forms through, which its reader and
// writer then turn into a state that no longer reads back.
bool isStrictUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = utf8LeadOf(static_cast<unsigned char>(text[i]));
        if (lead.length == 0 || text.size() - i < lead.length)
            return false;
        for (size_t k = 1; k < lead.length; ++k)
        {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            const auto low = k == 1 ? lead.low : 0x80;
            const auto high = k == 1 ? lead.high : 0xbf;
            if (byte < low || byte > high)
                return false;
        }
        i += lead.length;
    }
    return true;
}

// No processing instruction besides the leading XML declaration.
bool hasNoLaterInstruction(std::string_view text)
{
    auto from = text.find_first_not_of(" \t\r\n");
    if (from == std::string_view::npos)
        return true;
    if (text.compare(from, 2, "<?") == 0)
        from += 2;
    return text.find("<?", from) == std::string_view::npos;
}

// Every hexadecimal character reference ("&#x41;") ends with its semicolon.
bool hasClosedHexReferences(std::string_view text)
{
    for (auto at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2))
    {
        const auto marker = at + 2;
        if (marker >= text.size() || (text[marker] != 'x' && text[marker] != 'X'))
            continue;
        const auto end = text.find_first_not_of("0123456789abcdefABCDEF", marker + 1);
        if (end == std::string_view::npos || text[end] != ';')
            return false;
    }
    return true;
}

// The framework's XML reader trusts its text: it reads past the end of one that is not valid
// UTF-8 or that ends inside a hexadecimal character reference, and loops for ever on a processing
// instruction followed by text inside an element. A saved state has none of these; a text with
// any of them is ignored like other bad data.
bool isSafeToParse(std::string_view text)
{
    return isStrictUtf8(text) && hasNoLaterInstruction(text) && hasClosedHexReferences(text);
}

// Well-formed XML names each attribute of an element once. The framework's reader keeps repeated
// names and its writer then keeps only the last value, so such a state would not save as applied.
bool hasRepeatedAttributes(const juce::XmlElement& element)
{
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (!names.addIfNotAlreadyThere(element.getAttributeName(i), false))
            return true;
    for (auto* child : element.getChildIterator())
        if (hasRepeatedAttributes(*child))
            return true;
    return false;
}

// Sign, digits with an optional point, and an optional exponent of at most four digits: every
// number the framework writes.
bool isPlainDecimalNumber(const juce::String& text)
{
    auto c = text.getCharPointer();
    const auto skipDigits = [&c]
    {
        int count = 0;
        for (; *c >= '0' && *c <= '9'; ++c)
            ++count;
        return count;
    };
    const auto skipSign = [&c]
    {
        if (*c == '+' || *c == '-')
            ++c;
    };

    skipSign();
    int mantissaDigits = skipDigits();
    if (*c == '.')
    {
        ++c;
        mantissaDigits += skipDigits();
    }
    if (mantissaDigits == 0)
        return false;
    if (*c == 'e' || *c == 'E')
    {
        ++c;
        skipSign();
        const int exponentDigits = skipDigits();
        if (exponentDigits == 0 || exponentDigits > 4)
            return false;
    }
    return c.isEmpty();
}

// The framework reads a parameter's "value" as a number whatever the text holds: a text that is
// no number may read as NaN, which passes the parameter's range limits untouched and reaches the
// audio, and a long exponent overflows the reader. Such a value counts as missing, so the
// parameter returns to its default. Every element that names a parameter is read, not only the
// first, so every one is checked.
void dropValuesThatAreNoPlainNumber(juce::ValueTree& tree,
                                    const juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : tree)
        if (parameters.getParameter(child["id"].toString()) != nullptr &&
            child.hasProperty("value") && !isPlainDecimalNumber(child["value"].toString()))
            child.removeProperty("value", nullptr);
}

// The framework resets every parameter that a restored tree does not name. A saved state changes
// only what it names, so the others are appended (in ascending ID order) with their current values.
void keepUnnamedParameters(juce::ValueTree& tree,
                           const juce::AudioProcessorValueTreeState& parameters)
{
    juce::StringArray unnamed;
    for (auto* param : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            if (!tree.getChildWithProperty("id", ranged->getParameterID()).isValid())
                unnamed.add(ranged->getParameterID());
    unnamed.sort(false);

    for (const auto& id : unnamed)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", parameters.getRawParameterValue(id)->load(), nullptr);
        tree.appendChild(child, nullptr);
    }
}
} // namespace

std::optional<juce::ValueTree>
SavedState::treeToApply(const void* data, int sizeInBytes,
                        const juce::AudioProcessorValueTreeState& parameters)
{
    if (data == nullptr || !isSafeToParse(stateText(data, sizeInBytes)))
        return std::nullopt;

    const auto xml = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType().toString()) ||
        hasRepeatedAttributes(*xml))
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml(*xml);
    keepUnnamedParameters(tree, parameters);
    dropValuesThatAreNoPlainNumber(tree, parameters);
    return tree;
}
