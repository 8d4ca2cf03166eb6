#pragma once
// The kit's objects behind the interface classes; shared by the kit's own sources only.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>
#include "platform/audiokit/fmod.h"


namespace FMOD
{
struct DecodedSound;
namespace kit
{
void* Allocate(size_t size, FMOD_MEMORY_TYPE type);
void Free(void* ptr, FMOD_MEMORY_TYPE type);

template <class T, class... Args>
T* New(Args&&... args)
{
    void* memory = Allocate(sizeof(T), FMOD_MEMORY_NORMAL);
    return memory != nullptr ? new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}
template <class T>
void Delete(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    Free(object, FMOD_MEMORY_NORMAL);
}

// A stream's decoder, one per playing voice: interleaved float frames in the sound's channel
// layout from its position on, and seeks to a frame.
class StreamDecoder
{
public:
    virtual ~StreamDecoder() {}
    // Frames written (fewer than asked, or 0, at the end of the data).
    virtual unsigned int Read(float* out, unsigned int frames) = 0;
    virtual bool Seek(unsigned int frame) = 0;
    // Whether the last Read stopped because the data has not arrived yet (the file is still
    // being received), rather than at its end.
    virtual bool Starved() const { return false; }
};
// An Ogg Vorbis or MPEG stream decoder over encoded bytes that outlive it, with the stream's
// shape and length; null when the bytes cannot be opened as that type. `warn`: report leading
// junk skipped (once per sound, when it is opened, not for every voice).
StreamDecoder* OpenEncodedStream(const uint8_t* bytes, size_t size, FMOD_SOUND_TYPE type, int* channels, int* rate,
                                 unsigned int* frames, bool warn = false);

// A streamed voice keeps this many buffers of this many frames queued, and renders run in
// pieces no longer than kStreamRenderFrames while streams play.
constexpr int kStreamBufferCount = 4;
constexpr unsigned int kStreamBlockFrames = 4096;
constexpr unsigned int kStreamRenderFrames = 1024;

struct SystemImpl;
struct SoundLoader;
struct GroupImpl;
struct DSPImpl;
struct SoundImpl;
struct MixDevice;
struct EfxUnit;
struct DspTypeState;

// A streaming source in a parent device that plays blocks rendered elsewhere (a group with
// its own sub-mix, or a DSP unit played as a channel).
struct Feed
{
    MixDevice* parent = nullptr;
    unsigned int source = 0;
    std::vector<unsigned int> freeBuffers;
    GroupImpl* group = nullptr;
    DSPImpl* dsp = nullptr;
    int channelSlot = -1;
    // A DSP channel whose frequency is not the output's: its unit's frames, pulled ahead of the
    // read position, read back at the output's rate (`FeedResampler`).
    std::vector<float> pending; // interleaved frames in the output's layout
    double readPosition = 0.0;  // in frames of `pending`
    bool resampling = false;    // once set the feed stays on this path, so a rate change back loses nothing
    std::vector<float> kernel;  // the resampler's taps at each tabled position, for `kernelScale`
    double kernelScale = 0.0;
};

// Frames of one rate read at another: `step` source frames per output frame (0 < step <=
// kMaxFeedStep), through a windowed sinc whose cut-off follows the lower of the two rates.
// `pull` is asked for source frames in pieces of at most `maxPull`. The cap admits a 192 kHz unit
// on an 8 kHz output (24 frames a frame); a faster frequency plays at the cap.
constexpr double kMaxFeedStep = 32.0;
using FeedPull = void (*)(void* context, unsigned int frames, float* out);
void FeedResample(Feed& feed, double step, int channels, float* out, unsigned int frames, FeedPull pull,
                  void* context, unsigned int maxPull);

// One OpenAL loopback device and its context: the root mix, or the sub-mix of a group that
// carries DSP units.
struct MixDevice
{
    void* device = nullptr;  // ALCdevice*
    void* context = nullptr; // ALCcontext*
    GroupImpl* owner = nullptr;
    std::vector<Feed*> feeds;
    unsigned int reverbSlot = 0;   // the blended 3D reverb every voice of the device sends to
    unsigned int reverbEffect = 0;
};

struct ConnImpl : public DSPConnection
{
    DSPImpl* input = nullptr;
    DSPImpl* output = nullptr;
    float mix = 1.0f;
    bool groupLink = false; // a child group's head feeding its parent's unit
};

struct BiquadState
{
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1[8] = {};
    float z2[8] = {};
};

struct DSPImpl : public DSP
{
    SystemImpl* system = nullptr;
    FMOD_DSP_DESCRIPTION description = {};
    FMOD_DSP_STATE state = {};
    FMOD_DSP_TYPE type = FMOD_DSP_TYPE_UNKNOWN;
    bool active = false;
    bool bypass = false;
    bool visiting = false;
    void* userData = nullptr;
    GroupImpl* groupOwner = nullptr; // set for a group's own unit
    bool isOutputUnit = false;
    // Set through SetDSPInactiveSilences: while inactive the unit gives silence and its inputs
    // are not pulled (others pass their input through while inactive).
    bool silentWhenInactive = false;
    // The block this piece of the render gave, for a unit with several outputs.
    std::vector<float> pieceBlock;
    uint64_t pieceTick = UINT64_MAX;
    unsigned int pieceFrames = 0;
    std::vector<ConnImpl*> inputs;
    std::vector<ConnImpl*> outputs;
    float parameters[16] = {};
    BiquadState biquad;
    int biquadRate = 0;
    bool biquadDirty = true;
    std::vector<float> echoLine;
    size_t echoPosition = 0;
    EfxUnit* efx = nullptr; // chorus and distortion: their EFX device
    bool efxDirty = true;
    DspTypeState* typeState = nullptr; // the types of DspTypes.cpp
};

struct GroupImpl : public ChannelGroup
{
    SystemImpl* system = nullptr;
    char name[64] = {};
    GroupImpl* parent = nullptr;
    std::vector<GroupImpl*> children;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool paused = false;
    bool mute = false;
    void* userData = nullptr;
    DSPImpl* unit = nullptr;
    DSPImpl* head = nullptr;
    MixDevice* device = nullptr; // own sub-mix (the master uses the root)
    Feed* feed = nullptr;
    // The group's latest output, for wave and spectrum reads (groups with a mix of their own).
    std::vector<float> history;
    size_t historyPosition = 0;
    // Set by the owner for voice ranking; no effect on the gain.
    float audibilityFactor = 1.0f;
    // Its gain into its parent: muted 0, else the volume times the mix of the head unit's
    // connection to the parent (a silenced connection silences the whole group).
    float Gain() const
    {
        if (mute)
            return 0.0f;
        float mix = 1.0f;
        if (head != nullptr)
            for (const ConnImpl* c : head->outputs)
                if (c->groupLink)
                {
                    mix = c->mix;
                    break;
                }
        return volume * mix;
    }
};

struct DeviceBuffers
{
    MixDevice* device = nullptr;
    unsigned int direct = 0;
    unsigned int mono = 0;
    // The same with the frames in reverse order, made when a voice first plays it backwards.
    unsigned int reversedDirect = 0;
    unsigned int reversedMono = 0;
    unsigned int version = 0;
};

// A file still arriving that a stream reads through its file callbacks: the handle stays open
// until the announced size has been read (or the file ends early). WAV streams also keep where
// their data lies.
struct ProgressiveFile
{
    FMOD_FILE_READCALLBACK read = nullptr;
    FMOD_FILE_CLOSECALLBACK close = nullptr;
    void* handle = nullptr;
    void* userData = nullptr;
    size_t expected = 0;
    bool complete = false;
    size_t dataOffset = 0;
    size_t dataBytes = 0;
    unsigned int blockAlign = 1;
};

struct SoundImpl : public Sound
{
    SystemImpl* system = nullptr;
    FMOD_MODE mode = 0;
    FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    int channels = 0;
    int bits = 0;
    int frequency = 0;
    uint64_t layout = 0; // the speakers the file states (DecodedSound::channelMask), 0: the count's
    unsigned int frames = 0;
    void* data = nullptr;
    size_t bytes = 0;
    float defaultFrequency = 0.0f;
    float defaultVolume = 1.0f;
    float defaultPan = 0.0f;
    int defaultPriority = 128;
    int loopCount = -1;
    void* userData = nullptr;
    bool locked = false;
    // A stream plays through a decoder of its own per voice: from `encoded` (Ogg Vorbis and
    // MPEG, kept as read), from the user's read callback, or from the PCM in `data`.
    bool streamed = false;
    std::vector<uint8_t> encoded;
    FMOD_SOUND_PCMREADCALLBACK userRead = nullptr;
    FMOD_SOUND_PCMSETPOSCALLBACK userSetPosition = nullptr;
    // Set for a stream opened before its file had fully arrived: `encoded` grows as voices
    // pull more.
    ProgressiveFile* progressive = nullptr;
    // FMOD_OPENSTATE: a non-blocking open runs on the loader thread, which fills the sound's
    // fields under the system lock and then sets READY (or ERROR with the open's result).
    std::atomic<int> openState{0};
    FMOD_RESULT openResult = FMOD_OK;
    unsigned int version = 1;
    std::vector<DeviceBuffers> buffers;
    std::vector<std::pair<MixDevice*, unsigned int>> staleBuffers;
};

// What a voice's OpenAL source was last given by SystemImpl::ApplyChannel: a setter sends only
// the properties that changed (each OpenAL call takes the context's locks). Invalid after the
// source is bound anew.
struct AppliedSourceState
{
    bool valid = false;
    float gain = 0.0f;
    float pitch = 0.0f;
    int looping = -1;
    bool relative = false;
    bool positioned = false;
    float position[3] = {0.0f, 0.0f, 0.0f};
    bool still = false; // velocity set to zero
};

// A voice's step held to the exact rates' ratio (see SystemImpl::LockVoiceSteps): where it was
// at the last piece, the frames it owes (exact minus played), what the last piece owed it, and
// the pitch the game's settings make (the nudge applied on top of it when sent).
struct VoiceStepLock
{
    bool valid = false;
    unsigned int position = 0;
    double owed = 0.0;
    double due = 0.0;
    float nominal = 0.0f;
    float nudge = 1.0f;
};

struct ChannelSlot
{
    uint16_t generation = 1;
    bool used = false;
    // A position set before the voice first played: a source that has never played reports
    // offset 0, so moving it to another device keeps this instead.
    unsigned int startOffset = 0;
    SoundImpl* sound = nullptr;
    DSPImpl* dspSource = nullptr;
    Feed* dspFeed = nullptr;
    GroupImpl* group = nullptr;
    MixDevice* device = nullptr;
    unsigned int source = 0;
    AppliedSourceState applied;
    VoiceStepLock stepLock;
    unsigned int boundBuffer = 0;
    bool is3D = false;
    bool isVirtual = false;
    bool virtualized = false; // beyond the real voice count: silent, its time running on
    float volume = 1.0f;
    float frequency = 0.0f;
    float pan = 0.0f;
    bool paused = false;
    bool mute = false;
    int priority = 128;
    uint64_t startTick = 0;
    uint64_t endTick = 0;
    uint64_t pauseTick = 0;
    bool started = true;
    bool alPlayed = false;
    bool ended = false;
    FMOD_MODE mode = 0;
    int loopCount = -1;
    // A counted loop plays the buffer queued once per pass; passes beyond the queue's length
    // are queued as played ones are taken off (update).
    bool countedLoops = false;
    bool monoBound = false; // the voice plays the mono buffer (3D, or a panned 2D mono sound)
    unsigned int balancedBuffer = 0; // a panned 2D stereo voice's own copy, its sides weighted
    // The voice plays its sound's frames reversed (a negative frequency): its source's offsets
    // count from the sound's last frame.
    bool reversed = false;
    // A streamed voice: its decoder, its buffers (free ones, and queued ones with the frame
    // each starts at and whether the decoder wrapped to the start within it), the next frame
    // decoded, the passes still to play (-1: for ever) and whether the decoder has given its
    // last frame.
    struct StreamBlock
    {
        unsigned int first;  // the buffer
        unsigned int second; // the frame it starts at
        bool wraps;
    };
    StreamDecoder* decoder = nullptr;
    std::vector<unsigned int> streamFree;
    std::vector<StreamBlock> streamQueued;
    unsigned int decodePosition = 0;
    int streamPasses = 0;
    bool streamEnded = false;
    int passesToQueue = 0;
    FMOD_VECTOR position = {0, 0, 0};
    FMOD_VECTOR velocity = {0, 0, 0};
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float panLevel = 1.0f;
    float dopplerLevel = 1.0f;
    float spread = 0.0f;
    float rolloffGain = 1.0f;
    // The cone: full level within half the inside angle of the orientation, the outside
    // volume beyond half the outside angle, blended between.
    float coneInside = 360.0f;
    float coneOutside = 360.0f;
    float coneOutsideVolume = 1.0f;
    FMOD_VECTOR coneOrientation = {0, 0, 1};
    FMOD_REVERB_CHANNELPROPERTIES reverb = {};
    unsigned int sendFilter = 0;
    FMOD_CHANNEL_CALLBACK callback = nullptr;
    void* userData = nullptr;
};

struct ReverbImpl : public Reverb
{
    SystemImpl* system = nullptr;
    FMOD_VECTOR position = {0, 0, 0};
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    FMOD_REVERB_PROPERTIES properties = {};
    bool active = true;
    void* userData = nullptr;
};

// A system's lock: recursive, and it knows how many holds the calling thread has, so a call that
// waits for another kit thread can tell that it would wait with the lock held (see
// ReportWaitUnderLock).
class SystemLock
{
public:
    void lock()
    {
        m_Mutex.lock();
        Enter();
    }
    bool try_lock()
    {
        if (!m_Mutex.try_lock())
            return false;
        Enter();
        return true;
    }
    void unlock()
    {
        if (--m_Depth == 0)
            m_Owner.store(std::thread::id(), std::memory_order_relaxed);
        m_Mutex.unlock();
    }
    // The calling thread's holds (0: it does not hold the lock). Only the holder writes the owner,
    // so a thread reads its own id there only while it holds the lock.
    int HoldsHere() const
    {
        return m_Owner.load(std::memory_order_relaxed) == std::this_thread::get_id() ? m_Depth : 0;
    }

private:
    void Enter()
    {
        if (m_Depth++ == 0)
            m_Owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    std::recursive_mutex m_Mutex;
    std::atomic<std::thread::id> m_Owner{};
    int m_Depth = 0; // written only by the holder
};

struct SystemImpl : public System
{
    int index = -1;
    SystemLock lock;
    bool initialized = false;
    FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_AUTODETECT;
    FMOD_OUTPUTTYPE activeOutput = FMOD_OUTPUTTYPE_AUTODETECT;
    int driver = 0;
    FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
    int outputChannels = 2;
    int sampleRate = 48000;
    FMOD_SOUND_FORMAT softwareFormat = FMOD_SOUND_FORMAT_PCM16;
    FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_SPLINE;
    int maxInputChannels = 8;
    int softwareChannels = 64;
    unsigned int dspBufferLength = 1024;
    int dspBufferCount = 4;
    unsigned int streamBufferSize = 16384;
    FMOD_FILE_OPENCALLBACK fileOpen = nullptr;
    FMOD_FILE_CLOSECALLBACK fileClose = nullptr;
    FMOD_FILE_READCALLBACK fileRead = nullptr;
    FMOD_FILE_SEEKCALLBACK fileSeek = nullptr;
    FMOD_SYSTEM_CALLBACK callback = nullptr;
    FMOD_3D_ROLLOFFCALLBACK rolloffCallback = nullptr;
    float dopplerScale = 1.0f;
    float distanceFactor = 1.0f;
    float rolloffScale = 1.0f;
    FMOD_VECTOR listenerPosition = {0, 0, 0};
    FMOD_VECTOR listenerVelocity = {0, 0, 0};
    FMOD_VECTOR listenerForward = {0, 0, 1};
    FMOD_VECTOR listenerUp = {0, 1, 0};
    void* userData = nullptr;

