// The internal calls of QuarnEngine.AudioClip and the managed clip's side of script-made clips:
// the two delegates a script gives AudioClip.Create and the methods the native clip's PCM
// callbacks invoke on the managed object.
#include <cstring>
#include <string>
#include "engine/audio/AudioClip.h"
#include "engine/audio/SoundManager.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/DelegateBinding.h"
#include "platform/managed/Runtime.h"
#include "platform/managed/ThreadingInterlocked.h"

namespace audioclipbindings_detail
{
typedef managed::Object MObj;

managed::Class* g_ReaderClass = nullptr;
managed::Class* g_SetPositionClass = nullptr;

::AudioClip& Self(MObj* self)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(self));
    if (native == nullptr || !native->Is<::AudioClip>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::AudioClip*>(native);
}

float GetLength(MObj* self)
{
    return Self(self).GetLengthSeconds();
}

int32_t GetSamples(MObj* self)
{
    return int32_t(Self(self).GetSampleCount());
}

int32_t GetChannels(MObj* self)
{
    return Self(self).GetChannelCount();
}

int32_t GetFrequency(MObj* self)
{
    return int32_t(Self(self).GetFrequency());
}

int32_t GetLoadType(MObj* self)
{
    return Self(self).m_LoadType;
}

bool LoadAudioData(MObj* self)
{
    return Self(self).LoadAudioData();
}

bool UnloadAudioData(MObj* self)
{
    return Self(self).UnloadAudioData();
}

bool GetPreloadAudioData(MObj* self)
{
    return Self(self).m_PreloadAudioData;
}

bool GetAmbisonic(MObj* self)
{
    return Self(self).m_Ambisonic;
}

bool GetLoadInBackground(MObj* self)
{
    return Self(self).m_LoadInBackground;
}

// Scripts see 0 unloaded, 1 loading, 2 loaded, 3 failed.
int32_t GetLoadState(MObj* self)
{
    ::AudioClip& clip = Self(self);
    if (clip.GetLegacyData() != nullptr)
        return clip.IsReadyToPlay() ? 2 : 0;
    switch (clip.GetLoadState())
    {
    case SoundHandle::kLoadingBank:
    case SoundHandle::kLoadingSubSound:
        return 1;
    case SoundHandle::kLoaded:
        return 2;
    case SoundHandle::kFailed:
        return 3;
    default:
        return 0;
    }
}

float* Elements(managed::Array* data)
{
    return static_cast<float*>(ScriptingArrayElementAddress(data, 0, sizeof(float)));
}

bool GetData(MObj* self, managed::Array* data, int32_t offsetSamples)
{
    ::AudioClip& clip = Self(self);
    const int channels = clip.GetChannelCount();
    if (channels > 0)
    {
        // The sound layer limits the length to the clip.
        if (data == nullptr)
            managed::ThrowNullReference();
        return clip.GetData(Elements(data), uint32_t(ScriptingArrayLength(data) / uint64_t(channels)),
                            uint32_t(offsetSamples));
    }
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, clip.GetInstanceID(),
                        "AudioClip.GetData failed; AudioClip %s contains no data", clip.GetName());
    return false;
}

bool SetData(MObj* self, managed::Array* data, int32_t offsetSamples)
{
    ::AudioClip& clip = Self(self);
    const int channels = clip.GetChannelCount();
    if (channels > 0)
    {
        if (offsetSamples < 0 || uint32_t(offsetSamples) >= clip.GetSampleCount())
            RaiseArgumentException("AudioClip.SetData failed; invalid offsetSamples");
        if (data == nullptr || ScriptingArrayLength(data) == 0)
            RaiseArgumentException("AudioClip.SetData failed; invalid data");
        return clip.SetData(Elements(data), uint32_t(ScriptingArrayLength(data) / uint64_t(channels)),
                            uint32_t(offsetSamples));
    }
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, clip.GetInstanceID(),
                        "AudioClip.SetData failed; AudioClip %s contains no data", clip.GetName());
    return false;
}

MObj* ConstructInternal()
{
    Object* native = Object::Produce(TypeOf<::AudioClip>(), 0, kMemBaseObject, kCreateObjectDefault);
    if (native == nullptr)
        return nullptr;
    return static_cast<MObj*>(GetScriptingWrapperForObject(native));
}

void InitInternal(MObj* self, managed::String* name, int32_t lengthSamples, int32_t channels, int32_t frequency,
                  bool stream)
{
    ::AudioClip& clip = Self(self);
    core::string text = name != nullptr ? ScriptingStringToCoreString(name) : core::string();
    clip.CreateUserSound(text, uint32_t(lengthSamples), int16_t(uint16_t(uint32_t(channels) & 0xFFFFu)),
                         uint32_t(frequency), stream);
}

