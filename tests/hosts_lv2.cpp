// The built LV2 bundle in a small lilv host: the bundle's metadata as a host reads it, the pump
// locked to the song position in the ways real hosts send it, parameter values answered to a
// host's patch:Get, and the state interface round trip.

#include "Lv2HostStyles.h"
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
using hosts::UridTable;

// Spelled out rather than taken from the build: saved sessions refer to the plug-in by this URI.
constexpr const char* kPluginUri = "https://fernwickaudio.com/plugins/tidemark";
// The same byte count goes to the plug-in as the buf-size sequenceSize option, and runBlock
// announces it again as the output atom's capacity before every run.
constexpr size_t kAtomBufferBytes = sizeof(hosts::AtomBuffer); // above the bundle's rsz:minimumSize

// The result is the plug-in URI, a colon, then the ID. With an empty ID it is just the URI and
// colon, which readOutputEvents uses as the prefix to strip from announced property URIs.
std::string parameterUri(const std::string& id)
{
    return std::string(kPluginUri) + ":" + id;
}

//==============================================================================
// The bundle loaded into a lilv world once for the whole test program, as a host scans it.
class Bundle
{
public:
    // A function-local static is built on the first call and destroyed at program exit. Every test
    // shares this one world, so the bundle is loaded and verified only once.
    static Bundle& get()
    {
        static Bundle bundle;
        return bundle;
    }

    // The world is created in the member initialiser, before the constructor body loads the bundle
    // into it. The destructor frees it last, after the nodes made from it.
    LilvWorld* const world = lilv_world_new();
    // Stays null when the loaded bundle holds no plug-in with kPluginUri; Lv2Host and the tests
    // check for that before using it.
    const LilvPlugin* plugin = nullptr;

    // The node is owned by the Bundle and freed in its destructor, so callers pass it straight
    // into lilv queries without freeing it. Each call adds a new node, so the list only grows for
    // the life of the program.
    LilvNode* uri(const std::string& text) { return keep(lilv_new_uri(world, text.c_str())); }

    // The parameter's metadata value for a predicate, e.g. lv2:default.
    float parameterFloat(const std::string& id, const char* predicate)
    {
        // Only the first object matching the parameter and predicate is taken. The caller owns the
        // returned node, hence the free below.
        LilvNode* value = lilv_world_get(world, uri(parameterUri(id)), uri(predicate), nullptr);
        // A missing value becomes NaN, so a test that compares it with a number fails instead of
        // matching 0.
        const float result = value != nullptr ? lilv_node_as_float(value) : NAN;
        lilv_node_free(value);
        return result;
    }

