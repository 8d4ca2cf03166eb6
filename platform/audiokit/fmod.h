#pragma once
// The audio kit's interface: systems, sounds, channels, channel groups, DSP units, DSP
// connections and reverbs, with the kit's result codes. Mixing, resampling, gain, looping and
// 3D panning are OpenAL Soft's (rendered through its loopback device); the channel-group tree,
// the DSP graph, the DSP clock with its exact-frame delays and sound decoding are this layer's.
// Results: 0 is success; FMOD_ErrorString gives the text of any result.
#include <cstddef>
#include <cstdint>

typedef int FMOD_RESULT;
enum
{
    FMOD_OK = 0,
    FMOD_ERR_CHANNEL_ALLOC = 10,
    FMOD_ERR_FILE_BAD = 19,
    FMOD_ERR_FILE_COULDNOTSEEK = 20,
    FMOD_ERR_FILE_EOF = 22,
    FMOD_ERR_FILE_NOTFOUND = 23,
    FMOD_ERR_FORMAT = 25,
    FMOD_ERR_INITIALIZATION = 31,
    FMOD_ERR_INITIALIZED = 32,
    FMOD_ERR_INTERNAL = 33,
    FMOD_ERR_INVALID_HANDLE = 36,
    FMOD_ERR_INVALID_PARAM = 37,
    FMOD_ERR_INVALID_POSITION = 38,
    FMOD_ERR_MEMORY = 43,
    FMOD_ERR_NOTREADY = 54,
    FMOD_ERR_OUTPUT_INIT = 60,
    FMOD_ERR_UNINITIALIZED = 79,
    FMOD_ERR_UNSUPPORTED = 80,
};
// Text of a result; results above 95 give "Unknown error.".
const char* FMOD_ErrorString(FMOD_RESULT result);

typedef struct FMOD_SYSTEM FMOD_SYSTEM;
typedef struct FMOD_SOUND FMOD_SOUND;
typedef struct FMOD_CHANNEL FMOD_CHANNEL;
typedef struct FMOD_DSP FMOD_DSP;

typedef unsigned int FMOD_MODE;
enum : unsigned int
{
    FMOD_DEFAULT = 0x00000000,
    FMOD_LOOP_OFF = 0x00000001,
    FMOD_LOOP_NORMAL = 0x00000002,
    FMOD_LOOP_BIDI = 0x00000004,
    FMOD_2D = 0x00000008,
    FMOD_3D = 0x00000010,
    FMOD_HARDWARE = 0x00000020,
    FMOD_SOFTWARE = 0x00000040,
    FMOD_CREATESTREAM = 0x00000080,
    FMOD_CREATESAMPLE = 0x00000100,
    FMOD_CREATECOMPRESSEDSAMPLE = 0x00000200,
    FMOD_OPENUSER = 0x00000400,
    FMOD_OPENMEMORY = 0x00000800,
    FMOD_OPENMEMORY_POINT = 0x10000000,
    FMOD_OPENRAW = 0x00001000,
    FMOD_OPENONLY = 0x00002000,
    FMOD_ACCURATETIME = 0x00004000,
    FMOD_NONBLOCKING = 0x00010000,
};

enum FMOD_SOUND_FORMAT
{
    FMOD_SOUND_FORMAT_NONE = 0,
    FMOD_SOUND_FORMAT_PCM8 = 1,
    FMOD_SOUND_FORMAT_PCM16 = 2,
    FMOD_SOUND_FORMAT_PCM24 = 3,
    FMOD_SOUND_FORMAT_PCM32 = 4,
    FMOD_SOUND_FORMAT_PCMFLOAT = 5,
};

enum FMOD_SOUND_TYPE
{
    FMOD_SOUND_TYPE_UNKNOWN = 0,
    FMOD_SOUND_TYPE_MPEG = 13,
    FMOD_SOUND_TYPE_OGGVORBIS = 14,
    FMOD_SOUND_TYPE_RAW = 17,
    FMOD_SOUND_TYPE_USER = 19,
    FMOD_SOUND_TYPE_WAV = 20,
};