// The delegate field updated by compare-and-swap: a concurrent add or remove is not lost.
void ExchangeCallback(managed::Ref<managed::Delegate>& field, const managed::Ref<managed::Delegate>& callback, bool add)
{
    managed::Ref<managed::Object>& slot = reinterpret_cast<managed::Ref<managed::Object>&>(field);
    for (;;)
    {
        managed::Ref<managed::Delegate> current = managed::DynamicCast<managed::Delegate>(
            managed::Interlocked::CompareExchangeRef(slot, managed::Ref<managed::Object>(), nullptr));
        managed::Ref<managed::Delegate> next =
            add ? managed::Delegate::Combine(current, callback) : managed::Delegate::Remove(current, callback);
        managed::Ref<managed::Object> seen =
            managed::Interlocked::CompareExchangeRef(slot, managed::Ref<managed::Object>(next), current.Get());
        if (seen.Get() == current.Get())
            return;
    }
}

template <typename R, typename... A>
void RegisterClipCall(const char* fullName, R (*function)(A...))
{
    std::string name(fullName, std::strcspn(fullName, "("));
    managed::RegisterTypedInternalCall(name.c_str(), function);
}

// Resolved once; null before registration.
template <typename F>
F ResolveClipCall(const char* name)
{
    return reinterpret_cast<F>(
        const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}
// AudioSettings.clipDecodeBudget and downloadDecodeBudget: the bytes a clip decoded whole on load
// may take, for the application's own files and for downloads (0 restores a default; a negative
// budget is an argument error).
int64_t ClipDecodeBudget()
{
    return int64_t(SoundManager::GetDecodeBudget(false));
}
int64_t DownloadDecodeBudget()
{
    return int64_t(SoundManager::GetDecodeBudget(true));
}
void SetDecodeBudget(bool downloaded, int64_t bytes)
{
    if (bytes < 0)
        RaiseArgumentException("AudioSettings.%s must not be negative (%lld)",
                               downloaded ? "downloadDecodeBudget" : "clipDecodeBudget", (long long)bytes);
    const size_t other = SoundManager::GetDecodeBudget(!downloaded);
    if (downloaded)
        SoundManager::SetDecodeBudgets(other, size_t(bytes));
    else
        SoundManager::SetDecodeBudgets(size_t(bytes), other);
}
void SetClipDecodeBudget(int64_t bytes)
{
    SetDecodeBudget(false, bytes);
}
void SetDownloadDecodeBudget(int64_t bytes)
{
    SetDecodeBudget(true, bytes);
}
} // namespace audioclipbindings_detail

namespace QuarnEngine
{
AudioClip::AudioClip() = default;
AudioClip::~AudioClip() = default;

void AudioClip::AddPCMReaderCallback(const managed::Ref<managed::Delegate>& callback)
{
    audioclipbindings_detail::ExchangeCallback(m_PCMReaderCallback, callback, true);
}

void AudioClip::RemovePCMReaderCallback(const managed::Ref<managed::Delegate>& callback)
{
    audioclipbindings_detail::ExchangeCallback(m_PCMReaderCallback, callback, false);
}

void AudioClip::AddPCMSetPositionCallback(const managed::Ref<managed::Delegate>& callback)
{
    audioclipbindings_detail::ExchangeCallback(m_PCMSetPositionCallback, callback, true);
}

void AudioClip::RemovePCMSetPositionCallback(const managed::Ref<managed::Delegate>& callback)
{
    audioclipbindings_detail::ExchangeCallback(m_PCMSetPositionCallback, callback, false);
}

void AudioClip::InvokePCMReaderCallback_Internal(managed::Array* data)
{
    managed::Ref<managed::Delegate> callback = m_PCMReaderCallback;
    if (!callback)
        return;
    void* args[1] = {data};
    callback->Call(args);
}

void AudioClip::InvokePCMSetPositionCallback_Internal(int32_t position)
{
    managed::Ref<managed::Delegate> callback = m_PCMSetPositionCallback;
    if (!callback)
        return;
    void* args[1] = {&position};
    callback->Call(args);
}

managed::Class* AudioClip::PCMReaderCallbackClass()
{
    return audioclipbindings_detail::g_ReaderClass;
}

managed::Class* AudioClip::PCMSetPositionCallbackClass()
{
    return audioclipbindings_detail::g_SetPositionClass;
}

AudioClip* AudioClip::Create(managed::String* name, int32_t lengthSamples, int32_t channels, int32_t frequency,
                             bool stream, const managed::Ref<managed::Delegate>& pcmReader,
                             const managed::Ref<managed::Delegate>& pcmSetPosition)
{
    namespace d = audioclipbindings_detail;
    // The managed class's own checks before anything native is made.
    if (name == nullptr)
        RaiseNullReferenceExceptionFormat("Name must not be null");
    if (lengthSamples <= 0)
        RaiseArgumentException("Length of created clip must be larger than 0.");
    if (channels <= 0)
        RaiseArgumentException("Number of channels in created clip must be greater than 0.");
    if (frequency <= 0)
        RaiseArgumentException("Frequency in created clip must be greater than 0.");
    static auto construct = d::ResolveClipCall<managed::Object* (*)()>("QuarnEngine.AudioClip::Construct_Internal");
    static auto init = d::ResolveClipCall<void (*)(managed::Object*, managed::String*, int32_t, int32_t, int32_t, bool)>(
        "QuarnEngine.AudioClip::Init_Internal");
    if (construct == nullptr || init == nullptr)
        managed::ThrowNullReference();
    AudioClip* clip = static_cast<AudioClip*>(construct());
    if (clip == nullptr)
        return nullptr;
    if (pcmReader)
        clip->AddPCMReaderCallback(pcmReader);
    if (pcmSetPosition)
        clip->AddPCMSetPositionCallback(pcmSetPosition);
    init(clip, name, lengthSamples, channels, frequency, stream);
    return clip;
}
} // namespace QuarnEngine

