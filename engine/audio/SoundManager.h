#pragma once
// The sound layer between audio components and the audio kit: every opened kit sound lives in a
// `SoundHandle::Instance` owned by the `SoundManager`; clips and players hold weak, counted
// `SoundHandle`s. Sounds may open without blocking and are released only once nothing refers
// to them and the kit has finished opening them.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/WeakPtrSharedData.h"
#include "engine/files/AsyncReadManager.h"
#include "platform/audiokit/fmod.h"

class SampleClip;
class SoundChannelInstance;

// The record every engine-made kit sound carries as its user data: a per-type tag, the owner
// and the owner type's name text. Callbacks accept the owner only when the tag matches.
struct SoundUserDataGeneric
{
    uint32_t tag;
    void* owner;
    const char* typeName;
};
uint32_t SoundUserDataTag(const char* typeName);
extern const char* const kSoundInstanceUserDataName;

// Shared record of a weak pointer to T: the target clears `target` when it dies.
template <class T>
class WeakPtrShared : public WeakPtrSharedData
{
public:
    WeakPtrShared(MemLabelId label, T* object) : WeakPtrSharedData(label), target(object) {}
    T* target;
};

class SoundHandle;

class SoundHandleAPI;

class SoundHandle
{
public:
    enum LoadState
    {
        kUnloaded = 0,
        kLoadingBank = 1,
        kLoadingSubSound = 2,
        kLoaded = 3,
        kFailed = 4
    };
    enum Flags : uint32_t
    {
        kShareable = 1,
        kOneInstancePerChannel = 2
    };

    class Instance
    {
    public:
        explicit Instance(FMOD_MODE mode);
        ~Instance();
        Instance(const Instance&) = delete;
        Instance& operator=(const Instance&) = delete;

        void UpdateLoadState();
        void ReleaseIfNotReferenced();
        void Dispose();
        // Starts a kit channel on a loaded sound.
        FMOD_RESULT PlayKitChannel(bool paused, FMOD::Channel** channel);
        // A channel of this sound: started at once when loaded, else waiting for Update. A
        // stream already playing gets a sibling instance, and `handle` moves to it.
        SoundChannelInstance* CreateChannel(SoundHandle& handle, bool paused);

        // List membership (one of the manager's three lists).
        Instance* m_Prev = nullptr;
        Instance* m_Next = nullptr;
        int m_List = -1;
        SoundUserDataGeneric m_UserData;
        int32_t m_SubSoundIndex = -1;
        FMOD::Sound* m_FSB = nullptr;
        FMOD::Sound* m_Sound = nullptr;
        LoadState m_LoadState = kUnloaded;
        FMOD_MODE m_Mode;
        WeakPtrShared<SampleClip>* m_Clip = nullptr;
        uint32_t m_HandleFlags = 0;
        StreamedResource m_Resource;
        Instance* m_SiblingPrev;
        Instance* m_SiblingNext;
        int32_t m_FramesLoading = 0;
        SoundChannelInstance* m_ChannelsHead = nullptr;
        SoundChannelInstance* m_PendingHead = nullptr;
        void StopChannels();
        void DetachChannels();
        bool m_Disposed = false;
        WeakPtrShared<Instance>* m_Self;
        // The budget the open stated for samples made whole, and the bytes the kit refused past
        // it (0: none); a background open's refusal is logged when its failure is seen.
        size_t m_DecodeBudget = 0;
        size_t m_RefusedDecodeBytes = 0;
        void LogDecodeRefusal(const char* from) const;

        void SetClip(SampleClip* clip);
        SampleClip* GetClip() const { return m_Clip != nullptr ? m_Clip->target : nullptr; }
        void ClearSelf();
        void UnlinkSiblings();
        void LinkSiblingAfter(Instance* other);
    };

    SoundHandle() = default;
    explicit SoundHandle(Instance* instance);
    SoundHandle(const SoundHandle& other);
    SoundHandle& operator=(const SoundHandle& other);
    ~SoundHandle();

    void Release();
    // Null when the handle or its instance is null or the sound failed.
    SoundChannelInstance* CreateChannel(bool paused);
    bool IsNull() const { return GetInstance() == nullptr; }
    Instance* GetInstance() const { return m_Shared != nullptr ? m_Shared->target : nullptr; }
    // Null when the handle is null or the instance is gone.
    SoundHandleAPI operator->() const;
    bool operator==(const SoundHandle& other) const { return GetInstance() == other.GetInstance(); }

private:
    void Drop();
    WeakPtrShared<Instance>* m_Shared = nullptr;
};

