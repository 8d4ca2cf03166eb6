#pragma once
// The sound asset: format facts, how its data is loaded (decompressed, kept compressed or
// streamed) and where the encoded data lies (a range of a resource file). It turns those
// settings into a kit mode, asks the sound manager for a handle and starts kit channels.
#include <cstdint>
#include "engine/audio/SoundManager.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/object/NamedObject.h"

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

class AudioClip : public SampleClip
{
public:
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

    bool LoadAudioData();
    bool UnloadAudioData();
    void LoadSoundFromResource();
    bool LoadSound();
    SoundHandle CreateSound();
    void ReleaseSound();
    void ReleaseSoundIfSame(const SoundHandle& handle);
    // A channel of the clip's sound (opening it first when needed); a non-zero start time
    // delays it to that DSP clock. Null when nothing could play.
    SoundChannelInstance* CreateChannel(bool paused, uint64_t startTime = 0);

    // Whether the clip's sound has finished opening (false while audio is disabled).
    bool IsReadyToPlay() const;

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
    static bool IsSupportedStreamType(const char* extension);

    // The opened-while-reading sound, before PostLoad integrates it.
    SoundHandle::Instance* GetPreloadedInstance() const { return m_PreloadedInstance; }

private:
    void ResolveResourcePath();
    template <class TransferFunction>
    void TransferClipFields(TransferFunction& transfer);
    SoundHandle::Instance* m_PreloadedInstance = nullptr;
};

// Sets the factories of SampleClip and AudioClip and the sound manager hooks (before the class
// tree is numbered; running it again is harmless).
void RegisterAudioClipClasses();
