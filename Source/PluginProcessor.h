#pragma once

#include "PumpCurve.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The plug-in's processor: pumps the gain of every block in time with the host's tempo and
// position, captures per-slice levels for the editor, and saves and restores the parameter state
// (SavedState.h decides what of a restored state is applied).
class TidemarkAudioProcessor final : public juce::AudioProcessor
{
public:
    TidemarkAudioProcessor();
    ~TidemarkAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<float>* rateParam = nullptr;
    std::atomic<float>* depthParam = nullptr;
    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* shapeParam = nullptr;
    std::atomic<float>* onParam = nullptr;

    // Engine state carried from block to block; render thread (and prepareToPlay) only.
    double currentSampleRate = 44100.0;
    double phase = 0.0;
    double lastBpm = 120.0;
    float currentGain = 1.0f;
    float gainSmoothingCoeff = 0.0f;
    int currentBin = 0;
    float binPeakOut = 0.0f;
    float binPeakIn = 0.0f;

    // Display data: written by the render thread, read by the editor, relaxed atomics.
    std::array<std::atomic<float>, kNumBins> outputPeaks{};
    std::array<std::atomic<float>, kNumBins> inputPeaks{};
    std::atomic<float> displayPhase{0.0f};
    std::atomic<float> displayGain{1.0f};
    std::atomic<bool> displayPlaying{false};

    double standaloneBpm = 120.0;

    // True only while a saved state is being applied; the editor stays silent meanwhile.
    std::atomic<bool> restoringState{false};

private:
    struct Transport
    {
        double bpm;
        bool playing;
        bool hasPosition;
        double ppq;
    };

    Transport readTransport() const;
    double startPosition(const Transport& transport, double beats) const;
    void storeFinishedSlice(int bin, float peakOut, float peakIn) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TidemarkAudioProcessor)
};