    // Each scale point of a parameter: its label and its value.
    std::map<std::string, float> scalePoints(const std::string& id)
    {
        // Keyed by label: if two points carry the same label, whichever lilv yields later
        // overwrites the earlier value.
        std::map<std::string, float> points;
        // The collection is owned by this function and freed once the loop is done.
        LilvNodes* found =
            lilv_world_find_nodes(world, uri(parameterUri(id)), uri(LV2_CORE__scalePoint), nullptr);
        LILV_FOREACH(nodes, i, found)
        {
            const LilvNode* point = lilv_nodes_get(found, i);
            LilvNode* label = lilv_world_get(world, point, uri(LILV_NS_RDFS "label"), nullptr);
            LilvNode* value = lilv_world_get(world, point, uri(LILV_NS_RDF "value"), nullptr);
            // A point lacking either its label or its value is skipped, so the map can hold fewer
            // entries than the metadata declares.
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
        // lilv takes a bundle as a directory URI, which needs the trailing slash.
        const std::string path = std::string(TIDEMARK_LV2_BUNDLE) + "/";
        // Kept by the Bundle so that the node is freed with the others in the destructor.
        LilvNode* bundleUri = keep(lilv_new_file_uri(world, nullptr, path.c_str()));
        lilv_world_load_bundle(world, bundleUri);
        // The plug-in collection belongs to the world. The lookup gives null when no plug-in has
        // this URI.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri(kPluginUri));
        // lilv reads the plug-in's data file on the first question about it.
        if (plugin != nullptr)
            lilv_plugin_verify(plugin);
    }

    // The nodes are freed before the world they were created in.
    ~Bundle()
    {
        for (auto* node : nodes)
            lilv_node_free(node);
        lilv_world_free(world);
    }

    // Takes ownership of the node and returns it unchanged, so a call can sit inline inside a lilv
    // query.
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
    // A byte copy of what the plug-in handed to the store callback, kept together with the type
    // and flags it gave.
    std::vector<char> value;
    uint32_t type = 0;
    uint32_t flags = 0;
};
using StoredState = std::map<LV2_URID, StoredProperty>;

// Every field must match. std::map's equality uses this operator, entry by entry, when a saved
// state is compared with a resaved one.
bool operator==(const StoredProperty& a, const StoredProperty& b)
{
    return a.value == b.value && a.type == b.type && a.flags == b.flags;
}

//==============================================================================
// One plug-in instance with everything a host gives it: features, ports, an atom sequence with
// the song position in the host style's manner, patch:Set and patch:Get messages for the
// parameters; and the patch:Set messages the plug-in sends back.
class Lv2Host
{
public:
    // Without an argument, the first host style in kLv2HostStyles is used.
    explicit Lv2Host(const hosts::Lv2HostStyle& style = hosts::kLv2HostStyles.front())
        : positions(style, urids)
    {
        Bundle& bundle = Bundle::get();
        // The option values point at member integers, so they live as long as the instance.
        // Nominal block length is given the max value, kBlockSize. The all-zero last entry ends
        // the list.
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
        // Each feature's data points into members, and the features list ends with nullptr, as LV2
        // requires.
        mapFeature = {LV2_URID__map, &urids.mapFeature};
        unmapFeature = {LV2_URID__unmap, &urids.unmapFeature};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        // boundedBlockLength carries no data: it tells the plug-in that block lengths stay between
        // the min and max options.
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        features = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

        // The forge maps its URIDs through the same table the plug-in receives, so the IDs in
        // written events match what the plug-in expects.
        lv2_atom_forge_init(&forge, &urids.mapFeature);
        // If the plug-in is missing or cannot instantiate, instance stays null and active stays
        // false.
        if (bundle.plugin != nullptr)
            instance = lilv_plugin_instantiate(bundle.plugin, kSampleRate, features.data());
        // If ports do not match, the instance exists but is never activated; isLoaded then reports
        // false and the destructor only frees it.
        if (instance == nullptr || !connectPorts(bundle))
            return;

        // Activation comes only after every port is connected.
        lilv_instance_activate(instance);
        active = true;
    }

    // An instance is deactivated only if it was activated, and freed only if it was created.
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
        // The property is mapped now and queued. writeInputEvents sends every queued set at frame
        // 0 of the next block, in queue order, then clears the queue.
        pendingSets.emplace_back(urids.map(parameterUri(id).c_str()), value);
    }

    // A patch:Get with the next block: for every value, with no subject (as jalv asks), or for
    // one parameter of a subject.
    void askForAllValues() { pendingGets.push_back({"", ""}); }
    // An empty property or subject string tells writePatchGet to leave that key out of the
    // message.
    void askForValue(const std::string& id, const std::string& subject = kPluginUri)
    {
        pendingGets.push_back({parameterUri(id), subject});
    }

    // A song change that the next block carries `offset` frames in.
    void changeInsideNextBlock(uint32_t offset, const hosts::SongChange& change)
    {
        // This replaces any change not yet sent, so a block carries at most one. An offset at or
        // past the next block's length keeps the change pending, and it is tried again with each
        // later block.
        inBlockChange = {offset, change};
    }

    // Renders a constant input and returns the gain the plug-in applied to each sample.
    std::vector<float> render(size_t numSamples)
    {
        // With a block size of 512, for example, 1000 samples run as a block of 512 and then one
        // of 488.
        std::vector<float> gain;
        gain.reserve(numSamples);
        while (gain.size() < numSamples)
        {
            const auto n =
                static_cast<uint32_t>(std::min<size_t>(kBlockSize, numSamples - gain.size()));
            // Only channel 0 is read. The input buffers were filled with kInputLevel once in
            // connectPorts, so output divided by that level is the gain.
            runBlock(n);
            for (uint32_t i = 0; i < n; ++i)
                gain.push_back(audioOut[0][i] / kInputLevel);
        }
        return gain;
    }