// Where a sound's open stands: a sound created with FMOD_NONBLOCKING opens on the kit's loader
// thread and reads LOADING until it is READY or has failed (ERROR).
enum FMOD_OPENSTATE
{
    FMOD_OPENSTATE_READY = 0,
    FMOD_OPENSTATE_LOADING = 1,
    FMOD_OPENSTATE_ERROR = 2
};

enum FMOD_OUTPUTTYPE
{
    FMOD_OUTPUTTYPE_AUTODETECT = 0,
    FMOD_OUTPUTTYPE_UNKNOWN = 1,
    FMOD_OUTPUTTYPE_NOSOUND = 2,      // paced by the monotonic clock, output discarded
    FMOD_OUTPUTTYPE_WAVWRITER = 3,
    FMOD_OUTPUTTYPE_NOSOUND_NRT = 4,  // non-real-time: renders only on System::mixOutput
};

enum FMOD_SPEAKERMODE
{
    FMOD_SPEAKERMODE_RAW = 0,
    FMOD_SPEAKERMODE_MONO = 1,
    FMOD_SPEAKERMODE_STEREO = 2,
    FMOD_SPEAKERMODE_QUAD = 3,
    FMOD_SPEAKERMODE_SURROUND = 4,
    FMOD_SPEAKERMODE_5POINT1 = 5,
    FMOD_SPEAKERMODE_7POINT1 = 6,
    FMOD_SPEAKERMODE_SRS5_1_MATRIX = 7,
    FMOD_SPEAKERMODE_MAX = 8,
};

enum FMOD_DSP_RESAMPLER
{
    FMOD_DSP_RESAMPLER_NOINTERP = 0,
    FMOD_DSP_RESAMPLER_LINEAR = 1,
    FMOD_DSP_RESAMPLER_CUBIC = 2,
    FMOD_DSP_RESAMPLER_SPLINE = 3,
};

typedef unsigned int FMOD_TIMEUNIT;
enum : unsigned int
{
    FMOD_TIMEUNIT_MS = 0x00000001,
    FMOD_TIMEUNIT_PCM = 0x00000002,
    FMOD_TIMEUNIT_PCMBYTES = 0x00000004,
    FMOD_TIMEUNIT_RAWBYTES = 0x00000008,
};

enum FMOD_DELAYTYPE
{
    FMOD_DELAYTYPE_END_MS = 0,
    FMOD_DELAYTYPE_DSPCLOCK_START = 1,
    FMOD_DELAYTYPE_DSPCLOCK_END = 2,
    FMOD_DELAYTYPE_DSPCLOCK_PAUSE = 3,
};

enum FMOD_CHANNELINDEX
{
    FMOD_CHANNEL_FREE = -1,
    FMOD_CHANNEL_REUSE = -2,
};

typedef unsigned int FMOD_CAPS;
typedef unsigned int FMOD_INITFLAGS;
typedef unsigned int FMOD_MEMORY_TYPE;
enum : unsigned int
{
    FMOD_MEMORY_NORMAL = 0x00000000,
    FMOD_MEMORY_STREAM_FILE = 0x00000001,
    FMOD_MEMORY_STREAM_DECODE = 0x00000002,
    FMOD_MEMORY_SAMPLEDATA = 0x00000004,
    FMOD_MEMORY_DSP_OUTPUTBUFFER = 0x00000008,
    FMOD_MEMORY_ALL = 0xFFFFFFFF,
};

enum FMOD_SYSTEM_CALLBACKTYPE
{
    FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED = 0,
    FMOD_SYSTEM_CALLBACKTYPE_DEVICELOST = 1,
    FMOD_SYSTEM_CALLBACKTYPE_MEMORYALLOCATIONFAILED = 2,
    FMOD_SYSTEM_CALLBACKTYPE_THREADCREATED = 3,
    FMOD_SYSTEM_CALLBACKTYPE_BADDSPCONNECTION = 4,
    FMOD_SYSTEM_CALLBACKTYPE_BADDSPLEVEL = 5,
    FMOD_SYSTEM_CALLBACKTYPE_THREADDESTROYED = 6,
    FMOD_SYSTEM_CALLBACKTYPE_MAX = 7,
};