    std::atomic<uint64_t> dspClock{0};
    MixDevice* root = nullptr;
    GroupImpl* master = nullptr;
    DSPImpl* outputUnit = nullptr;
    std::vector<GroupImpl*> groups;
    std::vector<DSPImpl*> dsps;
    std::vector<SoundImpl*> sounds;
    std::vector<ReverbImpl*> reverbs;
    std::vector<ChannelSlot> channels;
    // Every slot in use lies below this index (slots are handed out lowest first, so the voices
    // of a system pack at the front): walks over the voices in use stop here instead of at the
    // end of the whole table.
    size_t usedChannelEnd = 0;
    // Every slot below this index is in use: the search for a free one starts here.
    size_t freeChannelFrom = 0;
    void MarkChannelUsed(int index)
    {
        channels[size_t(index)].used = true;
        usedChannelEnd = std::max(usedChannelEnd, size_t(index) + 1);
    }
    // Voices played since the last ranking: ranked once, at the next update or render, not on
    // every play; asked before then, a voice reads the last ranking (the engine asks on every
    // play, so ranking on the ask would rank on every play again).
    bool voicesUnranked = false;
    // Slots the ranking and the channel search have looked at (a test seam: their cost).
    uint64_t voiceSlotVisits = 0;
    std::vector<float> scratch;
    int deviceCount = 0;
    bool topologyDirty = false;

