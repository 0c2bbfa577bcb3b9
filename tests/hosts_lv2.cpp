// The built LV2 bundle in a small lilv host: the bundle's metadata as a host reads it, the pump
// locked to the time:Position the host sends, and the state interface round trip.

#include "hosts_common.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using hosts::kBlockSize;
using hosts::kInputLevel;
using hosts::kSampleRate;

// Spelled out rather than taken from the build: saved sessions refer to the plug-in by this URI.
constexpr const char* kPluginUri = "https://fernwickaudio.com/plugins/tidemark";
constexpr size_t kAtomBufferBytes = 16384; // above the bundle's declared rsz:minimumSize

std::string parameterUri(const std::string& id)
{
    return std::string(kPluginUri) + ":" + id;
}

//==============================================================================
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
// The bundle loaded into a lilv world once for the whole test program, as a host scans it.
class Bundle
{
public:
    static Bundle& get()
    {
        static Bundle bundle;
        return bundle;
    }

    LilvWorld* const world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;

    LilvNode* uri(const std::string& text) { return keep(lilv_new_uri(world, text.c_str())); }

    // The parameter's metadata value for a predicate, e.g. lv2:default.
    float parameterFloat(const std::string& id, const char* predicate)
    {
        LilvNode* value = lilv_world_get(world, uri(parameterUri(id)), uri(predicate), nullptr);
        const float result = value != nullptr ? lilv_node_as_float(value) : NAN;
        lilv_node_free(value);
        return result;
    }

    // Each scale point of a parameter: its label and its value.
    std::map<std::string, float> scalePoints(const std::string& id)
    {
        std::map<std::string, float> points;
        LilvNodes* found =
            lilv_world_find_nodes(world, uri(parameterUri(id)), uri(LV2_CORE__scalePoint), nullptr);
        LILV_FOREACH(nodes, i, found)
        {
            const LilvNode* point = lilv_nodes_get(found, i);
            LilvNode* label = lilv_world_get(world, point, uri(LILV_NS_RDFS "label"), nullptr);
            LilvNode* value = lilv_world_get(world, point, uri(LILV_NS_RDF "value"), nullptr);
            if (label != nullptr && value != nullptr)
                points[lilv_node_as_string(label)] = lilv_node_as_float(value);
            lilv_node_free(label);
            lilv_node_free(value);
        }
        lilv_nodes_free(found);
        return points;
    }

private:
    Bundle()
    {
        const std::string path = std::string(TIDEMARK_LV2_BUNDLE) + "/";
        LilvNode* bundleUri = keep(lilv_new_file_uri(world, nullptr, path.c_str()));
        lilv_world_load_bundle(world, bundleUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri(kPluginUri));
        // lilv reads the plug-in's data file on the first question about it.
        if (plugin != nullptr)
            lilv_plugin_verify(plugin);
    }

    ~Bundle()
    {
        for (auto* node : nodes)
            lilv_node_free(node);
        lilv_world_free(world);
    }

    LilvNode* keep(LilvNode* node)
    {
        nodes.push_back(node);
        return node;
    }

    std::vector<LilvNode*> nodes;
};

// What a plug-in's state interface stored, keyed by URID, kept in memory.
struct StoredProperty
{
    std::vector<char> value;
    uint32_t type = 0;
    uint32_t flags = 0;
};
using StoredState = std::map<LV2_URID, StoredProperty>;

bool operator==(const StoredProperty& a, const StoredProperty& b)
{
    return a.value == b.value && a.type == b.type && a.flags == b.flags;
}

//==============================================================================
// One plug-in instance with everything a host gives it: features, ports, an atom sequence with
// the time position on every block (the wrapper forgets the position after each block) and
// patch:Set messages for the parameters.
class Lv2Host
{
public:
    Lv2Host()
    {
        Bundle& bundle = Bundle::get();
        options = {
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
             urids.map(LV2_ATOM__Int), &minBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
             urids.map(LV2_ATOM__Int), &maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
             urids.map(LV2_ATOM__Int), &maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t),
             urids.map(LV2_ATOM__Int), &sequenceSize},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        mapFeature = {LV2_URID__map, &urids.mapFeature};
        unmapFeature = {LV2_URID__unmap, &urids.unmapFeature};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        features = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

