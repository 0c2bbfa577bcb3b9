// The audio thread must not allocate, free or lock. This executable replaces the global allocation
// functions and interposes the C library's lock calls with counting versions; they count only on
// the thread that armed them, and only while armed, so that the framework's own threads and the
// test's bookkeeping stay out of the figures.
#include "EngineFixture.h"
#include "Lv2HostStyles.h"
#include "PatchGetReader.h"
#include "SongPlayHead.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <shared_mutex>

// These are the C library's own allocator entry points. The replacement malloc family forwards to
// them so that it never calls itself.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace
{

// The tally for one armed region; += adds regions together so a test can sum several blocks.
struct Counts
{
    long allocations = 0;
    long frees = 0;
    long locks = 0;

    Counts& operator+=(const Counts& other)
    {
        allocations += other.allocations;
        frees += other.frees;
        locks += other.locks;
        return *this;
    }
};

// The pass condition for audio-thread code: nothing allocated, freed or locked.
void expectNoneCounted(const Counts& counts)
{
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.locks, 0);
}

// Both are thread-local, so each thread has its own switch and tally, and allocations or locks on
// any other thread never reach the test's figures.
thread_local bool tArmed = false;
thread_local Counts tCounts;

// Counting is a plain increment on thread-local storage, so noting an allocation never allocates
// or locks itself.
void noteAllocation() noexcept
{
    if (tArmed)
        ++tCounts.allocations;
}

// Freeing null does nothing, so it is not counted; deleting a null pointer therefore leaves the
// frees unchanged.
void noteFree(void* p) noexcept
{
    if (tArmed && p != nullptr)
        ++tCounts.frees;
}

void noteLock() noexcept
{
    if (tArmed)
        ++tCounts.locks;
}

// Counts what happens on this thread between construction and destruction.
class ArmedRegion
{
public:
    // Resets the tally before arming, so each region starts from zero and the counts read
    // afterwards cover only that region.
    ArmedRegion() noexcept
    {
        tCounts = {};
        tArmed = true;
    }
    // Disarming in the destructor stops counting even if the body throws.
    ~ArmedRegion() { tArmed = false; }
    ArmedRegion(const ArmedRegion&) = delete;
    ArmedRegion& operator=(const ArmedRegion&) = delete;
};

// The inner scope ends the armed region before tCounts is read, so nothing after the body is
// counted.
template <typename Body> Counts countDuring(Body&& body)
{
    {
        const ArmedRegion armed;
        body();
    }
    return tCounts;
}