    // The loader thread of non-blocking opens (Loader.cpp), started on first need.
    SoundLoader* loader = nullptr;
    // Opens on the caller's thread read and decode without the system's lock; a close waits for
    // those under way (they find the system closed and give up) before the system can go.
    std::mutex opensLock;
    std::condition_variable opensDone;
    int opensUnderWay = 0;

    // Output thread (null output and device output).
    std::thread outputThread;
    std::atomic<bool> outputRunning{false};
    // SDL holds its device's lock around the device's callback, which takes `lock`: the device
    // is opened (paused) under `lock`, and unpaused and closed only by a thread that holds no
    // hold of it. `outputLock` keeps one start, switch or close of the output at a time; it is
    // taken before `lock`, never while holding it. The device's id is written holding both.
    std::mutex outputLock;
    // Each voice slot's generation when the system last closed (a restart's slots go on from it).
    std::vector<uint16_t> retiredGenerations;
    unsigned int sdlDevice = 0;
    uint64_t knownDeviceListStamp = 0;
    double lastDeviceScan = 0.0;

    // Core operations (lock held by the caller).
    FMOD_RESULT RenderFrames(float* out, unsigned int frames);
    void LockVoiceSteps(unsigned int frames);
    void SendVoicePitch(ChannelSlot& slot, float nudge);
    // A unit feeding more than one connection (a dry path around an effect) runs once per
    // piece of the render: later pulls in the same piece copy its block.
    void PullUnit(DSPImpl* unit, unsigned int frames, float* out);
    void PullUnitOnce(DSPImpl* unit, unsigned int frames, float* out);
    void AddExtraInputs(DSPImpl* unit, unsigned int frames, float* in, std::vector<float>& part);
    void RenderDevice(MixDevice* device, unsigned int frames, float* out);
    void ApplyDueEvents(uint64_t clock);
    uint64_t NextEventTick(uint64_t clock) const;
    void ApplyChannel(int slot);
    void ApplyChannelState(int slot);
    void ApplyGroupTree();
    void RebuildTopology();
    // Moving a subtree of groups that carry no units (and so no mix device) changes no device of
    // the topology: only the channels under `top` follow their device and take the new gains.
    // False, with nothing done, when the full rebuild is needed instead.
    bool RefreshUnitlessSubtree(GroupImpl* top);
    // Whether no group of the subtree carries units or a mix device and no channel under it
    // plays a unit (what the light refresh needs).
    bool IsUnitlessSubtree(const GroupImpl* top) const;
    // The group half of that test, and the channel half: false when a channel under `top` plays
    // a unit; else the channels under it appended to `out` (when given).
    bool UnitlessGroups(const GroupImpl* top) const;
    bool ChannelsUnder(const GroupImpl* top, std::vector<int>* out) const;
    // The listed channels follow the device of their group and take its gains.
    void RefreshChannels(const std::vector<int>& slots);
    void ReleaseChannel(int slot);
    // A slot to play on: a free one, else the least important voice when it matters no more
    // than `priority` (its end callback runs first); -1 when none may be taken.
    int AllocateChannel(int priority);
    // The most important voices up to the real voice count play; the rest go silent (virtual)
    // until they rank among them again.
    void UpdateVirtualVoices();
    void RefillCountedLoops(int slot);
    // Streams: decode into the free buffers of the voice and queue them (restarting a voice
    // the render starved); drop the stream's buffers; the frame now playing.
    void FillStream(int slot);
    void ReleaseStream(ChannelSlot& slot);
    unsigned int StreamPosition(const ChannelSlot& slot) const;
    // Restarts a streamed voice's decoding at `frame`.
    void SeekStream(int slot, unsigned int frame);
    // A streamed voice's looping switched: the passes it plays from the one now heard.
    void SetStreamLooping(int slot);
    // The pitch factor of the listener's and the voice's motion along the line between them,
    // scaled by the Doppler scale, the voice's Doppler level and its 3D level; speeds stay
    // below the speed of sound, so the factor is finite and positive.
    float DopplerFactor(const ChannelSlot& slot, float level) const;
    // Whether the voice plays the mono buffer positioned around the listener.
    static bool PlaysMono(const ChannelSlot& slot);
    // The cone's gain for the listener's place as seen from the voice.
    float ConeGain(const ChannelSlot& slot) const;
    MixDevice* CreateMixDevice(GroupImpl* owner);
    void DestroyMixDevice(MixDevice* device);
    MixDevice* DeviceFor(GroupImpl* group) const;
    bool BindSource(int slot);
    void CloseAll();
    // Stops the output: the caller holds `outputLock` and no hold of `lock` (the device's callback
    // and the null output's thread take it, and both are waited for).
    void StopOutput();
    // System::init's work under `lock` (`held`: the caller's thread held it before the call).
    FMOD_RESULT StartSystem(int maxchannels, bool held);
    // Starts the output with `lock` held; a device is opened paused (ResumeOutput unpauses it).
    FMOD_RESULT StartOutput();
    // Unpauses the device StartOutput opened: the caller holds `outputLock` and no hold of `lock`.
    void ResumeOutput();
    // Whether the output the system starts with is SDL's device (not the null or manual one).
    static bool IsDeviceOutput(FMOD_OUTPUTTYPE output);
    void MakeCurrent(MixDevice* device) const;
    // Leaves no context current on the calling thread: a kit thread calls it before it ends
    // (or after each pass of a thread it does not own), so no context outlives its thread.
    static void ReleaseCurrent();
    void ApplyListener(MixDevice* device) const;
    void UpdateReverb();
    DSPImpl* reverbUnit = nullptr; // "SFX Reverb": the reverb's place in the graph
};

// A call that waits for another kit thread (named by `call`) asked while the calling thread holds
// the system's lock more often than the call lets go of while it waits (`letGo`): that thread
// could never take the lock. Reports it (SetCallScopeReport's handler, else a line on stderr and,
// in debug builds, an abort) and answers true: the caller returns FMOD_ERR_NOTREADY unwaited.
bool ReportWaitUnderLock(SystemImpl* system, int letGo, const char* call);

// The system whose lock this thread holds through a SystemCallScope (null: none).
extern __attribute__((tls_model("initial-exec"))) constinit thread_local SystemImpl* t_ScopedSystem;

// The lock of one kit call: none when the thread already holds the system's lock through a
// SystemCallScope (the engine's operations of many calls lock once).
class CallLock
{
public:
    explicit CallLock(SystemImpl* system) : m_System(system != t_ScopedSystem ? system : nullptr)
    {
        if (m_System != nullptr)
            m_System->lock.lock();
    }
    ~CallLock()
    {
        if (m_System != nullptr)
            m_System->lock.unlock();
    }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

private:
    SystemImpl* m_System;
};

// Channel handles: system index, slot generation and slot index packed into the pointer value.
Channel* MakeChannelHandle(SystemImpl* system, int slot);
// The slot of a live handle, or null (the caller holds the system's lock).
ChannelSlot* ResolveChannel(const Channel* handle, SystemImpl** system, int* slot);
// The system a channel handle names, without its lock (null for none).
SystemImpl* ChannelHandleSystem(const Channel* handle);
// Lock-free: systems are published with release stores and read with acquire loads.
SystemImpl* SystemFromIndex(int index);

// The sound's buffer in `device` as voices share it (the mono mix or the direct layout, its
// frames reversed for voices played backwards), made on first use.
unsigned int GetBufferFor(SoundImpl* sound, MixDevice* device, bool mono, bool reversed = false);
// One sample of interleaved PCM in `format`, as a float.
float DecodePcmSample(FMOD_SOUND_FORMAT format, const void* data, size_t index);
// Streams over a file still arriving (Progressive.cpp): the shape from the bytes so far
// (NOTREADY while the header has not arrived or the type plays only whole); reading what has
// come since (closing the file once it is complete); closing it early; a voice's decoder.
FMOD_RESULT ProbeProgressiveSound(SoundImpl* sound, FMOD_SOUND_TYPE hint, DecodedSound& shape);
void PullProgressive(SoundImpl* sound);
void CloseProgressive(SoundImpl* sound);
// Frames a voice can reach with the bytes that have arrived (the whole length once complete).
unsigned int ProgressiveFramesArrived(SoundImpl* sound);
StreamDecoder* CreateProgressiveDecoder(SoundImpl* sound);
StreamDecoder* CreateStreamDecoder(SoundImpl* sound);
// Interleaved frames of `channels` (speakers `layout`, 0: the count's) into what a voice's
// buffer holds (mono, or the direct layout: a layout of more than two channels other than the
// output's `outputChannels`, or one the file states other than its count's, folded into the
// output's by the platform's channel mix), with the OpenAL format.
void ConvertForVoice(const float* in, int channels, uint64_t layout, size_t frames, bool mono, std::vector<float>& out,
                     int* format, float pan, int outputChannels);
// The balance of a 2D stereo voice: its left side fades as it pans right and the other way.
void BalanceGains(float pan, float* left, float* right);
// A panned 2D stereo voice's own buffer: the sound's sides weighted by the pan, its frames in
// reverse order when `reversed` (the caller's device is current; 0 when it cannot be made).
unsigned int MakeBalancedBuffer(SoundImpl* sound, float pan, bool reversed);
void ReleaseSoundBuffers(SoundImpl* sound);
void ReleaseSoundBuffersOf(SoundImpl* sound, MixDevice* device);
// Creates a sound (the caller holds the system lock). With `into`, the loader thread's open of
// that placeholder: called without the lock, it takes it only to fill the placeholder.
FMOD_RESULT CreateSoundImpl(SystemImpl* system, const char* nameOrData, FMOD_MODE mode,
                            FMOD_CREATESOUNDEXINFO* exinfo, Sound** out, SoundImpl* into = nullptr);
// Non-blocking opens (Loader.cpp): a placeholder in LOADING queued for the loader thread (the
// caller holds the system lock); waiting until a sound's open has finished (the caller does
// not hold it); stopping the thread, failing what it had not begun (the caller does not hold it).
FMOD_RESULT QueueSoundLoad(SystemImpl* system, const char* nameOrData, FMOD_MODE mode,
                           const FMOD_CREATESOUNDEXINFO* exinfo, Sound** out);
// False, without waiting, when the wait is refused (ReportWaitUnderLock).
bool WaitForOpen(SoundImpl* sound);
void StopLoader(SystemImpl* system);
void DestroySound(SoundImpl* sound);
void DestroyDSP(DSPImpl* dsp);
void DisconnectAll(DSPImpl* dsp, bool inputs, bool outputs);
ConnImpl* Connect(DSPImpl* output, DSPImpl* input, bool groupLink);
// The types rendered by DspTypes.cpp: their name, parameter count and defaults; their block;
// their state's release.
bool DescribeDspType(FMOD_DSP_TYPE type, char* name, int* parameterCount, float* defaults);
bool ProcessDspType(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate);
void DestroyDspTypeState(DSPImpl* dsp);
void ProcessBuiltin(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate);
bool ProcessEfx(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate);
void DestroyEfxUnit(EfxUnit* unit);
void CreateDeviceReverb(MixDevice* device);
void DestroyDeviceReverb(MixDevice* device);
void ApplyVoiceReverbSend(SystemImpl* system, ChannelSlot& slot);

// Refusals that name their reason through the decode warning handler, with the formats the kit
// reads: a WAV's sample format (its format tag and bits), or bytes of no format it reads.
void WarnUnreadWavFormat(uint16_t tag, uint16_t bits);
// The layout a WAV's channel mask states for its channels: the mask when it names as many
// speakers as there are channels (more than one), else 0 (the count's own layout).
uint64_t StatedWavLayout(uint32_t mask, uint16_t channels);
void WarnUnreadSoundData(const uint8_t* bytes, size_t size);
// Ogg data that libvorbisfile cannot open: the codec its first packet names, and the formats read.
void WarnUnreadOgg(const uint8_t* bytes, size_t size);
// An arriving chained Ogg file's link of another shape, which ends its sound.
void WarnChainEnds(long rate, int channels, long firstRate, int firstChannels);
// The budget an open states for samples made whole (the kit's default when it states none).
size_t DecodeBudgetOf(const FMOD_CREATESOUNDEXINFO* exinfo);
// Whether `bytes` of samples made whole on open fit that budget; past it, the refusal's message
// through the decode warning handler and the bytes refused where the open asked for them.
bool FitsDecodeBudget(const char* what, uint64_t bytes, const FMOD_CREATESOUNDEXINFO* exinfo);

// Output drivers (SDL playback devices or the test list).
int DriverCount();
bool DriverInfo(int index, char* name, int namelen, FMOD_GUID* guid, FMOD_SPEAKERMODE* mode);
FMOD_RESULT DriverSetFailure();
int RefusedRate();
int ForcedOutputType();
bool TakeDeviceListSignal();
uint64_t DeviceListStamp();
// Lets SDL's audio go when no system holds a device (System::close, an output without one).
void LetGoSDLAudioUnlessHeld();
// Shared by the system's files (System*.cpp): the device-call observer's note of an SDL call
// (SetOutputDeviceCallObserver), the monotonic clock in seconds, and a feed made in (or taken
// out of) the device its source plays into.
void NoteDeviceCall(const SystemImpl* system, const char* call);
double MonotonicSeconds();
Feed* CreateFeed(SystemImpl* system, MixDevice* parent);
void DestroyFeed(SystemImpl* system, Feed* feed);
// Stops and deletes a source that plays a queue of blocks, with every buffer it had: the ones still
// queued and `freeBuffers` (the current context is the source's).
void DeleteQueueSource(unsigned int source, std::vector<unsigned int>& freeBuffers);
} // namespace kit
} // namespace FMOD