    // The result is an empty state when the plug-in has no state interface; the state test asserts
    // that it is not empty.
    StoredState saveState()
    {
        StoredState state;
        const auto* iface = stateInterface();
        if (iface == nullptr)
            return state;

        // The lambda captures nothing, so it converts to the C function pointer. The map is
        // reached through the handle, and a key stored twice keeps its last value.
        const LV2_State_Store_Function store = [](LV2_State_Handle handle, uint32_t key,
                                                  const void* value, size_t size, uint32_t type,
                                                  uint32_t flags) -> LV2_State_Status
        {
            const auto* bytes = static_cast<const char*>(value);
            (*static_cast<StoredState*>(handle))[key] = {{bytes, bytes + size}, type, flags};
            return LV2_STATE_SUCCESS;
        };
        // Flags 0 and no features are passed to save.
        EXPECT_EQ(LV2_STATE_SUCCESS,
                  iface->save(lilv_instance_get_handle(instance), store, &state, 0, nullptr));
        return state;
    }

    void restoreState(const StoredState& state)
    {
        const auto* iface = stateInterface();
        // A failed ASSERT here returns from restoreState only; the calling test goes on running.
        ASSERT_NE(nullptr, iface);

        const LV2_State_Retrieve_Function retrieve = [](LV2_State_Handle handle, uint32_t key,
                                                        size_t* size, uint32_t* type,
                                                        uint32_t* flags) -> const void*
        {
            // The store callback above filled this map, so the type and flags come back exactly as
            // the plug-in saved them.
            const auto& stored = *static_cast<const StoredState*>(handle);
            const auto found = stored.find(key);
            // An unknown key returns null and leaves size, type and flags untouched.
            if (found == stored.end())
                return nullptr;
            *size = found->second.value.size();
            *type = found->second.type;
            *flags = found->second.flags;
            // The pointer aims into the map's own vector, which stays unchanged for the length of
            // the restore call.
            return found->second.value.data();
        };
        // The handle parameter is a non-const pointer, but the retrieve callback only reads
        // through it.
        auto* handle = const_cast<StoredState*>(&state);
        EXPECT_EQ(LV2_STATE_SUCCESS,
                  iface->restore(lilv_instance_get_handle(instance), retrieve, handle, 0, nullptr));
    }

    // transport is the song position now; song records what each run of frames played; positions
    // writes position events in the chosen host style.
    hosts::Transport transport;
    hosts::SongTrace song;
    hosts::PositionWriter positions;

    // The parameter values the plug-in sent on its output port, by parameter ID: every value it
    // ever sent (the last one for each), and those of the last block alone.
    std::map<std::string, float> announced;
    // Cleared at the start of every readOutputEvents, while announced keeps accumulating across
    // blocks.
    std::map<std::string, float> lastBlockValues;

private:
    // Connects every port the metadata declares; false unless there are two audio channels each
    // way.
    bool connectPorts(Bundle& bundle)
    {
        // These class nodes belong to the Bundle and live until program exit.
        LilvNode* audioClass = bundle.uri(LV2_CORE__AudioPort);
        LilvNode* atomClass = bundle.uri(LV2_ATOM__AtomPort);
        LilvNode* controlClass = bundle.uri(LV2_CORE__ControlPort);
        LilvNode* inputClass = bundle.uri(LV2_CORE__InputPort);

        const uint32_t numPorts = lilv_plugin_get_num_ports(bundle.plugin);
        // Sized to every port, so that a control's index equals its port index. The vector is
        // never resized afterwards, so the pointers passed to the plug-in stay valid.
        controls.assign(numPorts, 0.0f);
        std::vector<float> defaults(numPorts, 0.0f);
        // Only defaults are asked for. A port without a default reads NaN, which the loop turns
        // into 0.
        lilv_plugin_get_port_ranges_float(bundle.plugin, nullptr, nullptr, defaults.data());

        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(bundle.plugin, index);
            const bool isInput = lilv_port_is_a(bundle.plugin, port, inputClass);
            void* data = nullptr;
            if (lilv_port_is_a(bundle.plugin, port, audioClass))
            {
                // Moving an inner vector when the outer one grows keeps its data pointer, so
                // buffers already connected stay valid.
                auto& channels = isInput ? audioIn : audioOut;
                // Inputs hold kInputLevel for the whole test; outputs start at zero.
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
            // A port of any other kind is connected to null.
            lilv_instance_connect_port(instance, index, data);
        }
        // Exactly two audio inputs and two audio outputs are required.
        return audioIn.size() == 2 && audioOut.size() == 2;
    }