        lv2_atom_forge_init(&forge, &urids.mapFeature);
        if (bundle.plugin != nullptr)
            instance = lilv_plugin_instantiate(bundle.plugin, kSampleRate, features.data());
        if (instance == nullptr || !connectPorts(bundle))
            return;

        lilv_instance_activate(instance);
        active = true;
    }

    ~Lv2Host()
    {
        if (active)
            lilv_instance_deactivate(instance);
        if (instance != nullptr)
            lilv_instance_free(instance);
    }

    bool isLoaded() const { return active; }

    // Sent to the plug-in with the next block, in the parameter's own units.
    void setParameter(const std::string& id, float value)
    {
        pendingSets.emplace_back(urids.map(parameterUri(id).c_str()), value);
    }

    // Renders a constant input and returns the gain the plug-in applied to each sample.
    std::vector<float> render(size_t numSamples)
    {
        std::vector<float> gain;
        gain.reserve(numSamples);
        while (gain.size() < numSamples)
        {
            const auto n =
                static_cast<uint32_t>(std::min<size_t>(kBlockSize, numSamples - gain.size()));
            runBlock(n);
            for (uint32_t i = 0; i < n; ++i)
                gain.push_back(audioOut[0][i] / kInputLevel);
        }
        return gain;
    }

    StoredState saveState()
    {
        StoredState state;
        const auto* iface = stateInterface();
        if (iface == nullptr)
            return state;

        const LV2_State_Store_Function store = [](LV2_State_Handle handle, uint32_t key,
                                                  const void* value, size_t size, uint32_t type,
                                                  uint32_t flags) -> LV2_State_Status
        {
            const auto* bytes = static_cast<const char*>(value);
            (*static_cast<StoredState*>(handle))[key] = {{bytes, bytes + size}, type, flags};
            return LV2_STATE_SUCCESS;
        };
        EXPECT_EQ(LV2_STATE_SUCCESS,
                  iface->save(lilv_instance_get_handle(instance), store, &state, 0, nullptr));
        return state;
    }

    void restoreState(const StoredState& state)
    {
        const auto* iface = stateInterface();
        ASSERT_NE(nullptr, iface);

        const LV2_State_Retrieve_Function retrieve = [](LV2_State_Handle handle, uint32_t key,
                                                        size_t* size, uint32_t* type,
                                                        uint32_t* flags) -> const void*
        {
            const auto& stored = *static_cast<const StoredState*>(handle);
            const auto found = stored.find(key);
            if (found == stored.end())
                return nullptr;
            *size = found->second.value.size();
            *type = found->second.type;
            *flags = found->second.flags;
            return found->second.value.data();
        };
        auto* handle = const_cast<StoredState*>(&state);
        EXPECT_EQ(LV2_STATE_SUCCESS,
                  iface->restore(lilv_instance_get_handle(instance), retrieve, handle, 0, nullptr));
    }

    hosts::Transport transport;

    // The parameter values the plug-in announced on its output port, by parameter URI.
    std::map<std::string, float> announced;