// The read-only view of an instance; a null view answers the neutral value.
class SoundHandleAPI
{
public:
    explicit SoundHandleAPI(SoundHandle::Instance* instance) : m_Instance(instance) {}
    // The handle's arrow yields this view by value; the chain ends here.
    const SoundHandleAPI* operator->() const { return this; }
    bool IsNull() const { return m_Instance == nullptr; }
    SoundHandle::LoadState GetLoadState() const;
    uint32_t GetLengthPCM() const;
    float GetLengthMS() const;
    int GetNumChannels() const;
    float GetFrequency() const;
    FMOD::Sound* GetFMODSound() const;
    // Interleaved floats to and from a loaded, uncompressed, unstreamed sound; lengths and
    // offsets in sample frames.
    bool SetData(const float* data, uint32_t lengthFrames, uint32_t offsetFrames) const;
    bool GetData(float* data, uint32_t lengthFrames, uint32_t offsetFrames) const;

private:
    bool SampleFormat(FMOD_SOUND_FORMAT& format, int& channels, int& bits, bool set) const;
    uint32_t LimitLength(uint32_t lengthFrames, bool set) const;
    bool Ready() const { return m_Instance != nullptr && m_Instance->m_LoadState == SoundHandle::kLoaded; }
    SoundHandle::Instance* m_Instance;
};

class SoundManager
{
public:
    SoundManager();
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    SoundHandle GetHandle(const StreamedResource& resource, int subSoundIndex, FMOD_MODE mode, uint32_t handleFlags,
                          SampleClip* clip, bool forceNew);
    FMOD_RESULT CreateSoundInternal(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, SoundHandle& out,
                                    uint32_t handleFlags, SampleClip* clip);
    SoundHandle GetHandleFromFMODSound(SoundHandle::Instance* instance, uint32_t handleFlags, SampleClip* clip);
    SoundHandle IntegrateFMODSound(SoundHandle::Instance* instance, const StreamedResource& resource,
                                   uint32_t handleFlags, int subSoundIndex, SoundHandle::LoadState state);
    void DisposeSound(SoundHandle::Instance* instance);
    void Update();
    void FlushDisposedSounds();
    void UnloadClip(const SampleClip* clip);
    void UpdateChannels();
    SoundChannelInstance* m_ChannelHead = nullptr;
    // Clips whose data was loaded or changed at run time, restored when play mode ends.
    void RegisterModifiedClip(SampleClip* clip);
    void UnregisterModifiedClip(SampleClip* clip);
    bool IsModifiedClip(const SampleClip* clip) const;
    void OnExitPlayMode();
    static void OnExitPlayModeStatic();

    // The open step: may run off the main thread (a clip opening while its data is read).
    // Without `exinfo`, opens `name` at `offset` for `length` bytes. `decodeBudget` bounds the
    // bytes of samples a sound decoded whole on open may take (streams stay encoded); 0: the
    // budget for where `name` lies (DecodeBudgetFor). A sound past it is refused with a message
    // naming the clip and both sizes.
    static FMOD_RESULT Open(SoundHandle::Instance** out, const char* name, FMOD_MODE mode, SampleClip* clip,
                            uint32_t length, uint64_t offset, FMOD_CREATESOUNDEXINFO* exinfo,
                            size_t decodeBudget = 0);

    // Decode budgets: clips in the player's own files (its shipped bundles included), and
    // downloaded data (web streams, clips of bundles that were downloaded or handed over in
    // memory, as FileSystem::IsDownloadedContent tells), which a phone must hold beside everything
    // else: some three minutes of decoded 48 kHz stereo. Longer clips stream. 0 restores a default.
    static constexpr size_t kDefaultClipDecodeBudget = size_t(256) << 20;
    static constexpr size_t kDefaultDownloadDecodeBudget = size_t(64) << 20;
    static void SetDecodeBudgets(size_t clipBytes, size_t downloadBytes);
    static size_t GetDecodeBudget(bool downloaded);
    // The budget for a sound opened from `name` (null, or bytes from outside the application:
    // downloaded).
    static size_t DecodeBudgetFor(const char* name);

    enum ListKind
    {
        kLoadingList = 0,
        kLoadedList = 1,
        kDisposedList = 2
    };
    int CountList(int list) const;
    int32_t m_LoadingVisited = 0;
    int32_t m_LoadedCount = 0;
    int32_t m_DisposedVisited = 0;
    int32_t m_DisposedStillLoading = 0;

private:
    void Link(SoundHandle::Instance* instance, int list);
    void Unlink(SoundHandle::Instance* instance);
    void Destroy(SoundHandle::Instance* instance);
    SoundHandle::Instance* m_Head[3] = {nullptr, nullptr, nullptr};
    SoundHandle::Instance* m_Tail[3] = {nullptr, nullptr, nullptr};
    SampleClip* m_ModifiedHead = nullptr;
};

// The audio manager's sound manager, or null.
SoundManager* GetSoundManagerPtr();
// Main-thread check of the audio module: logs "Function %s may only be called from main thread!".
bool CheckMainThread(const char* signature);
// Sets the audio manager's hooks that create, update and destroy the sound manager.
void RegisterSoundManagerHooks();