// Serves the throwing operator new. A zero-size request is rounded up to one byte so each new
// returns a distinct pointer, and failure throws bad_alloc. std::malloc reaches the replacement
// malloc below, so one new adds at least one to the count.
void* allocateOrThrow(size_t size)
{
    noteAllocation();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// posix_memalign needs an alignment that is a multiple of sizeof(void*), so smaller alignments are
// raised to it: on a 64-bit build an alignment of 4 becomes 8, while Wide's 64 is used as is.
void* allocateAlignedOrThrow(size_t size, std::align_val_t alignment)
{
    noteAllocation();
    void* p = nullptr;
    const auto align = std::max(sizeof(void*), static_cast<size_t>(alignment));
    if (posix_memalign(&p, align, size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}

// Every delete form ends here. Memory from both new paths comes from malloc or posix_memalign, so
// free returns it.
void release(void* p) noexcept
{
    noteFree(p);
    std::free(p);
}

// The C library's own definition of a function this executable interposes.
void* nextDefinitionOf(std::atomic<void*>& slot, const char* name) noexcept
{
    // The symbol is looked up once per lock function and cached in its own slot. Relaxed ordering
    // is enough because every racing thread stores the same address.
    void* symbol = slot.load(std::memory_order_relaxed);
    if (symbol == nullptr)
    {
        // RTLD_NEXT skips this executable and finds the next definition in load order, so the
        // counted wrapper calls the C library's real lock.
        symbol = dlsym(RTLD_NEXT, name);
        slot.store(symbol, std::memory_order_relaxed);
    }
    return symbol;
}

} // namespace

//==============================================================================
// Allocation: the C allocator (forwarded to the C library's own entry points) and every
// replaceable global operator new and delete.

extern "C" void* malloc(size_t size) noexcept
{
    // Forwarding to __libc_malloc instead of malloc keeps the replacement from recursing into
    // itself; calloc, realloc and free follow the same rule.
    noteAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc(count, size);
}

// realloc counts as an allocation whether it grows, shrinks or moves the block.
extern "C" void* realloc(void* p, size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc(p, size);
}

extern "C" void free(void* p) noexcept
{
    noteFree(p);
    __libc_free(p);
}

// The throwing scalar and array forms share allocateOrThrow, so both count the same way.
void* operator new(size_t size)
{
    return allocateOrThrow(size);
}

void* operator new[](size_t size)
{
    return allocateOrThrow(size);
}

// Nothrow new returns malloc's result directly, which is null on failure, instead of throwing.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new(size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}

// The aligned nothrow forms reuse the throwing helper and turn any exception into null.
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAlignedOrThrow(size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAlignedOrThrow(size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

// All twelve delete overloads, whether sized, aligned or nothrow, release the same way; free needs
// neither the size nor the alignment.
void operator delete(void* p) noexcept
{
    release(p);
}

void operator delete[](void* p) noexcept
{
    release(p);
}

void operator delete(void* p, size_t) noexcept
{
    release(p);
}

void operator delete[](void* p, size_t) noexcept
{
    release(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}

void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    release(p);
}

void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    release(p);
}

void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}

//==============================================================================
// Locks: every blocking or trying acquisition of a mutex, read-write lock, spin lock or
// semaphore is counted, then handed to the C library's definition.

#define COUNTED_LOCK(name, params, args, exceptionSpec)                                            \
    extern "C" int name params exceptionSpec                                                       \
    {                                                                                              \
        static std::atomic<void*> next{nullptr};                                                   \
        noteLock();                                                                                \
        decltype(&::name) real = nullptr;                                                          \
        void* symbol = nextDefinitionOf(next, #name);                                              \
        std::memcpy(&real, &symbol, sizeof(real));                                                 \
        return real args;                                                                          \
    }

// Each line defines a C-linkage function with the library's name and signature. It counts the
// call, fetches and caches the real definition with dlsym, and calls it with the same arguments.
// memcpy turns dlsym's void* into a function pointer. The exception specification must match the
// header's declaration, which is why three semaphore waits have none.
COUNTED_LOCK(pthread_mutex_lock, (pthread_mutex_t * m), (m), noexcept)
COUNTED_LOCK(pthread_mutex_trylock, (pthread_mutex_t * m), (m), noexcept)
COUNTED_LOCK(pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t), noexcept)
COUNTED_LOCK(pthread_mutex_clocklock, (pthread_mutex_t * m, clockid_t c, const timespec* t),
             (m, c, t), noexcept)
COUNTED_LOCK(pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l), noexcept)
COUNTED_LOCK(pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l), noexcept)
COUNTED_LOCK(pthread_rwlock_timedrdlock, (pthread_rwlock_t * l, const timespec* t), (l, t),
             noexcept)
COUNTED_LOCK(pthread_rwlock_clockrdlock, (pthread_rwlock_t * l, clockid_t c, const timespec* t),
             (l, c, t), noexcept)
COUNTED_LOCK(pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l), noexcept)
COUNTED_LOCK(pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l), noexcept)
COUNTED_LOCK(pthread_rwlock_timedwrlock, (pthread_rwlock_t * l, const timespec* t), (l, t),
             noexcept)