enum FMOD_CHANNEL_CALLBACKTYPE
{
    FMOD_CHANNEL_CALLBACKTYPE_END = 0,
    FMOD_CHANNEL_CALLBACKTYPE_VIRTUALVOICE = 1,
};

enum FMOD_DSP_TYPE
{
    FMOD_DSP_TYPE_UNKNOWN = 0,
    FMOD_DSP_TYPE_MIXER = 1,
    FMOD_DSP_TYPE_OSCILLATOR = 2,
    FMOD_DSP_TYPE_LOWPASS = 3,
    FMOD_DSP_TYPE_ITLOWPASS = 4,
    FMOD_DSP_TYPE_HIGHPASS = 5,
    FMOD_DSP_TYPE_ECHO = 6,
    FMOD_DSP_TYPE_FLANGE = 7,
    FMOD_DSP_TYPE_DISTORTION = 8,
    FMOD_DSP_TYPE_NORMALIZE = 9,
    FMOD_DSP_TYPE_PARAMEQ = 10,
    FMOD_DSP_TYPE_PITCHSHIFT = 11,
    FMOD_DSP_TYPE_CHORUS = 12,
    FMOD_DSP_TYPE_VSTPLUGIN = 13,
    FMOD_DSP_TYPE_WINAMPPLUGIN = 14,
    FMOD_DSP_TYPE_ITECHO = 15,
    FMOD_DSP_TYPE_COMPRESSOR = 16,
    FMOD_DSP_TYPE_SFXREVERB = 17,
};

enum FMOD_DSP_FFT_WINDOW
{
    FMOD_DSP_FFT_WINDOW_RECT = 0,
    FMOD_DSP_FFT_WINDOW_TRIANGLE = 1,
    FMOD_DSP_FFT_WINDOW_HAMMING = 2,
    FMOD_DSP_FFT_WINDOW_HANNING = 3,
    FMOD_DSP_FFT_WINDOW_BLACKMAN = 4,
    FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS = 5,
};

struct FMOD_VECTOR
{
    float x;
    float y;
    float z;
};

struct FMOD_GUID
{
    unsigned int Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
};

// 80 bytes: the reverb record the engine's presets fill.
struct FMOD_REVERB_PROPERTIES
{
    int Instance;
    int Environment;
    float EnvDiffusion;
    int Room;
    int RoomHF;
    int RoomLF;
    float DecayTime;
    float DecayHFRatio;
    float DecayLFRatio;
    int Reflections;
    float ReflectionsDelay;
    int Reverb;
    float ReverbDelay;
    float ModulationTime;
    float ModulationDepth;
    float HFReference;
    float LFReference;
    float Diffusion;
    float Density;
    unsigned int Flags;
};
static_assert(sizeof(FMOD_REVERB_PROPERTIES) == 80, "reverb record is 80 bytes");

struct FMOD_REVERB_CHANNELPROPERTIES
{
    int Direct;
    int Room;
    unsigned int Flags;
    FMOD_DSP* ConnectionPoint;
};

typedef void* (*FMOD_MEMORY_ALLOCCALLBACK)(unsigned int size, FMOD_MEMORY_TYPE type, const char* sourcestr);
typedef void* (*FMOD_MEMORY_REALLOCCALLBACK)(void* ptr, unsigned int size, FMOD_MEMORY_TYPE type,
                                             const char* sourcestr);
typedef void (*FMOD_MEMORY_FREECALLBACK)(void* ptr, FMOD_MEMORY_TYPE type, const char* sourcestr);

typedef FMOD_RESULT (*FMOD_FILE_OPENCALLBACK)(const char* name, int unicode, unsigned int* filesize, void** handle,
                                              void** userdata);
typedef FMOD_RESULT (*FMOD_FILE_CLOSECALLBACK)(void* handle, void* userdata);
typedef FMOD_RESULT (*FMOD_FILE_READCALLBACK)(void* handle, void* buffer, unsigned int sizebytes,
                                              unsigned int* bytesread, void* userdata);