    // The block's input events, in time order; the song moves on as the block plays.
    void writeInputEvents(uint32_t numFrames)
    {
        // The forge rewrites atomIn from its start each block, within the buffer's full size.
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(&atomIn), sizeof(atomIn));
        LV2_Atom_Forge_Frame sequence;
        // A unit of 0 makes the event times frame offsets inside the block.
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        // The block-start position goes first, so the events stay in time order. Sets and gets,
        // also at frame 0, follow it.
        positions.writeBlockStart(forge, transport);
        for (const auto& [property, value] : pendingSets)
            writePatchSet(property, value);
        pendingSets.clear();
        for (const auto& [property, subject] : pendingGets)
            writePatchGet(property, subject);
        pendingGets.clear();

        // For example, with a change at offset 300, 300 frames play at the old transport, the
        // change is applied, its position is written at frame 300, and the remaining frames play
        // on. With no change pending, the whole block plays in one go.
        uint32_t played = 0;
        if (inBlockChange.has_value() && inBlockChange->first < numFrames)
        {
            played = inBlockChange->first;
            playSong(played);
            hosts::applyChange(transport, inBlockChange->second);
            positions.writeAt(forge, played, transport);
            inBlockChange.reset();
        }
        playSong(numFrames - played);
        // Popping the frame writes the sequence's final size.
        lv2_atom_forge_pop(&forge, &sequence);
        // Called after the transport has moved past the whole block.
        positions.blockDone(transport);
    }

    void playSong(uint32_t numFrames)
    {
        // The trace entry is recorded before advancing, so it starts where those frames begin.
        song.record(transport, numFrames);
        transport.advance(numFrames);
    }

    void writePatchSet(LV2_URID property, float value)
    {
        // Frame 0 places the set at the start of the block, ahead of any in-block position.
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, property);
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &object);
    }

    void writePatchGet(const std::string& propertyUri, const std::string& subjectUri)
    {
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Get));
        // With no subject key, the message is a question not aimed at any particular plug-in.
        if (!subjectUri.empty())
        {
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__subject));
            lv2_atom_forge_urid(&forge, urids.map(subjectUri.c_str()));
        }
        if (!propertyUri.empty())
        {
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, urids.map(propertyUri.c_str()));
        }
        lv2_atom_forge_pop(&forge, &object);
    }

    void readOutputEvents()
    {
        const LV2_URID patchSet = urids.map(LV2_PATCH__Set);
        const LV2_URID floatType = urids.map(LV2_ATOM__Float);
        const LV2_URID uridType = urids.map(LV2_ATOM__URID);
        // The prefix is the plug-in URI followed by a colon.
        const std::string prefix = parameterUri("");
        // Cleared so that a block in which the plug-in announced nothing leaves this map empty.
        lastBlockValues.clear();
        // The plug-in has replaced the chunk header with the sequence it wrote; the loop walks its
        // events.
        const auto* sequence = &atomOut.sequence;
        for (auto* event = lv2_atom_sequence_begin(&sequence->body);
             !lv2_atom_sequence_is_end(&sequence->body, sequence->atom.size, event);
             event = lv2_atom_sequence_next(event))
        {
            // Only patch:Set objects whose property is a URID and whose value is a float count;
            // every other event is skipped.
            if (event->body.type != urids.map(LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, urids.map(LV2_PATCH__property), &property,
                                urids.map(LV2_PATCH__value), &value, 0);
            if (property == nullptr || property->type != uridType || value == nullptr ||
                value->type != floatType)
                continue;
            const char* uri = urids.unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
            // rfind at position 0 is a starts-with test. The ID is whatever follows the prefix,
            // and a URI of any other subject is ignored.
            if (uri != nullptr && std::string(uri).rfind(prefix, 0) == 0)
            {
                const std::string id = std::string(uri).substr(prefix.size());
                lastBlockValues[id] = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
                announced[id] = lastBlockValues[id];
            }
        }
    }

    // The input events are written, and the song advanced, before the run. The output header is
    // reset to an empty Chunk of full capacity each time, because the plug-in overwrites it with
    // the sequence it wrote; without the reset, the next run would see the last output's size as
    // its space.
    void runBlock(uint32_t n)
    {
        writeInputEvents(n);
        atomOut.sequence.atom.type = urids.map(LV2_ATOM__Chunk);
        atomOut.sequence.atom.size = sizeof(atomOut) - sizeof(LV2_Atom);
        lilv_instance_run(instance, n);
        readOutputEvents();
    }

    const LV2_State_Interface* stateInterface() const
    {
        // Null when the plug-in offers no state extension.
        return static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    }

    UridTable urids;
    // The options point at these three values, so they must stay members for as long as the
    // instance lives.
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
    hosts::AtomBuffer atomIn{};
    hosts::AtomBuffer atomOut{};
    std::vector<std::pair<LV2_URID, float>> pendingSets;
    std::vector<std::pair<std::string, std::string>> pendingGets; // property and subject URIs
    // The frame offset inside the next block, and the change to apply there.
    std::optional<std::pair<uint32_t, hosts::SongChange>> inBlockChange;
};