COUNTED_LOCK(pthread_rwlock_clockwrlock, (pthread_rwlock_t * l, clockid_t c, const timespec* t),
             (l, c, t), noexcept)
COUNTED_LOCK(pthread_spin_lock, (pthread_spinlock_t * l), (l), noexcept)
COUNTED_LOCK(pthread_spin_trylock, (pthread_spinlock_t * l), (l), noexcept)
COUNTED_LOCK(sem_wait, (sem_t * s), (s), )
COUNTED_LOCK(sem_trywait, (sem_t * s), (s), noexcept)
COUNTED_LOCK(sem_timedwait, (sem_t * s, const timespec* t), (s, t), )
COUNTED_LOCK(sem_clockwait, (sem_t * s, clockid_t c, const timespec* t), (s, c, t), )

#undef COUNTED_LOCK

//==============================================================================
using namespace engine_test;

namespace
{

// Keeps deliberate allocations in the sanity cases from being optimised away.
void* volatile gSink = nullptr;

// Over-aligned, so new Wide() selects the align_val_t form of operator new.
struct alignas(64) Wide
{
    float values[16];
};

// One sanity row: the body to run while armed and the smallest counts it must produce; a zero
// allocation or lock count also demands exactly zero.
struct SanityCase
{
    const char* name;
    std::function<void()> body;
    long allocations;
    long frees;
    long locks;
};

class CountingSanity : public ::testing::TestWithParam<SanityCase>
{
};

// Without these the zero counts below could come from counters that never count.
TEST_P(CountingSanity, DeliberateAllocationsAndLocksAreCounted)
{
    // Lower bounds are used because one operation can pass through more than one counted function;
    // operator new, for example, also goes through the counted malloc.
    const auto& c = GetParam();
    const auto counts = countDuring(c.body);
    EXPECT_GE(counts.allocations, c.allocations);
    EXPECT_GE(counts.frees, c.frees);
    EXPECT_GE(counts.locks, c.locks);
    if (c.allocations == 0)
    {
        EXPECT_EQ(counts.allocations, 0);
    }
    if (c.locks == 0)
    {
        EXPECT_EQ(counts.locks, 0);
    }
}

// Globals give the lock bodies real objects. Nothing contends for them, so every acquisition
// succeeds without blocking.
std::mutex gMutex;
std::shared_mutex gSharedMutex;
juce::CriticalSection gCriticalSection;

// Each row proves one route into the counters: scalar, array, aligned and nothrow new, malloc,
// container growth, a heap string, standard and framework locks, and a semaphore. NothingAtAll
// checks that an empty body counts nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, CountingSanity,
    ::testing::Values(
        SanityCase{"New", [] { delete static_cast<int*>(gSink = new int(1)); }, 1, 1, 0},
        SanityCase{"NewArray", [] { delete[] static_cast<int*>(gSink = new int[8]); }, 1, 1, 0},
        SanityCase{"AlignedNew", [] { delete static_cast<Wide*>(gSink = new Wide()); }, 1, 1, 0},
        SanityCase{"NothrowNew",
                   [] { delete static_cast<int*>(gSink = new (std::nothrow) int(2)); }, 1, 1, 0},
        SanityCase{"Malloc", [] { free(gSink = malloc(32)); }, 1, 1, 0},
        SanityCase{"VectorGrowth",
                   []
                   {
                       // push_back on an empty vector must allocate, and the vector frees its
                       // storage when the lambda ends, still inside the armed region.
                       std::vector<float> v;
                       v.push_back(1.0f);
                       gSink = v.data();
                   },
                   1, 1, 0},
        SanityCase{"JuceString",
                   []
                   {
                       // Building the string allocates and its destructor frees, both within the
                       // region.
                       juce::String s("a string long enough to need the heap");
                       gSink = const_cast<char*>(s.toRawUTF8());
                   },
                   1, 1, 0},
        SanityCase{"StdMutex", [] { const std::lock_guard<std::mutex> lock(gMutex); }, 0, 0, 1},
        SanityCase{"StdMutexTryLock",
                   []
                   {
                       // try_lock reaches the counted pthread_mutex_trylock; the mutex is free, so
                       // the lock succeeds and is released at once.
                       if (gMutex.try_lock())
                           gMutex.unlock();
                   },
                   0, 0, 1},
        SanityCase{"SharedMutexExclusive",
                   [] { const std::unique_lock<std::shared_mutex> lock(gSharedMutex); }, 0, 0, 1},
        SanityCase{"SharedMutexShared",
                   [] { const std::shared_lock<std::shared_mutex> lock(gSharedMutex); }, 0, 0, 1},
        SanityCase{"JuceCriticalSection", [] { const juce::ScopedLock lock(gCriticalSection); }, 0,
                   0, 1},
        SanityCase{"Semaphore",
                   []
                   {
                       // The semaphore starts at 1, so sem_wait returns at once instead of
                       // blocking the test.
                       static sem_t semaphore;
                       sem_init(&semaphore, 0, 1);
                       sem_wait(&semaphore);
                       sem_destroy(&semaphore);
                   },
                   0, 0, 1},
        SanityCase{"NothingAtAll", [] {}, 0, 0, 0}),
    caseName);

