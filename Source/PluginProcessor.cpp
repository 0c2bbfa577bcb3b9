/*
 * Runs a tempo-synced gain pump on the audio. Each block reads the host transport, turns the rate
 * choice and tempo into a per-sample phase increment, and multiplies each input channel by a
 * smoothed gain that follows the pump curve at that phase. Phase, gain, the current slice and its
 * running peaks persist in members between blocks; prepareToPlay resets the gain and peaks and
 * derives the smoothing coefficient from the sample rate. Finished slices publish their peaks, and
 * each block publishes phase, gain and play state, through relaxed atomics for the editor.
 * Restores go through SavedState and are flagged by restoringState while they are applied.
 */
#include "PluginProcessor.h"
#include "ParameterIds.h"
#include "PluginEditor.h"
#include "SavedState.h"

#include <cmath>

namespace
{
// Used as the parameter tree's type, and SavedState rejects any restored XML whose tag name
// differs from it.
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
    // The atomic value pointers are fetched once here, so processBlock reads the parameters
    // without looking them up by ID.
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
    // Default index 2 maps through beatsPerCycle to one quarter note per cycle.
    params.push_back(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{ParamId::kRate, 0}, "Rate", rateTexts, 2));
    params.push_back(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{ParamId::kDepth, 0}, "Depth",
        juce::NormalisableRange<float>(0.0f, 1.0f, 0.01f), 0.8f));
    // Attack and release are percent of a cycle; makeCurveConstants scales them by 0.01, so the
    // defaults 2 and 45 become shares 0.02 and 0.45.
    params.push_back(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{ParamId::kAttack, 0}, "Attack",
        juce::NormalisableRange<float>(0.5f, 20.0f, 0.1f), 2.0f));
    params.push_back(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{ParamId::kRelease, 0}, "Release",
        juce::NormalisableRange<float>(5.0f, 95.0f, 0.5f), 45.0f));
    // The default -0.4 gives a bend exponent of exp(-0.4 * -1.6) = exp(0.64), about 1.9.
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
    // Only matching layouts pass, mono to mono or stereo to stereo; processBlock handles either
    // because it loops over however many input channels there are.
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

    // The one-pole smoother has a 2 ms time constant: at 48 kHz that is 96 samples, so coeff = 1 -
    // exp(-1/96), about 0.0104 per sample.
    const float timeConstantSamples = static_cast<float>(currentSampleRate) * 0.002f;
    gainSmoothingCoeff = 1.0f - ::expf(-1.0f / timeConstantSamples);
    // Gain returns to unity and the running slice peaks are cleared, but phase and currentBin are
    // kept.
    currentGain = 1.0f;
    binPeakOut = 0.0f;
    binPeakIn = 0.0f;
}

void TidemarkAudioProcessor::releaseResources() {}

TidemarkAudioProcessor::Transport TidemarkAudioProcessor::readTransport() const
{
    // The standalone app has no host transport: it runs at standaloneBpm, counts as playing, and
    // has no position, so the phase free-runs.
    if (wrapperType == wrapperType_Standalone)
        return {standaloneBpm, true, false, 0.0};

    // Starts from the last good tempo and not playing, so a missing play head or position still
    // lets the cycle advance at that tempo.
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
    // A position is taken only while playing; when the host is stopped, the cycle continues from
    // the stored phase.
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

    // Locks the cycle to the host's beats. For example, ppq 5.5 with 2 beats per cycle gives x =
    // 2.75, so p = 0.75. Pre-roll ppq -0.5 with 1 beat gives p = -0.5 + 1 = 0.5.
    const double x = transport.ppq / beats;
    double p = x - std::trunc(x);
    if (p < 0.0)
        p += 1.0;
    // A tiny negative fraction rounds up to exactly 1 when 1 is added: that is the cycle start.
    return p < 1.0 ? p : 0.0;
}

void TidemarkAudioProcessor::storeFinishedSlice(int bin, float peakOut, float peakIn) noexcept
{
    // Relaxed stores impose no ordering between the two arrays; the editor reads each value on its
    // own.
    outputPeaks[static_cast<size_t>(bin)].store(peakOut, std::memory_order_relaxed);
    inputPeaks[static_cast<size_t>(bin)].store(peakIn, std::memory_order_relaxed);
}

void TidemarkAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Only channels that have an input are processed; any further outputs are cleared at the end
    // of the block.
    const int numChannels = std::min(buffer.getNumChannels(), getTotalNumInputChannels());

    const auto transport = readTransport();
    // A later block without a usable host tempo falls back to this one.
    lastBpm = transport.bpm;

    const float rawRate = rateParam->load(std::memory_order_relaxed);
    const float depth = depthParam->load(std::memory_order_relaxed);
    const float attack = attackParam->load(std::memory_order_relaxed);
    const float release = releaseParam->load(std::memory_order_relaxed);
    const float shape = shapeParam->load(std::memory_order_relaxed);
    // The bool parameter's raw value is 0 or 1, and the 0.5 threshold reads it as on or off.
    const bool effectOn = onParam->load(std::memory_order_relaxed) >= 0.5f;

    const double beats = beatsPerCycle(rawRate);
    // This runs even for an empty block, so a host position still re-anchors the stored phase.
    double p = startPosition(transport, beats);

    if (numSamples > 0)
    {
        // The cycle advances bpm / (beats * 60 * sampleRate) per sample. At 120 BPM, one beat per
        // cycle and 48 kHz, that is 120 / 2,880,000, or one cycle every 24000 samples.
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
            // When the effect is off, the target is unity and the smoother glides back to it
            // instead of jumping.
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

            // The slice is taken before p advances, so each sample's peaks are credited to the
            // slice whose phase set its gain. A change of slice publishes the finished slice and
            // seeds the new one with this sample's peaks.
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
            // The cycle wraps back to 0 when the phase reaches 1.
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

    // This is stored even for an empty block, so a phase re-anchored by startPosition is kept.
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
    // If createXml yields nothing, destData is left untouched.
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void TidemarkAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Saved state is not applied in the standalone app.
    if (wrapperType == wrapperType_Standalone)
        return;
    // Data that fails SavedState's checks yields nothing, and the current parameters stay as they
    // are.
    const auto tree = SavedState::treeToApply(data, sizeInBytes, apvts);
    if (!tree.has_value())
        return;

    // The flag brackets replaceState so the editor can stay silent through the parameter changes
    // that the restore triggers.
    restoringState.store(true, std::memory_order_relaxed);
    apvts.replaceState(*tree);
    restoringState.store(false, std::memory_order_relaxed);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TidemarkAudioProcessor();
}