//==============================================================================
TEST(Lv2Bundle, RateScalePointsCarryTheChoiceIndex)
{
    Bundle& bundle = Bundle::get();
    // Stops at once, naming the URI and the bundle path, when the bundle did not provide the
    // plug-in.
    ASSERT_NE(nullptr, bundle.plugin) << "no " << kPluginUri << " in " << TIDEMARK_LV2_BUNDLE;
    ASSERT_TRUE(lilv_plugin_verify(bundle.plugin));

    // The rate runs from 0 to 4. Its five scale points label the choices and carry the choice
    // index as their value.
    EXPECT_EQ(0.0f, bundle.parameterFloat(ParamId::kRate, LV2_CORE__minimum));
    EXPECT_EQ(4.0f, bundle.parameterFloat(ParamId::kRate, LV2_CORE__maximum));
    const std::map<std::string, float> expected{
        {"1/1", 0.0f}, {"1/2", 1.0f}, {"1/4", 2.0f}, {"1/8", 3.0f}, {"1/16", 4.0f}};
    EXPECT_EQ(expected, bundle.scalePoints(ParamId::kRate));
}

TEST(Lv2Bundle, MaintainerAddressIsAMailtoLink)
{
    Bundle& bundle = Bundle::get();
    ASSERT_NE(nullptr, bundle.plugin);
    // The author email node is owned by the test and freed at the end.
    LilvNode* email = lilv_plugin_get_author_email(bundle.plugin);
    ASSERT_NE(nullptr, email);
    EXPECT_STREQ("mailto:support@fernwickaudio.com", lilv_node_as_uri(email));
    lilv_node_free(email);
}

TEST(Lv2Bundle, SwitchScalePointsStayOffAndOn)
{
    const std::map<std::string, float> expected{{"Off", 0.0f}, {"On", 1.0f}};
    EXPECT_EQ(expected, Bundle::get().scalePoints(ParamId::kOn));
}

//==============================================================================
class Lv2SongPosition
    : public ::testing::TestWithParam<std::tuple<hosts::Lv2HostStyle, hosts::SongScene>>
{
};

