#include "PluginProcessor.h"
#include "ParameterIds.h"
#include "PluginEditor.h"

#include <cmath>
#include <string_view>

namespace
{
constexpr auto kStateType = "Tidemark";

// A tempo the cycle can run on: positive and finite. Anything else keeps the last good tempo.
bool isUsableTempo(double bpm) noexcept
{
    return std::isfinite(bpm) && bpm > 0.0;
}

float peakOf(float a, float b) noexcept
{
    return a > b ? a : b;
}
} // namespace

TidemarkAudioProcessor::TidemarkAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, kStateType, createParameterLayout())
{
    rateParam = apvts.getRawParameterValue(ParamId::kRate);
    depthParam = apvts.getRawParameterValue(ParamId::kDepth);
    attackParam = apvts.getRawParameterValue(ParamId::kAttack);
    releaseParam = apvts.getRawParameterValue(ParamId::kRelease);
    shapeParam = apvts.getRawParameterValue(ParamId::kShape);
    onParam = apvts.getRawParameterValue(ParamId::kOn);
}

TidemarkAudioProcessor::~TidemarkAudioProcessor() = default;

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout TidemarkAudioProcessor::createParameterLayout()
{
    juce::StringArray rateTexts;
    for (auto* text : kRateChoices)
        rateTexts.add(text);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.push_back(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{ParamId::kRate, 0}, "Rate", rateTexts, 2));
    params.push_back(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{ParamId::kDepth, 0}, "Depth",
        juce::NormalisableRange<float>(0.0f, 1.0f, 0.01f), 0.8f));
    params.push_back(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{ParamId::kAttack, 0}, "Attack",
        juce::NormalisableRange<float>(0.5f, 20.0f, 0.1f), 2.0f));
    params.push_back(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{ParamId::kRelease, 0}, "Release",
        juce::NormalisableRange<float>(5.0f, 95.0f, 0.5f), 45.0f));
    params.push_back(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{ParamId::kShape, 0}, "Shape",
        juce::NormalisableRange<float>(-1.0f, 1.0f, 0.01f), -0.4f));
    params.push_back(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{ParamId::kOn, 0},
                                                                "On/Off", true));
    return {params.begin(), params.end()};
}

//==============================================================================
const juce::String TidemarkAudioProcessor::getName() const
{
    return "Tidemark";
}

double TidemarkAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool TidemarkAudioProcessor::acceptsMidi() const
{
    return false;
}

bool TidemarkAudioProcessor::producesMidi() const
{
    return false;
}

bool TidemarkAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* TidemarkAudioProcessor::createEditor()
{
    return new TidemarkAudioProcessorEditor(*this);
}

bool TidemarkAudioProcessor::hasEditor() const
{
    return true;
}

int TidemarkAudioProcessor::getNumPrograms()
{
    return 1;
}

int TidemarkAudioProcessor::getCurrentProgram()
{
    return 0;
}

void TidemarkAudioProcessor::setCurrentProgram(int) {}

const juce::String TidemarkAudioProcessor::getProgramName(int)
{
    return {};
}

void TidemarkAudioProcessor::changeProgramName(int, const juce::String&) {}

bool TidemarkAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in != out)
        return false;
    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

//==============================================================================
void TidemarkAudioProcessor::prepareToPlay(double sampleRate, int)
{
    // A host that reports no usable rate keeps the previous one, so the cycle length stays defined.
    if (std::isfinite(sampleRate) && sampleRate > 0.0)
        currentSampleRate = sampleRate;

    const float timeConstantSamples = static_cast<float>(currentSampleRate) * 0.002f;
    gainSmoothingCoeff = 1.0f - ::expf(-1.0f / timeConstantSamples);
    currentGain = 1.0f;
    binPeakOut = 0.0f;
    binPeakIn = 0.0f;
}

void TidemarkAudioProcessor::releaseResources() {}

TidemarkAudioProcessor::Transport TidemarkAudioProcessor::readTransport() const
{
    if (wrapperType == wrapperType_Standalone)
        return {standaloneBpm, true, false, 0.0};

    Transport transport{lastBpm, false, false, 0.0};
    auto* head = getPlayHead();
    if (head == nullptr)
        return transport;

    const auto position = head->getPosition();
    if (!position.hasValue())
        return transport;

    if (const auto bpm = position->getBpm(); bpm.hasValue() && isUsableTempo(*bpm))
        transport.bpm = *bpm;
    transport.playing = position->getIsPlaying();
    if (const auto ppq = position->getPpqPosition();
        transport.playing && ppq.hasValue() && std::isfinite(*ppq))
    {
        transport.hasPosition = true;
        transport.ppq = *ppq;
    }
    return transport;
}