//==============================================================================

enum class ParameterEnds
{
    // Where every parameter is set before the blocks run: left at its default, or all at
    // normalised 0 or 1.
    defaults,
    lowest,
    highest
};

using RealtimeCase = std::tuple<int, ParameterEnds, bool, bool>;

// The parameters are the channel count, the parameter ends, whether the effect is on and whether a
// play head is attached.
class RealtimeProcessBlock : public ::testing::TestWithParam<RealtimeCase>
{
};

// Normalised 0 or 1 puts each parameter at its range start or end; highest, for example, makes
// Rate the 1/16 choice, Release 95 and On/Off on.
void setParameterEnds(TidemarkAudioProcessor& processor, ParameterEnds ends)
{
    if (ends == ParameterEnds::defaults)
        return;
    const float normalised = ends == ParameterEnds::lowest ? 0.0f : 1.0f;
    for (auto* param : processor.getParameters())
        param->setValueNotifyingHost(normalised);
}

// Builds names such as StereoLowestOnWithPlayHead from the tuple. The enum value indexes endNames,
// so the two orders must match.
std::string realtimeCaseName(const ::testing::TestParamInfo<RealtimeCase>& testInfo)
{
    const auto [channels, ends, on, head] = testInfo.param;
    const char* endNames[] = {"Defaults", "Lowest", "Highest"};
    return std::string(channels == 1 ? "Mono" : "Stereo") + endNames[static_cast<int>(ends)] +
           (on ? "On" : "Off") + (head ? "WithPlayHead" : "NoPlayHead");
}

// Runs five blocks with mixed transport states and sizes, including 1, 0 and 4096 samples, and
// requires the summed counts over all of them to be zero.
TEST_P(RealtimeProcessBlock, NeitherAllocatesNorFreesNorLocks)
{
    const auto [channels, ends, effectOn, withPlayHead] = GetParam();
    EngineHarness engine(channels, 48000.0);
    setParameterEnds(engine.processor, ends);
    // On/Off is set after setParameterEnds, so it overrides whatever value that loop gave it.
    setParameter(engine.processor, ParamId::kOn, effectOn ? 1.0f : 0.0f);
    // With no play head, processBlock runs without a host position and must still stay free of
    // allocations and locks.
    if (!withPlayHead)
        engine.processor.setPlayHead(nullptr);

    // Everything the blocks need is built before arming; one extra channel exercises clearing.
    const HostFrame frames[] = {playingAt(120.0, 0.0), playingAt(120.0, 1.7), stoppedAt(90.0, 3.0),
                                noPosition(), playingAt(140.0, 2.2)};
    const int sizes[] = {512, 1, 0, 64, 4096};
    // Buffers are built and pushed before arming, since growing the vector would otherwise be
    // counted.
    std::vector<juce::AudioBuffer<float>> buffers;
    for (const int n : sizes)
        buffers.push_back(makeSignal(channels + 1, n));

    Counts total;
    for (size_t b = 0; b < buffers.size(); ++b)
    {
        // One frame per buffer covers playing, stopped and position-less blocks and tempo changes
        // from 120 to 90 and 140.
        engine.playHead.frame = frames[b];
        // Only engine.process runs armed; the frame assignment and the += happen outside the
        // region.
        total += countDuring([&] { engine.process(buffers[b]); });
    }
    expectNoneCounted(total);
    // The blocks really ran.
    EXPECT_GT(engine.processor.phase, 0.0);
}

