#pragma once
// The sound asset: format facts, how its data is loaded (decompressed, kept compressed or
// streamed) and where the encoded data lies (a range of a resource file). It turns those
// settings into a kit mode, asks the sound manager for a handle and starts kit channels.
#include <cstdint>
#include "engine/audio/SoundManager.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/object/NamedObject.h"
#include "engine/scripting/ScriptingTypes.h"

class SampleClip : public NamedObject
{
public:
    enum LoadType
    {
        kDecompressOnLoad = 0,
        kKeepCompressed = 1,
        kStreamFromDisk = 2
    };

    explicit SampleClip(MemLabelId label);
    ~SampleClip() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    // 0 when audio is disabled or there is no sound; else the sound's load state.
    virtual SoundHandle::LoadState GetLoadState() const;

    WeakPtrShared<SampleClip>* GetSharedRecord() const { return m_Self; }
    const StreamedResource& GetResource() const { return m_Resource; }
    const SoundHandle& GetSound() const { return m_Sound; }

    int32_t m_Frequency = 0;
    int32_t m_Channels = 0;
    int32_t m_BitsPerSample = 0;
    bool m_IsTrackerFormat = false;
    bool m_Ambisonic = false;
    float m_Length = 0.0f;
    int32_t m_LoadType = kDecompressOnLoad;
    SoundHandle m_Sound;
    int32_t m_SubsoundIndex = 0;
    bool m_PreloadAudioData = true;
    bool m_LoadInBackground = false;
    bool m_Legacy3D = false;
    StreamedResource m_Resource;
    int32_t m_CompressionFormat = 0;
    int32_t m_PlayCount = 0;

    // Membership in the sound manager's modified-clips list.
    SampleClip* m_ModifiedPrev = nullptr;
    SampleClip* m_ModifiedNext = nullptr;
    SoundManager* m_ModifiedOwner = nullptr;

protected:
    WeakPtrShared<SampleClip>* m_Self;
};

// The download a web-stream clip reads from (the download system's object): reference counted,
// with its bytes read only under its own lock.
class AudioStreamSource
{
public:
    virtual void Retain() = 0;
    virtual void Release() = 0;
    virtual bool IsDone() const = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual uint32_t GetExpectedSize() const = 0;
    virtual const uint8_t* GetReceivedData() const = 0;
    virtual uint32_t GetReceivedSize() const = 0;

protected:
    virtual ~AudioStreamSource() {}
};

class AudioClip : public SampleClip
{
public:
    // Sound type codes the clip stores (the kit's numbering for creation).
    enum SoundTypeCode
    {
        kSoundTypeUnknown = 0,
        kSoundTypeIT = 10,
        kSoundTypeMOD = 12,
        kSoundTypeMPEG = 13,
        kSoundTypeOggVorbis = 14,
        kSoundTypeRawPCM = 16,
        kSoundTypeS3M = 17,
        kSoundTypeWAV = 20,
        kSoundTypeXM = 21
    };

    // What only clips made by script or from a web stream carry.
    struct LegacyData
    {
        int32_t soundType = 0;
        int32_t sampleFormat = 0;
        bool createdByScript = false;
        uint32_t scriptLength = 0;
        bool stream = true;
        AudioStreamSource* streamSource = nullptr;
        bool hasExternalSource = false;
        int32_t loadPending = 3;
        ScriptingDomainPtr domain = nullptr;
        ScriptingMethodPtr readMethod = nullptr;
        ScriptingMethodPtr setPositionMethod = nullptr;
        bool realtimeStream = false;
        bool compressed = false;
    };

    explicit AudioClip(MemLabelId label);
    ~AudioClip() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    void PostLoadThreaded() override;
    void PostLoad(int mode) override;
    void CleanupBeforeDestroy() override;

    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // The game's request (a script's LoadAudioData): opens again a resource whose open failed (the
    // file may have been written again since).
    bool LoadAudioData();
    // A load a play makes when the clip has no sound: a resource range and mode whose open failed
    // is not opened, nor reported, again.
    bool LoadAudioDataOnDemand();
    bool UnloadAudioData();
    void LoadSoundFromResource();
    bool LoadSound();
    SoundHandle CreateSound();
    void ReleaseSound();
    void ReleaseSoundIfSame(const SoundHandle& handle);
    // A channel of the clip's sound (opening it first when needed); a non-zero start time
    // delays it to that DSP clock. Null when nothing could play.
    SoundChannelInstance* CreateChannel(bool paused, uint64_t startTime = 0);

    // Whether the clip's sound has finished opening (false while audio is disabled); a web
    // stream that could not load yet tries again here.
    bool IsReadyToPlay();

    FMOD_MODE CalculateFMODMode() const;
    uint32_t CalculateHandleFlags() const;

    // Interleaved float samples into and out of the clip's sound; a successful write marks
    // the clip changed at run time.
    bool SetData(const float* data, uint32_t lengthFrames, uint32_t offsetFrames);
    bool GetData(float* data, uint32_t lengthFrames, uint32_t offsetFrames) const;

    float GetLengthSeconds() const;
    uint32_t GetSampleCount() const;
    int GetChannelCount() const;
    uint32_t GetFrequency() const;

    static int GetAudioTypeFromExtension(const char* extension);
    // The type of the text after the last dot of the URL's path (before any query); 0 when
    // there is none or it is unknown.
    static int GetAudioTypeFromURL(const char* url);
    static bool IsSupportedStreamType(const char* extension);

    // Script-made clips: a user sound whose samples come from the managed callbacks.
    bool CreateUserSound(const core::string& name, uint32_t lengthFrames, int16_t channels, uint32_t frequency,
                         bool stream);
    void SetScriptCallbacks();
    static FMOD_RESULT ScriptPCMReadCallback(FMOD_SOUND* sound, void* data, unsigned int length);
    static FMOD_RESULT ScriptPCMSetPositionCallback(FMOD_SOUND* sound, int subsound, unsigned int position,
                                                                FMOD_TIMEUNIT unit);

    // Web streams: the clip reads the download through the kit's user file callbacks.
    bool InitStream(AudioStreamSource* source, const char* url, bool realtimeStream, bool compressed,
                    int32_t soundType);

    const LegacyData* GetLegacyData() const { return m_LegacyData; }
    LegacyData& EnsureLegacyData();

    // The opened-while-reading sound, before PostLoad integrates it.
    SoundHandle::Instance* GetPreloadedInstance() const { return m_PreloadedInstance; }

private:
    void ResolveResourcePath();
    SoundHandle OpenWebStream();
    template <class TransferFunction>
    void TransferClipFields(TransferFunction& transfer);
    SoundHandle::Instance* m_PreloadedInstance = nullptr;
    LegacyData* m_LegacyData = nullptr;
    // The resource range and mode whose open failed (and was reported): a later load of the
    // same (a play that loads on demand) answers no sound without opening, and so without
    // reporting, again; unloading the clip's data or the game's LoadAudioData clears it.
    StreamedResource m_FailedResource;
    uint32_t m_FailedMode = 0;
    int32_t m_FailedSubsound = -1;
};

// Sets the factories of SampleClip and AudioClip and the sound manager hooks (before the class
// tree is numbered; running it again is harmless).
void RegisterAudioClipClasses();