double TidemarkAudioProcessor::startPosition(const Transport& transport, double beats) const
{
    if (!transport.hasPosition)
        return phase;

    const double x = transport.ppq / beats;
    double p = x - std::trunc(x);
    if (p < 0.0)
        p += 1.0;
    // A tiny negative fraction rounds up to exactly 1 when 1 is added: that is the cycle start.
    return p < 1.0 ? p : 0.0;
}

void TidemarkAudioProcessor::storeFinishedSlice(int bin, float peakOut, float peakIn) noexcept
{
    outputPeaks[static_cast<size_t>(bin)].store(peakOut, std::memory_order_relaxed);
    inputPeaks[static_cast<size_t>(bin)].store(peakIn, std::memory_order_relaxed);
}

void TidemarkAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min(buffer.getNumChannels(), getTotalNumInputChannels());

    const auto transport = readTransport();
    lastBpm = transport.bpm;

    const float rawRate = rateParam->load(std::memory_order_relaxed);
    const float depth = depthParam->load(std::memory_order_relaxed);
    const float attack = attackParam->load(std::memory_order_relaxed);
    const float release = releaseParam->load(std::memory_order_relaxed);
    const float shape = shapeParam->load(std::memory_order_relaxed);
    const bool effectOn = onParam->load(std::memory_order_relaxed) >= 0.5f;

    const double beats = beatsPerCycle(rawRate);
    double p = startPosition(transport, beats);

    if (numSamples > 0)
    {
        const double inc = transport.bpm / (beats * (currentSampleRate * 60.0));
        const auto curve = makeCurveConstants(attack, release, shape);
        float* const* channels = buffer.getArrayOfWritePointers();

        // The running state is kept in locals during the loop: as members, every sample written
        // to the buffer (a float that may alias them) would force a reload, putting a memory round
        // trip on the gain's sample-to-sample dependency.
        const float coeff = gainSmoothingCoeff;
        float gain = currentGain;
        int bin = currentBin;
        float runningPeakOut = binPeakOut;
        float runningPeakIn = binPeakIn;

        for (int j = 0; j < numSamples; ++j)
        {
            const float target = effectOn ? pumpCurve(static_cast<float>(p), depth, curve) : 1.0f;
            gain = gain + (target - gain) * coeff;

            float peakIn = 0.0f;
            float peakOut = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float x = channels[ch][j];
                const float y = gain * x;
                channels[ch][j] = y;
                peakIn = peakOf(peakIn, std::abs(x));
                peakOut = peakOf(peakOut, std::abs(y));
            }

            const int sampleBin = sliceOf(p);
            if (sampleBin != bin)
            {
                storeFinishedSlice(bin, runningPeakOut, runningPeakIn);
                bin = sampleBin;
                runningPeakOut = peakOut;
                runningPeakIn = peakIn;
            }
            else
            {
                runningPeakOut = peakOf(runningPeakOut, peakOut);
                runningPeakIn = peakOf(runningPeakIn, peakIn);
            }

            p += inc;
            if (p >= 1.0)
            {
                p -= 1.0;
                // Only an increment of a whole cycle per sample (an absurd tempo or rate) gets
                // here.
                if (p >= 1.0)
                    p -= std::floor(p);
            }
        }

        currentGain = gain;
        currentBin = bin;
        binPeakOut = runningPeakOut;
        binPeakIn = runningPeakIn;
    }

    phase = p;
    displayPhase.store(static_cast<float>(p), std::memory_order_relaxed);
    displayGain.store(currentGain, std::memory_order_relaxed);
    displayPlaying.store(transport.playing, std::memory_order_relaxed);

    for (int ch = numChannels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, numSamples);
}

//==============================================================================
void TidemarkAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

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
} // namespace

void TidemarkAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (wrapperType == wrapperType_Standalone || data == nullptr ||
        !isSafeToParse(stateText(data, sizeInBytes)))
        return;

    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(apvts.state.getType().toString()) ||
        hasRepeatedAttributes(*xml))
        return;

    restoringState.store(true, std::memory_order_relaxed);
    auto tree = juce::ValueTree::fromXml(*xml);
    keepUnnamedParameters(tree);
    dropValuesThatAreNoPlainNumber(tree, apvts);
    apvts.replaceState(tree);
    restoringState.store(false, std::memory_order_relaxed);
}

// The framework resets every parameter that a restored tree does not name. A saved state changes
// only what it names, so the others are appended (in ascending ID order) with their current values.
void TidemarkAudioProcessor::keepUnnamedParameters(juce::ValueTree& tree) const
{
    juce::StringArray unnamed;
    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            if (!tree.getChildWithProperty("id", ranged->getParameterID()).isValid())
                unnamed.add(ranged->getParameterID());
    unnamed.sort(false);

    for (const auto& id : unnamed)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", apvts.getRawParameterValue(id)->load(), nullptr);
        tree.appendChild(child, nullptr);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TidemarkAudioProcessor();
}