// A position only when the song changes, counted in bars and beats of the meter, is what the
// framework's own client could not follow at all.
TEST_P(Lv2SongPosition, DipsSitOnTheSongsCycleGrid)
{
    const auto& [style, scene] = GetParam();
    Lv2Host host(style);
    ASSERT_TRUE(host.isLoaded()) << "the plug-in did not instantiate";
    hosts::expectSceneOnSongGrid(host, scene);
    // A style that does not send a position every block may send at most one position at the start
    // plus one per scene change.
    EXPECT_TRUE(style.everyBlock || host.positions.positionsSent <= 1 + scene.changes.size())
        << "this host style sends a position only when the song changes";
}

// Every host style is combined with every song scene, and the helper builds each test's name.
INSTANTIATE_TEST_SUITE_P(
    HostStylesAndScenes, Lv2SongPosition,
    ::testing::Combine(::testing::ValuesIn(hosts::kLv2HostStyles),
                       ::testing::ValuesIn(hosts::kSongScenes)),
    hosts::styleAndSceneName<::testing::TestParamInfo<Lv2SongPosition::ParamType>>);

// A tempo change or a relocation that the host sends inside a block, 300 frames in: the block's
// position is taken back to its first frame, so the dips after it sit on the new grid.
class Lv2ChangeInsideABlock : public ::testing::TestWithParam<hosts::SongChange>
{
};