// The clip's managed record: the two delegate fields and the invoke methods (called from the
// class registration of the audio classes).
void RegisterAudioClipManagedMembers(managed::Image& image, managed::Class* clipClass)
{
    namespace d = audioclipbindings_detail;
    if (managed::FindMethod(clipClass, "InvokePCMReaderCallback_Internal", 1) != nullptr)
        return;
    managed::Class* single = managed::Corlib().single;
    managed::Class* singleArray = single->GetArrayClass(1);
    managed::Class* readerParameters[1] = {singleArray};
    managed::Class* reader =
        managed::DefineDelegateType(&image, "QuarnEngine", "PCMReaderCallback", nullptr, readerParameters, 1);
    reader->declaringClass = clipClass;
    clipClass->nested.push_back(reader);
    managed::Class* positionParameters[1] = {managed::Corlib().int32};
    managed::Class* position =
        managed::DefineDelegateType(&image, "QuarnEngine", "PCMSetPositionCallback", nullptr, positionParameters, 1);
    position->declaringClass = clipClass;
    clipClass->nested.push_back(position);
    d::g_ReaderClass = reader;
    d::g_SetPositionClass = position;
    managed::CreateField(clipClass, "m_PCMReaderCallback", reader,
                         managed::detail::MemberOffset(&QuarnEngine::AudioClip::m_PCMReaderCallback),
                         managed::kFieldPrivate);
    managed::CreateField(clipClass, "m_PCMSetPositionCallback", position,
                         managed::detail::MemberOffset(&QuarnEngine::AudioClip::m_PCMSetPositionCallback),
                         managed::kFieldPrivate);
    managed::Method* read = managed::AddMethod(clipClass, "InvokePCMReaderCallback_Internal",
                                               &QuarnEngine::AudioClip::InvokePCMReaderCallback_Internal,
                                               managed::kMethodPrivate);
    read->parameters[0] = singleArray;
    managed::AddMethod(clipClass, "InvokePCMSetPositionCallback_Internal",
                       &QuarnEngine::AudioClip::InvokePCMSetPositionCallback_Internal, managed::kMethodPrivate);
}

void RegisterAudioClipScriptingCalls()
{
    namespace d = audioclipbindings_detail;
    d::RegisterClipCall("QuarnEngine.AudioClip::get_length()", &d::GetLength);
    d::RegisterClipCall("QuarnEngine.AudioSettings::get_clipDecodeBudget()", &d::ClipDecodeBudget);
    d::RegisterClipCall("QuarnEngine.AudioSettings::set_clipDecodeBudget(System.Int64)", &d::SetClipDecodeBudget);
    d::RegisterClipCall("QuarnEngine.AudioSettings::get_downloadDecodeBudget()", &d::DownloadDecodeBudget);
    d::RegisterClipCall("QuarnEngine.AudioSettings::set_downloadDecodeBudget(System.Int64)", &d::SetDownloadDecodeBudget);
    d::RegisterClipCall("QuarnEngine.AudioClip::get_samples()", &d::GetSamples);
    d::RegisterClipCall("QuarnEngine.AudioClip::get_channels()", &d::GetChannels);
    d::RegisterClipCall("QuarnEngine.AudioClip::get_frequency()", &d::GetFrequency);
    d::RegisterClipCall("QuarnEngine.AudioClip::get_loadType()", &d::GetLoadType);
    d::RegisterClipCall("QuarnEngine.AudioClip::LoadAudioData()", &d::LoadAudioData);
    d::RegisterClipCall("QuarnEngine.AudioClip::UnloadAudioData()", &d::UnloadAudioData);
    d::RegisterClipCall("QuarnEngine.AudioClip::get_preloadAudioData()", &d::GetPreloadAudioData);
    d::RegisterClipCall("QuarnEngine.AudioClip::get_ambisonic()", &d::GetAmbisonic);
    d::RegisterClipCall("QuarnEngine.AudioClip::get_loadState()", &d::GetLoadState);
    d::RegisterClipCall("QuarnEngine.AudioClip::get_loadInBackground()", &d::GetLoadInBackground);
    d::RegisterClipCall("QuarnEngine.AudioClip::GetData(System.Single[],System.Int32)", &d::GetData);
    d::RegisterClipCall("QuarnEngine.AudioClip::SetData(System.Single[],System.Int32)", &d::SetData);
    d::RegisterClipCall("QuarnEngine.AudioClip::Construct_Internal()", &d::ConstructInternal);
    d::RegisterClipCall(
        "QuarnEngine.AudioClip::Init_Internal(System.String,System.Int32,System.Int32,System.Int32,System.Boolean)",
        &d::InitInternal);
}