typedef FMOD_RESULT (*FMOD_FILE_SEEKCALLBACK)(void* handle, unsigned int pos, void* userdata);
typedef FMOD_RESULT (*FMOD_FILE_ASYNCREADCALLBACK)(void* info, void* userdata);
typedef FMOD_RESULT (*FMOD_FILE_ASYNCCANCELCALLBACK)(void* handle, void* userdata);

typedef FMOD_RESULT (*FMOD_SYSTEM_CALLBACK)(FMOD_SYSTEM* system, FMOD_SYSTEM_CALLBACKTYPE type, void* commanddata1,
                                            void* commanddata2);
typedef FMOD_RESULT (*FMOD_CHANNEL_CALLBACK)(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE type,
                                             void* commanddata1, void* commanddata2);
typedef float (*FMOD_3D_ROLLOFFCALLBACK)(FMOD_CHANNEL* channel, float distance);
typedef FMOD_RESULT (*FMOD_SOUND_PCMREADCALLBACK)(FMOD_SOUND* sound, void* data, unsigned int datalen);
typedef FMOD_RESULT (*FMOD_SOUND_PCMSETPOSCALLBACK)(FMOD_SOUND* sound, int subsound, unsigned int position,
                                                    FMOD_TIMEUNIT postype);

struct FMOD_CREATESOUNDEXINFO
{
    int cbsize;
    unsigned int length;         // bytes of memory data (FMOD_OPENMEMORY), or of the user sound
    unsigned int fileoffset;
    int numchannels;             // raw and user sounds
    int defaultfrequency;        // raw and user sounds
    FMOD_SOUND_FORMAT format;    // raw and user sounds
    unsigned int decodebuffersize;
    int initialsubsound;
    int numsubsounds;
    int* inclusionlist;
    int inclusionlistnum;
    FMOD_SOUND_PCMREADCALLBACK pcmreadcallback;
    FMOD_SOUND_PCMSETPOSCALLBACK pcmsetposcallback;
    void* nonblockcallback;
    const char* dlsname;
    const char* encryptionkey;
    int maxpolyphony;
    void* userdata;
    FMOD_SOUND_TYPE suggestedsoundtype;
    // File callbacks for this sound only (the name is handed to useropen as it is).
    FMOD_FILE_OPENCALLBACK useropen;
    FMOD_FILE_CLOSECALLBACK userclose;
    FMOD_FILE_READCALLBACK userread;
    FMOD_FILE_SEEKCALLBACK userseek;
    // A sound whose samples are made whole on open (decoded, raw or a user sample; not a stream):
    // the most bytes they may take (0: kDefaultDecodeBudget, fmod_loopback.h). Past it the open
    // answers FMOD_ERR_MEMORY and, when `refuseddecodedbytes` is set, first writes there the bytes
    // the sound would need (at least those, for data that does not state its length); for a
    // non-blocking open before the sound reads FMOD_OPENSTATE_ERROR, so it must live until then.
    size_t maxdecodedbytes;
    size_t* refuseddecodedbytes;
};

// The DSP unit's state as its callbacks see it; `instance` is the FMOD::DSP.
struct FMOD_DSP_STATE
{
    FMOD_DSP* instance;
    void* plugindata;
    unsigned short speakermask;
};

typedef FMOD_RESULT (*FMOD_DSP_CREATECALLBACK)(FMOD_DSP_STATE* dsp_state);
typedef FMOD_RESULT (*FMOD_DSP_RELEASECALLBACK)(FMOD_DSP_STATE* dsp_state);
typedef FMOD_RESULT (*FMOD_DSP_RESETCALLBACK)(FMOD_DSP_STATE* dsp_state);
typedef FMOD_RESULT (*FMOD_DSP_READCALLBACK)(FMOD_DSP_STATE* dsp_state, float* inbuffer, float* outbuffer,
                                             unsigned int length, int inchannels, int outchannels);