private:
    // Connects every port the metadata declares; false unless there are two audio channels each
    // way.
    bool connectPorts(Bundle& bundle)
    {
        LilvNode* audioClass = bundle.uri(LV2_CORE__AudioPort);
        LilvNode* atomClass = bundle.uri(LV2_ATOM__AtomPort);
        LilvNode* controlClass = bundle.uri(LV2_CORE__ControlPort);
        LilvNode* inputClass = bundle.uri(LV2_CORE__InputPort);

        const uint32_t numPorts = lilv_plugin_get_num_ports(bundle.plugin);
        controls.assign(numPorts, 0.0f);
        std::vector<float> defaults(numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float(bundle.plugin, nullptr, nullptr, defaults.data());

        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(bundle.plugin, index);
            const bool isInput = lilv_port_is_a(bundle.plugin, port, inputClass);
            void* data = nullptr;
            if (lilv_port_is_a(bundle.plugin, port, audioClass))
            {
                auto& channels = isInput ? audioIn : audioOut;
                channels.emplace_back(kBlockSize, isInput ? kInputLevel : 0.0f);
                data = channels.back().data();
            }
            else if (lilv_port_is_a(bundle.plugin, port, atomClass))
                data = isInput ? &atomIn : &atomOut;
            else if (lilv_port_is_a(bundle.plugin, port, controlClass))
            {
                controls[index] = std::isnan(defaults[index]) ? 0.0f : defaults[index];
                data = &controls[index];
            }
            lilv_instance_connect_port(instance, index, data);
        }
        return audioIn.size() == 2 && audioOut.size() == 2;
    }

    void writeInputEvents()
    {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(&atomIn), sizeof(atomIn));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        writePosition();
        for (const auto& [property, value] : pendingSets)
            writePatchSet(property, value);
        pendingSets.clear();
        lv2_atom_forge_pop(&forge, &sequence);
    }

    // The same fields a rolling host sends, bar and beat included; a 4/4 timeline.
    void writePosition()
    {
        const double bar = std::floor(transport.beat / 4.0);
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__frame));
        lv2_atom_forge_long(&forge, transport.frame);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, transport.rolling ? 1.0f : 0.0f);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__bar));
        lv2_atom_forge_long(&forge, static_cast<int64_t>(bar));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__barBeat));
        lv2_atom_forge_float(&forge, static_cast<float>(transport.beat - bar * 4.0));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beat));
        lv2_atom_forge_double(&forge, transport.beat);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge, 4.0f);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatUnit));
        lv2_atom_forge_int(&forge, 4);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, static_cast<float>(transport.bpm));
        lv2_atom_forge_pop(&forge, &object);
    }

    void writePatchSet(LV2_URID property, float value)
    {
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, property);
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &object);
    }

    void readOutputEvents()
    {
        const LV2_URID patchSet = urids.map(LV2_PATCH__Set);
        const LV2_URID floatType = urids.map(LV2_ATOM__Float);
        const LV2_URID uridType = urids.map(LV2_ATOM__URID);
        const auto* sequence = &atomOut.sequence;
        for (auto* event = lv2_atom_sequence_begin(&sequence->body);
             !lv2_atom_sequence_is_end(&sequence->body, sequence->atom.size, event);
             event = lv2_atom_sequence_next(event))
        {
            if (event->body.type != urids.map(LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, urids.map(LV2_PATCH__property), &property,
                                urids.map(LV2_PATCH__value), &value, 0);
            if (property != nullptr && property->type == uridType && value != nullptr &&
                value->type == floatType)
            {
                const auto urid = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
                if (const char* uri = urids.unmap(urid))
                    announced[uri] = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
            }
        }
    }

    void runBlock(uint32_t n)
    {
        writeInputEvents();
        atomOut.sequence.atom.type = urids.map(LV2_ATOM__Chunk);
        atomOut.sequence.atom.size = sizeof(atomOut) - sizeof(LV2_Atom);
        lilv_instance_run(instance, n);
        readOutputEvents();

        transport.advance(n);
    }

    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    }

    union AtomBuffer
    {
        LV2_Atom_Sequence sequence;
        uint8_t bytes[kAtomBufferBytes];
    };

    UridTable urids;
    int32_t minBlock = 1;
    int32_t maxBlock = static_cast<int32_t>(kBlockSize);
    int32_t sequenceSize = static_cast<int32_t>(kAtomBufferBytes);
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;

    LV2_Atom_Forge forge{};
    LilvInstance* instance = nullptr;
    bool active = false;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<float> controls;
    alignas(8) AtomBuffer atomIn{};
    alignas(8) AtomBuffer atomOut{};
    std::vector<std::pair<LV2_URID, float>> pendingSets;
};

//==============================================================================
TEST(Lv2Bundle, RateScalePointsCarryTheChoiceIndex)
{
    Bundle& bundle = Bundle::get();
    ASSERT_NE(nullptr, bundle.plugin) << "no " << kPluginUri << " in " << TIDEMARK_LV2_BUNDLE;
    ASSERT_TRUE(lilv_plugin_verify(bundle.plugin));

    EXPECT_EQ(0.0f, bundle.parameterFloat("pumprate", LV2_CORE__minimum));
    EXPECT_EQ(4.0f, bundle.parameterFloat("pumprate", LV2_CORE__maximum));
    const std::map<std::string, float> expected{
        {"1/1", 0.0f}, {"1/2", 1.0f}, {"1/4", 2.0f}, {"1/8", 3.0f}, {"1/16", 4.0f}};
    EXPECT_EQ(expected, bundle.scalePoints("pumprate"));
}