// Two channel counts, three parameter ends, on or off, and with or without a play head give 24
// cases.
INSTANTIATE_TEST_SUITE_P(Table, RealtimeProcessBlock,
                         ::testing::Combine(::testing::Values(1, 2),
                                            ::testing::Values(ParameterEnds::defaults,
                                                              ParameterEnds::lowest,
                                                              ParameterEnds::highest),
                                            ::testing::Bool(), ::testing::Bool()),
                         realtimeCaseName);

//==============================================================================
// The LV2 build reads the host's song position and patch:Get messages on the audio thread too.
TEST(RealtimeLv2Client, ReadingTheHostsEventsNeitherAllocatesNorFreesNorLocks)
{
    // The host side of an LV2 exchange (a URID table and a position writer in the first host
    // style) plus the client's play head and patch:Get reader under test.
    hosts::UridTable urids;
    hosts::PositionWriter positions(hosts::kLv2HostStyles.front(), urids);
    tidemark::lv2::SongPlayHead playHead(urids.mapFeature, 48000.0);
    tidemark::lv2::PatchGetReader patchGets(urids.mapFeature, JucePlugin_LV2URI);
    EngineHarness engine(2, 48000.0);
    // The processor reads its transport from the LV2 play head instead of the harness's own.
    engine.processor.setPlayHead(&playHead);

    // The events are written before arming: the host's side of the exchange may allocate.
    hosts::EventSequence events(urids);
    // The sequence holds a block-start position at 120 BPM, playing, and an empty patch:Get object
    // at frame 0; pop closes the object so its size is final.
    LV2_Atom_Forge& forge = events.begin();
    positions.writeBlockStart(forge, hosts::Transport{120.0, true, 10.6, 0});
    lv2_atom_forge_frame_time(&forge, 0);
    LV2_Atom_Forge_Frame get;
    lv2_atom_forge_object(&forge, &get, 0, urids.map(LV2_PATCH__Get));
    lv2_atom_forge_pop(&forge, &get);
    const LV2_Atom_Sequence& sequence = events.end();

    auto buffer = makeSignal(2, 512);
    // answers counts the replies the reader asks for; the one patch:Get message must produce
    // exactly one.
    int answers = 0;
    Counts total;
    for (int block = 0; block < 4; ++block)
    {
        total += countDuring(
            [&]
            {
                // Events are read only in the first block; each block then advances the play head
                // by 512 samples, so the position moves without new events.
                if (block == 0)
                {
                    LV2_ATOM_SEQUENCE_FOREACH(&sequence, event)
                    {
                        playHead.readNewInfo(event);
                        patchGets.read(event, [&](LV2_URID) { ++answers; });
                    }
                }
                engine.process(buffer);
                playHead.advance(512);
            });
    }
    expectNoneCounted(total);
    // The events really were read.
    EXPECT_EQ(1, answers);
    // displayPlaying turning true shows that the host's playing state reached the processor
    // through the play head.
    EXPECT_TRUE(engine.processor.displayPlaying.load());
}

} // namespace