typedef FMOD_RESULT (*FMOD_DSP_SETPOSITIONCALLBACK)(FMOD_DSP_STATE* dsp_state, unsigned int pos);
typedef FMOD_RESULT (*FMOD_DSP_SETPARAMCALLBACK)(FMOD_DSP_STATE* dsp_state, int index, float value);
typedef FMOD_RESULT (*FMOD_DSP_GETPARAMCALLBACK)(FMOD_DSP_STATE* dsp_state, int index, float* value,
                                                 char* valuestr);
typedef FMOD_RESULT (*FMOD_DSP_DIALOGCALLBACK)(FMOD_DSP_STATE* dsp_state, void* hwnd, int show);

// 56 bytes.
struct FMOD_DSP_PARAMETERDESC
{
    float min;
    float max;
    float defaultval;
    char name[16];
    char label[16];
    const char* description;
};
static_assert(sizeof(FMOD_DSP_PARAMETERDESC) == 56, "parameter description is 56 bytes");

// 136 bytes.
struct FMOD_DSP_DESCRIPTION
{
    char name[32];
    unsigned int version;
    int channels;
    FMOD_DSP_CREATECALLBACK create;
    FMOD_DSP_RELEASECALLBACK release;
    FMOD_DSP_RESETCALLBACK reset;
    FMOD_DSP_READCALLBACK read;
    FMOD_DSP_SETPOSITIONCALLBACK setposition;
    int numparameters;
    FMOD_DSP_PARAMETERDESC* paramdesc;
    FMOD_DSP_SETPARAMCALLBACK setparameter;
    FMOD_DSP_GETPARAMCALLBACK getparameter;
    FMOD_DSP_DIALOGCALLBACK config;
    int configwidth;
    int configheight;
    void* userdata;
};
static_assert(sizeof(FMOD_DSP_DESCRIPTION) == 136, "DSP description is 136 bytes");

// Low-pass and high-pass parameters (cutoff in Hz, resonance as Q); echo (delay ms, decay
// ratio, maximum channels, dry mix, wet mix); distortion (level 0-1); chorus (dry mix, three
// wet taps, delay ms, rate Hz, depth 0-1); SFX reverb made by type (levels in millibels).
enum
{
    FMOD_DSP_LOWPASS_CUTOFF = 0,
    FMOD_DSP_LOWPASS_RESONANCE = 1,
    FMOD_DSP_HIGHPASS_CUTOFF = 0,
    FMOD_DSP_HIGHPASS_RESONANCE = 1,
    FMOD_DSP_ECHO_DELAY = 0,
    FMOD_DSP_ECHO_DECAYRATIO = 1,
    FMOD_DSP_ECHO_MAXCHANNELS = 2,
    FMOD_DSP_ECHO_DRYMIX = 3,
    FMOD_DSP_ECHO_WETMIX = 4,
    FMOD_DSP_DISTORTION_LEVEL = 0,
    FMOD_DSP_CHORUS_DRYMIX = 0,
    FMOD_DSP_CHORUS_WETMIX1 = 1,
    FMOD_DSP_CHORUS_WETMIX2 = 2,
    FMOD_DSP_CHORUS_WETMIX3 = 3,
    FMOD_DSP_CHORUS_DELAY = 4,
    FMOD_DSP_CHORUS_RATE = 5,
    FMOD_DSP_CHORUS_DEPTH = 6,
    FMOD_DSP_SFXREVERB_DRYLEVEL = 0,
    FMOD_DSP_SFXREVERB_ROOM = 1,
    FMOD_DSP_SFXREVERB_ROOMHF = 2,
    FMOD_DSP_SFXREVERB_DECAYTIME = 3,
    FMOD_DSP_SFXREVERB_DECAYHFRATIO = 4,
    FMOD_DSP_SFXREVERB_REFLECTIONSLEVEL = 5,
    FMOD_DSP_SFXREVERB_REFLECTIONSDELAY = 6,
    FMOD_DSP_SFXREVERB_REVERBLEVEL = 7,
    FMOD_DSP_SFXREVERB_REVERBDELAY = 8,
    FMOD_DSP_SFXREVERB_DIFFUSION = 9,
    FMOD_DSP_SFXREVERB_DENSITY = 10,
    FMOD_DSP_SFXREVERB_HFREFERENCE = 11,
    FMOD_DSP_SFXREVERB_ROOMLF = 12,
    FMOD_DSP_SFXREVERB_LFREFERENCE = 13,
};

FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                                   FMOD_MEMORY_TYPE memtypeflags);
FMOD_RESULT FMOD_Debug_SetLevel(unsigned int level);
FMOD_RESULT FMOD_Debug_GetLevel(unsigned int* level);

namespace FMOD
{
class System;
class Sound;
class Channel;
class ChannelGroup;
class DSP;
class DSPConnection;
class Reverb;

FMOD_RESULT Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                              FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                              FMOD_MEMORY_TYPE memtypeflags = FMOD_MEMORY_ALL);
FMOD_RESULT System_Create(System** system);
FMOD_RESULT Debug_SetLevel(unsigned int level);
FMOD_RESULT Debug_GetLevel(unsigned int* level);

// The object model below: every object is created by a System and owned by it; a released
// object's pointer must not be used again, except channels, whose stale handles answer 36.
class System
{
public:
    FMOD_RESULT release();
    FMOD_RESULT setOutput(FMOD_OUTPUTTYPE output);
    FMOD_RESULT getOutput(FMOD_OUTPUTTYPE* output);
    FMOD_RESULT getNumDrivers(int* numdrivers);
    FMOD_RESULT getDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid);
    FMOD_RESULT getDriverCaps(int id, FMOD_CAPS* caps, int* controlpaneloutputrate,
                              FMOD_SPEAKERMODE* controlpanelspeakermode);
    FMOD_RESULT setDriver(int driver);
    FMOD_RESULT getDriver(int* driver);
    FMOD_RESULT setSoftwareChannels(int numsoftwarechannels);
    FMOD_RESULT setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format, int numoutputchannels,
                                  int maxinputchannels, FMOD_DSP_RESAMPLER resamplemethod);
    FMOD_RESULT getSoftwareFormat(int* samplerate, FMOD_SOUND_FORMAT* format, int* numoutputchannels,
                                  int* maxinputchannels, FMOD_DSP_RESAMPLER* resamplemethod, int* bits);
    FMOD_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers);
    FMOD_RESULT getDSPBufferSize(unsigned int* bufferlength, int* numbuffers);
    FMOD_RESULT setFileSystem(FMOD_FILE_OPENCALLBACK useropen, FMOD_FILE_CLOSECALLBACK userclose,
                              FMOD_FILE_READCALLBACK userread, FMOD_FILE_SEEKCALLBACK userseek,
                              FMOD_FILE_ASYNCREADCALLBACK userasyncread,
                              FMOD_FILE_ASYNCCANCELCALLBACK userasynccancel, int blockalign);
    FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE speakermode);
    FMOD_RESULT getSpeakerMode(FMOD_SPEAKERMODE* speakermode);
    FMOD_RESULT setCallback(FMOD_SYSTEM_CALLBACK callback);
    FMOD_RESULT setStreamBufferSize(unsigned int filebuffersize, FMOD_TIMEUNIT filebuffersizetype);
    FMOD_RESULT set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback);

    FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata);
    FMOD_RESULT close();
    FMOD_RESULT update();

    FMOD_RESULT set3DSettings(float dopplerscale, float distancefactor, float rolloffscale);
    FMOD_RESULT get3DSettings(float* dopplerscale, float* distancefactor, float* rolloffscale);
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                        const FMOD_VECTOR* forward, const FMOD_VECTOR* up);
    FMOD_RESULT getVersion(unsigned int* version);
    FMOD_RESULT getDSPClock(unsigned int* hi, unsigned int* lo);
    FMOD_RESULT getChannelsPlaying(int* channels);

    FMOD_RESULT createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
    FMOD_RESULT createStream(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                             Sound** sound);
    FMOD_RESULT createDSP(const FMOD_DSP_DESCRIPTION* description, DSP** dsp);
    FMOD_RESULT createDSPByType(FMOD_DSP_TYPE type, DSP** dsp);
    FMOD_RESULT createChannelGroup(const char* name, ChannelGroup** channelgroup);
    FMOD_RESULT createReverb(Reverb** reverb);
    FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel);
    FMOD_RESULT playDSP(FMOD_CHANNELINDEX channelid, DSP* dsp, bool paused, Channel** channel);
    FMOD_RESULT getMasterChannelGroup(ChannelGroup** channelgroup);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);

    // Non-real-time output (FMOD_OUTPUTTYPE_NOSOUND_NRT): renders `frames` frames of the
    // final mix into `out` (interleaved floats, the output's channel count) and advances
    // the DSP clock by them. Other outputs answer 80.
    FMOD_RESULT mixOutput(float* out, unsigned int frames);