TEST(Lv2Bundle, MaintainerAddressIsAMailtoLink)
{
    Bundle& bundle = Bundle::get();
    ASSERT_NE(nullptr, bundle.plugin);
    LilvNode* email = lilv_plugin_get_author_email(bundle.plugin);
    ASSERT_NE(nullptr, email);
    EXPECT_STREQ("mailto:support@fernwickaudio.com", lilv_node_as_uri(email));
    lilv_node_free(email);
}

TEST(Lv2Bundle, SwitchScalePointsStayOffAndOn)
{
    const std::map<std::string, float> expected{{"Off", 0.0f}, {"On", 1.0f}};
    EXPECT_EQ(expected, Bundle::get().scalePoints("pumpon"));
}

//==============================================================================
class Lv2Pump : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(host.isLoaded()) << "the plug-in did not instantiate"; }

    Lv2Host host;
};

class Lv2PumpPeriod : public Lv2Pump, public ::testing::WithParamInterface<hosts::PeriodCase>
{
};

TEST_P(Lv2PumpPeriod, DipsRecurOnceEveryCycleOfTheHostTempo)
{
    hosts::expectDipsEveryCycle(host, GetParam());
}

INSTANTIATE_TEST_SUITE_P(TempoAndRate, Lv2PumpPeriod, ::testing::ValuesIn(hosts::kPeriodCases),
                         hosts::periodCaseName);

TEST_F(Lv2Pump, JumpInTheHostPositionMovesTheNextDip)
{
    hosts::expectDipsFollowAJump(host);
}

class Lv2PumpStopped : public Lv2Pump, public ::testing::WithParamInterface<double>
{
};

TEST_P(Lv2PumpStopped, RunsOnFromItsOwnPhase)
{
    hosts::expectDipsRunOnWhileStopped(host, GetParam());
}

INSTANTIATE_TEST_SUITE_P(TempoWhileStopped, Lv2PumpStopped,
                         ::testing::ValuesIn(hosts::kStoppedTempos), hosts::stoppedTempoName);

//==============================================================================
class Lv2State : public ::testing::TestWithParam<hosts::ParameterSet>
{
};

// Values are read back the way a host learns them: the defaults from the metadata, then every
// patch:Set the restored instance announces on its output port.
TEST_P(Lv2State, RestoredInstanceHoldsEveryParameter)
{
    const auto& values = GetParam().values;
    Lv2Host original;
    ASSERT_TRUE(original.isLoaded());
    for (const auto& [id, value] : values)
        original.setParameter(id, value);
    original.render(kBlockSize);
    const StoredState saved = original.saveState();
    ASSERT_FALSE(saved.empty());

    Lv2Host restored;
    ASSERT_TRUE(restored.isLoaded());
    restored.restoreState(saved);
    const auto gain = restored.render(static_cast<size_t>(hosts::cycleSamples(120.0, 4.0)));

    for (const auto& [id, value] : values)
    {
        const auto announced = restored.announced.find(parameterUri(id));
        const float held = announced != restored.announced.end()
                               ? announced->second
                               : Bundle::get().parameterFloat(id, LV2_CORE__default);
        EXPECT_NEAR(value, held, 1.0e-4f) << id;
    }

    const auto resaved = restored.saveState();
    EXPECT_TRUE(saved == resaved) << "saving the restored instance gives other data";

    if (values.at("pumpon") < 0.5f)
        EXPECT_EQ(std::vector<float>(gain.size(), 1.0f), gain);
    else
        EXPECT_FALSE(hosts::dipStarts(gain, values.at("pumpdepth")).empty());
}

INSTANTIATE_TEST_SUITE_P(ParameterSets, Lv2State, ::testing::ValuesIn(hosts::kParameterSets),
                         hosts::parameterSetName);

} // namespace