TEST_P(Lv2ChangeInsideABlock, DipsFollowFromTheFrameOfTheChange)
{
    Lv2Host host;
    ASSERT_TRUE(host.isLoaded());
    auto gain = host.render(220 * kBlockSize); // 4.69 quarter notes: the curve holds full gain
    // The tempo or locate change falls 300 frames into the next block.
    host.changeInsideNextBlock(300, GetParam());
    const auto after = host.render(480 * kBlockSize);
    gain.insert(gain.end(), after.begin(), after.end());
    hosts::expectDipsOnSongGrid(gain, host.song, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Changes, Lv2ChangeInsideABlock,
                         ::testing::Values(hosts::SongChange{0, hosts::SongChange::Tempo, 93.0},
                                           hosts::SongChange{0, hosts::SongChange::Locate, 33.7}),
                         [](const auto& test) {
                             // Names each case after its change, so the tests read Tempo or
                             // Locate.
                             return test.param.kind == hosts::SongChange::Tempo ? "Tempo"
                                                                                : "Locate";
                         });

class Lv2PumpStopped : public ::testing::TestWithParam<double>
{
};

TEST_P(Lv2PumpStopped, RunsOnFromItsOwnPhase)
{
    Lv2Host host;
    ASSERT_TRUE(host.isLoaded());
    // Each tempo from kStoppedTempos runs as its own test.
    hosts::expectDipsRunOnWhileStopped(host, GetParam());
}

INSTANTIATE_TEST_SUITE_P(TempoWhileStopped, Lv2PumpStopped,
                         ::testing::ValuesIn(hosts::kStoppedTempos), hosts::stoppedTempoName);

//==============================================================================
// The values a host shows for the plug-in's parameters are the ones the plug-in answers with.
const std::map<std::string, float> kDefaults{{ParamId::kRate, 2.0f},   {ParamId::kDepth, 0.8f},
                                             {ParamId::kAttack, 2.0f}, {ParamId::kRelease, 45.0f},
                                             {ParamId::kShape, -0.4f}, {ParamId::kOn, 1.0f}};

// Both maps must have the same size, so an extra or a missing value fails. A failed ASSERT returns
// from this helper only, and values need only agree within 1e-4.
void expectValues(const std::map<std::string, float>& expected,
                  const std::map<std::string, float>& sent)
{
    ASSERT_EQ(expected.size(), sent.size());
    for (const auto& [id, value] : expected)
    {
        ASSERT_EQ(1u, sent.count(id)) << id;
        EXPECT_NEAR(value, sent.at(id), 1.0e-4f) << id;
    }
}

TEST(Lv2ParameterValues, AnnouncedOnceAfterInstantiationThenAnsweredWhenAsked)
{
    Lv2Host host;
    ASSERT_TRUE(host.isLoaded());
    // The first block after instantiation carries every default. The second carries none, which
    // shows the announcement is sent once.
    host.render(kBlockSize);
    expectValues(kDefaults, host.lastBlockValues);
    host.render(kBlockSize);
    EXPECT_TRUE(host.lastBlockValues.empty()) << "values are announced once, not every block";

    // A question with no subject and no property brings back every value again.
    host.askForAllValues();
    host.render(kBlockSize);
    expectValues(kDefaults, host.lastBlockValues);

    // A question for one parameter brings back that parameter alone.
    host.askForValue(ParamId::kRelease);
    host.render(kBlockSize);
    expectValues({{ParamId::kRelease, 45.0f}}, host.lastBlockValues);
}

// A host that shows the answered value and sends the user's nudge from there.
TEST(Lv2ParameterValues, HostNudgeFromTheAnsweredValueLandsThere)
{
    Lv2Host host;
    ASSERT_TRUE(host.isLoaded());
    host.askForValue(ParamId::kDepth);
    host.render(kBlockSize);
    ASSERT_EQ(1u, host.lastBlockValues.count(ParamId::kDepth));

    // The nudge starts from the answered 0.8, so the value asked for afterwards should be 0.85.
    host.setParameter(ParamId::kDepth, host.lastBlockValues.at(ParamId::kDepth) + 0.05f);
    host.render(kBlockSize);
    host.askForValue(ParamId::kDepth);
    host.render(kBlockSize);
    expectValues({{ParamId::kDepth, 0.85f}}, host.lastBlockValues);
}

TEST(Lv2ParameterValues, QuestionsNotForTheseParametersAreNotAnswered)
{
    Lv2Host host;
    ASSERT_TRUE(host.isLoaded());
    host.render(kBlockSize);
    // Neither a parameter the plug-in lacks nor a question aimed at another subject gets a reply.
    host.askForValue("nosuchparameter");
    host.askForValue(ParamId::kDepth, "https://example.org/another-plugin");
    host.render(kBlockSize);
    EXPECT_TRUE(host.lastBlockValues.empty());
}

//==============================================================================
class Lv2State : public ::testing::TestWithParam<hosts::ParameterSet>
{
};

// The restored instance tells the host every restored value by itself, and answers a patch:Get
// with them.
TEST_P(Lv2State, RestoredInstanceHoldsEveryParameter)
{
    // Each set must hold the on and depth values, since .at below throws otherwise.
    const auto& values = GetParam().values;
    Lv2Host original;
    ASSERT_TRUE(original.isLoaded());
    for (const auto& [id, value] : values)
        original.setParameter(id, value);
    original.render(kBlockSize);
    // The set messages went in with the rendered block, so the saved state holds the new values.
    const StoredState saved = original.saveState();
    ASSERT_FALSE(saved.empty());

    Lv2Host restored;
    ASSERT_TRUE(restored.isLoaded());
    restored.restoreState(saved);
    // The render length is what cycleSamples gives for 120 and 4.0. The restored instance should
    // announce its values unasked during this render.
    const auto gain = restored.render(static_cast<size_t>(hosts::cycleSamples(120.0, 4.0)));
    expectValues(values, restored.announced);

    restored.askForAllValues();
    restored.render(kBlockSize);
    expectValues(values, restored.lastBlockValues);

    const auto resaved = restored.saveState();
    // Saving again straight after the restore must give byte-identical properties, types and
    // flags.
    EXPECT_TRUE(saved == resaved) << "saving the restored instance gives other data";

    // With the switch below 0.5, every sample's gain is exactly 1. Otherwise at least one dip must
    // start.
    if (values.at(ParamId::kOn) < 0.5f)
        EXPECT_EQ(std::vector<float>(gain.size(), 1.0f), gain);
    else
        EXPECT_FALSE(hosts::dipStarts(gain, values.at(ParamId::kDepth)).empty());
}

INSTANTIATE_TEST_SUITE_P(ParameterSets, Lv2State, ::testing::ValuesIn(hosts::kParameterSets),
                         hosts::parameterSetName);

} // namespace