protected:
    System() {}
    ~System() {}
};

class Sound
{
public:
    FMOD_RESULT release();
    FMOD_RESULT getSystemObject(System** system);
    FMOD_RESULT lock(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                     unsigned int* len2);
    FMOD_RESULT unlock(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
    FMOD_RESULT setDefaults(float frequency, float volume, float pan, int priority);
    FMOD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);
    FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype);
    FMOD_RESULT getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits);
    FMOD_RESULT getNumSubSounds(int* numsubsounds);
    FMOD_RESULT getSubSound(int index, Sound** subsound);
    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT getMode(FMOD_MODE* mode);
    FMOD_RESULT setLoopCount(int loopcount);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);
    // The open's progress (the call itself succeeds for a failed open: the state says ERROR);
    // `percentbuffered` 0 while loading, else 100; nothing starves or waits for the disk.
    FMOD_RESULT getOpenState(FMOD_OPENSTATE* openstate, unsigned int* percentbuffered, bool* starving,
                             bool* diskbusy);

protected:
    Sound() {}
    ~Sound() {}
};

// A channel is a handle: after its voice ends or is stopped, every call answers 36.
class Channel
{
public:
    FMOD_RESULT getSystemObject(System** system);
    FMOD_RESULT stop();
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT setFrequency(float frequency);
    FMOD_RESULT getFrequency(float* frequency);
    FMOD_RESULT setPan(float pan);
    FMOD_RESULT getPan(float* pan);
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT getMute(bool* mute);
    FMOD_RESULT setPriority(int priority);
    FMOD_RESULT getPriority(int* priority);
    FMOD_RESULT setDelay(FMOD_DELAYTYPE delaytype, unsigned int delayhi, unsigned int delaylo);
    FMOD_RESULT getDelay(FMOD_DELAYTYPE delaytype, unsigned int* delayhi, unsigned int* delaylo);
    FMOD_RESULT setPosition(unsigned int position, FMOD_TIMEUNIT postype);
    FMOD_RESULT getPosition(unsigned int* position, FMOD_TIMEUNIT postype);
    FMOD_RESULT setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* prop);
    FMOD_RESULT getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* prop);
    FMOD_RESULT setChannelGroup(ChannelGroup* channelgroup);
    FMOD_RESULT getChannelGroup(ChannelGroup** channelgroup);
    FMOD_RESULT setCallback(FMOD_CHANNEL_CALLBACK callback);
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel);
    FMOD_RESULT get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel);
    FMOD_RESULT set3DMinMaxDistance(float mindistance, float maxdistance);
    FMOD_RESULT get3DMinMaxDistance(float* mindistance, float* maxdistance);
    FMOD_RESULT set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume);
    FMOD_RESULT set3DConeOrientation(FMOD_VECTOR* orientation);
    FMOD_RESULT get3DConeSettings(float* insideconeangle, float* outsideconeangle, float* outsidevolume);
    FMOD_RESULT get3DConeOrientation(FMOD_VECTOR* orientation);
    FMOD_RESULT set3DSpread(float angle);
    FMOD_RESULT set3DPanLevel(float level);
    FMOD_RESULT set3DDopplerLevel(float level);
    FMOD_RESULT isPlaying(bool* isplaying);
    FMOD_RESULT isVirtual(bool* isvirtual);
    FMOD_RESULT getAudibility(float* audibility);
    FMOD_RESULT getCurrentSound(Sound** sound);
    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT getMode(FMOD_MODE* mode);
    FMOD_RESULT setLoopCount(int loopcount);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);

protected:
    Channel() {}
    ~Channel() {}
};

class ChannelGroup
{
public:
    FMOD_RESULT release();
    FMOD_RESULT getSystemObject(System** system);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT setPitch(float pitch);
    FMOD_RESULT getPitch(float* pitch);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT getMute(bool* mute);
    FMOD_RESULT addGroup(ChannelGroup* group);
    FMOD_RESULT getNumGroups(int* numgroups);
    FMOD_RESULT getGroup(int index, ChannelGroup** group);
    FMOD_RESULT getParentGroup(ChannelGroup** group);
    FMOD_RESULT getDSPHead(DSP** dsp);
    // Puts the unit at the head of the group's chain: it processes the group's mix last.
    FMOD_RESULT addDSP(DSP* dsp, DSPConnection** connection);
    FMOD_RESULT getName(char* name, int namelen);
    FMOD_RESULT getNumChannels(int* numchannels);
    // The index-th channel playing directly in the group, in slot order.
    FMOD_RESULT getChannel(int index, Channel** channel);
    FMOD_RESULT getSpectrum(float* spectrumarray, int numvalues, int channeloffset, FMOD_DSP_FFT_WINDOW windowtype);
    FMOD_RESULT getWaveData(float* wavearray, int numvalues, int channeloffset);
    // The product of the gains and audibility factors from the group up to the master.
    FMOD_RESULT getAudibilityFactor(float* factor);
    // A factor used in ranking voices; the gain is untouched.
    FMOD_RESULT setAudibilityFactor(float factor);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);

protected:
    ChannelGroup() {}
    ~ChannelGroup() {}
};

class DSP
{
public:
    FMOD_RESULT release();
    FMOD_RESULT getSystemObject(System** system);
    FMOD_RESULT addInput(DSP* target, DSPConnection** connection);
    FMOD_RESULT disconnectFrom(DSP* target);
    FMOD_RESULT disconnectAll(bool inputs, bool outputs);
    // Takes the unit out of the chain or graph it sits in, joining its neighbours.
    FMOD_RESULT remove();
    FMOD_RESULT getNumInputs(int* numinputs);
    FMOD_RESULT getNumOutputs(int* numoutputs);
    FMOD_RESULT getInput(int index, DSP** input, DSPConnection** inputconnection);
    FMOD_RESULT getOutput(int index, DSP** output, DSPConnection** outputconnection);
    FMOD_RESULT setActive(bool active);
    FMOD_RESULT getActive(bool* active);
    FMOD_RESULT setBypass(bool bypass);
    FMOD_RESULT getBypass(bool* bypass);
    FMOD_RESULT setParameter(int index, float value);
    FMOD_RESULT getParameter(int index, float* value, char* valuestr, int valuestrlen);
    FMOD_RESULT getNumParameters(int* numparams);
    FMOD_RESULT getInfo(char* name, unsigned int* version, int* channels, int* configwidth, int* configheight);
    FMOD_RESULT getType(FMOD_DSP_TYPE* type);
    FMOD_RESULT reset();
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);

protected:
    DSP() {}
    ~DSP() {}
};

class DSPConnection
{
public:
    FMOD_RESULT getInput(DSP** input);
    FMOD_RESULT getOutput(DSP** output);
    FMOD_RESULT setMix(float volume);
    FMOD_RESULT getMix(float* volume);

protected:
    DSPConnection() {}
    ~DSPConnection() {}
};

class Reverb
{
public:
    FMOD_RESULT release();
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* position, float mindistance, float maxdistance);
    FMOD_RESULT get3DAttributes(FMOD_VECTOR* position, float* mindistance, float* maxdistance);
    FMOD_RESULT setProperties(const FMOD_REVERB_PROPERTIES* properties);
    FMOD_RESULT getProperties(FMOD_REVERB_PROPERTIES* properties);
    FMOD_RESULT setActive(bool active);
    FMOD_RESULT getActive(bool* active);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);

protected:
    Reverb() {}
    ~Reverb() {}
};
} // namespace FMOD
