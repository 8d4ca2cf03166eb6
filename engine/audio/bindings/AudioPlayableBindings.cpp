// The internal calls of the managed audio playable values (AudioClipPlayable, AudioMixerPlayable,
// AudioPlayableOutput and the graph's audio-output extension): each checks its handle first (a
// failing check raises into the caller and nothing else happens), then runs the operation. A
// handle of another kind of playable answers the neutral value and changes nothing.
#include <string>
#include "engine/animation/director/bindings/ManagedPlayableHandles.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/bindings/AudioPlayableScript.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "engine/audio/bindings/AudioScriptingClassCache.h"
#include "engine/audio/playables/AudioClipPlayable.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace audioplayablebindings_detail
{
typedef managed::Object MObj;

AudioClipPlayable* ClipOf(PlayableHandle& handle)
{
    ValidatePlayableHandle(handle, false);
    return dynamic_cast<AudioClipPlayable*>(HandleTarget<Playable>(handle));
}

AudioMixerPlayable* MixerOf(PlayableHandle& handle)
{
    ValidatePlayableHandle(handle, false);
    return dynamic_cast<AudioMixerPlayable*>(HandleTarget<Playable>(handle));
}

AudioPlayableOutput* OutputOf(PlayableOutputHandle& handle)
{
    ValidatePlayableOutputHandle(handle);
    return dynamic_cast<AudioPlayableOutput*>(HandleTarget<PlayableOutput>(handle));
}

PlayableGraph* GraphOf(PlayableGraphHandle& graph)
{
    ValidatePlayableGraphHandle(graph);
    return HandleTarget<PlayableGraph>(graph);
}

Object* NativeOf(MObj* object)
{
    return object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
}

MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

AudioClip* ClipObjectOf(MObj* clip)
{
    Object* native = NativeOf(clip);
    return native != nullptr && native->Is<AudioClip>() ? static_cast<AudioClip*>(native) : nullptr;
}

// ---- AudioClipPlayable

MObj* GetClip(PlayableHandle& handle)
{
    AudioClipPlayable* p = ClipOf(handle);
    return p != nullptr ? Wrap(p->GetClip()) : nullptr;
}
void SetClip(PlayableHandle& handle, MObj* clip)
{
    if (AudioClipPlayable* p = ClipOf(handle))
        p->SetClip(ClipObjectOf(clip));
}
bool GetLooped(PlayableHandle& handle)
{
    AudioClipPlayable* p = ClipOf(handle);
    return p != nullptr && p->GetLooped();
}
void SetLooped(PlayableHandle& handle, bool looped)
{
    if (AudioClipPlayable* p = ClipOf(handle))
        p->SetLooped(looped);
}
bool GetIsPlaying(PlayableHandle& handle)
{
    AudioClipPlayable* p = ClipOf(handle);
    return p != nullptr && p->IsChannelPlaying();
}
double GetStartDelay(PlayableHandle& handle)
{
    AudioClipPlayable* p = ClipOf(handle);
    return p != nullptr ? p->GetStartDelay() : 0.0;
}
void SetStartDelay(PlayableHandle& handle, double delay)
{
    if (AudioClipPlayable* p = ClipOf(handle))
        p->SetStartDelay(delay);
}
double GetPauseDelay(PlayableHandle& handle)
{
    AudioClipPlayable* p = ClipOf(handle);
    return p != nullptr ? p->GetPauseDelay() : 0.0;
}
void SetPauseDelay(PlayableHandle& handle, double delay)
{
    if (AudioClipPlayable* p = ClipOf(handle))
        p->SetPauseDelay(delay);
}
bool CreateClipPlayable(PlayableGraphHandle& graph, MObj* clip, bool looping, PlayableHandle& out)
{
    PlayableGraph* g = GraphOf(graph);
    AudioClipPlayable* p = CreateAudioClipPlayable(g);
    if (p == nullptr)
        return false;
    out = p->GetHandle();
    p->SetClip(ClipObjectOf(clip));
    p->SetLooped(looping);
    return true;
}
bool ValidateClipType(PlayableHandle& handle)
{
    ValidatePlayableHandle(handle, false);
    Playable* p = HandleTarget<Playable>(handle);
    if (p == nullptr)
        return false;
    const ScriptingClassPtr klass = p->GetScriptingClass();
    return klass != nullptr && klass == GetAudioScriptingClasses()->audioClipPlayable;
}

// ---- AudioMixerPlayable

bool GetAutoNormalize(PlayableHandle& handle)
{
    AudioMixerPlayable* p = MixerOf(handle);
    return p != nullptr && p->GetAutoNormalize();
}
void SetAutoNormalize(PlayableHandle& handle, bool value)
{
    if (AudioMixerPlayable* p = MixerOf(handle))
        p->SetAutoNormalize(value);
}
bool CreateMixerPlayable(PlayableGraphHandle& graph, int32_t inputCount, bool normalize, PlayableHandle& out)
{
    PlayableGraph* g = GraphOf(graph);
    Playable::CheckPortCount(inputCount, "Input"); // a refused count leaves no mixer in the graph
    AudioMixerPlayable* p = CreateAudioMixerPlayable(g);
    if (p == nullptr)
        return false;
    out = p->GetHandle();
    p->SetInputCount(inputCount);
    p->SetAutoNormalize(normalize);
    return true;
}

// ---- outputs

bool CreateAudioOutput(PlayableGraphHandle& graph, managed::String* name, PlayableOutputHandle& out)
{
    PlayableGraph* g = GraphOf(graph);
    const std::string text = name != nullptr ? managed::Utf8Of(managed::ViewOf(name)) : std::string();
    AudioPlayableOutput* output = CreateAudioPlayableOutput(g, text.c_str());
    if (output == nullptr)
        return false;
    out = output->GetHandle();
    return true;
}
MObj* GetTarget(PlayableOutputHandle& handle)
{
    AudioPlayableOutput* o = OutputOf(handle);
    return o != nullptr ? Wrap(o->GetTarget()) : nullptr;
}
void SetTarget(PlayableOutputHandle& handle, MObj* source)
{
    AudioPlayableOutput* o = OutputOf(handle);
    if (o == nullptr)
        return;
    Object* native = NativeOf(source);
    o->SetTarget(native != nullptr && native->Is<AudioSource>() ? static_cast<AudioSource*>(native) : nullptr);
}
} // namespace audioplayablebindings_detail

namespace QuarnEngine
{
void RegisterAudioPlayableScriptingClasses(managed::Image& image)
{
    using namespace managed;
    using QuarnEngine::Playables::PlayableOutputValue;
    using QuarnEngine::Playables::PlayableValue;
    QuarnEngine::Playables::RegisterPlayableScriptingClasses();
    if (image.FindClass("QuarnEngine.Audio", "AudioClipPlayable") != nullptr)
        return;
    ClassBuilder<AudioClipPlayableValue>(image, "QuarnEngine.Audio", "AudioClipPlayable")
        .Field("m_Handle", &AudioClipPlayableValue::m_Handle, kFieldPrivate);
    ClassBuilder<AudioMixerPlayableValue>(image, "QuarnEngine.Audio", "AudioMixerPlayable")
        .Field("m_Handle", &AudioMixerPlayableValue::m_Handle, kFieldPrivate);
    ClassBuilder<AudioPlayableOutputValue>(image, "QuarnEngine.Audio", "AudioPlayableOutput")
        .Field("m_Handle", &AudioPlayableOutputValue::m_Handle, kFieldPrivate);
}
} // namespace QuarnEngine

void RegisterAudioPlayableScriptingCalls()
{
    namespace d = audioplayablebindings_detail;
    using managed::RegisterTypedInternalCall;
    static bool assemblyHooked = false;
    if (!assemblyHooked)
    {
        assemblyHooked = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll", &QuarnEngine::RegisterAudioPlayableScriptingClasses);
    }
#define QUARN_CLIP_PLAYABLE_CALL(NAME, FUNCTION)                                                                       \
    RegisterTypedInternalCall("QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_" NAME, &d::FUNCTION)
    QUARN_CLIP_PLAYABLE_CALL("GetClipInternal", GetClip);
    QUARN_CLIP_PLAYABLE_CALL("SetClipInternal", SetClip);
    QUARN_CLIP_PLAYABLE_CALL("GetLoopedInternal", GetLooped);
    QUARN_CLIP_PLAYABLE_CALL("SetLoopedInternal", SetLooped);
    QUARN_CLIP_PLAYABLE_CALL("GetIsPlayingInternal", GetIsPlaying);
    QUARN_CLIP_PLAYABLE_CALL("GetStartDelayInternal", GetStartDelay);
    QUARN_CLIP_PLAYABLE_CALL("SetStartDelayInternal", SetStartDelay);
    QUARN_CLIP_PLAYABLE_CALL("GetPauseDelayInternal", GetPauseDelay);
    QUARN_CLIP_PLAYABLE_CALL("SetPauseDelayInternal", SetPauseDelay);
    QUARN_CLIP_PLAYABLE_CALL("InternalCreateAudioClipPlayable", CreateClipPlayable);
    QUARN_CLIP_PLAYABLE_CALL("ValidateType", ValidateClipType);
#undef QUARN_CLIP_PLAYABLE_CALL
    RegisterTypedInternalCall("QuarnEngine.Audio.AudioMixerPlayable::INTERNAL_CALL_GetAutoNormalizeInternal",
                              &d::GetAutoNormalize);
    RegisterTypedInternalCall("QuarnEngine.Audio.AudioMixerPlayable::INTERNAL_CALL_SetAutoNormalizeInternal",
                              &d::SetAutoNormalize);
    RegisterTypedInternalCall("QuarnEngine.Audio.AudioMixerPlayable::INTERNAL_CALL_CreateAudioMixerPlayableInternal",
                              &d::CreateMixerPlayable);
    RegisterTypedInternalCall(
        "QuarnEngine.Playables.AudioPlayableGraphExtensions::INTERNAL_CALL_InternalCreateAudioOutput",
        &d::CreateAudioOutput);
    RegisterTypedInternalCall("QuarnEngine.Audio.AudioPlayableOutput::INTERNAL_CALL_InternalGetTarget", &d::GetTarget);
    RegisterTypedInternalCall("QuarnEngine.Audio.AudioPlayableOutput::INTERNAL_CALL_InternalSetTarget", &d::SetTarget);
}

// ---- what Lua scripts call

namespace AudioPlayableScript
{
namespace d = audioplayablebindings_detail;
using QuarnEngine::AudioClipPlayableValue;
using QuarnEngine::AudioMixerPlayableValue;
using QuarnEngine::AudioPlayableOutputValue;

managed::Class* ClipPlayableClass()
{
    QuarnEngine::RegisterAudioPlayableScriptingClasses(*managed::GetOrCreateImage("QuarnEngine.dll"));
    return managed::ClassOf<AudioClipPlayableValue>();
}

managed::Class* MixerPlayableClass()
{
    QuarnEngine::RegisterAudioPlayableScriptingClasses(*managed::GetOrCreateImage("QuarnEngine.dll"));
    return managed::ClassOf<AudioMixerPlayableValue>();
}

managed::Class* OutputClass()
{
    QuarnEngine::RegisterAudioPlayableScriptingClasses(*managed::GetOrCreateImage("QuarnEngine.dll"));
    return managed::ClassOf<AudioPlayableOutputValue>();
}

AudioClipPlayableValue CreateClipPlayable(const PlayableGraphHandle& graph, managed::Object* clip, bool looping)
{
    PlayableGraphHandle h = graph;
    AudioClipPlayableValue out{PlayableHandle::Null()};
    d::CreateClipPlayable(h, clip, looping, out.m_Handle);
    return out;
}

managed::Object* GetClip(const AudioClipPlayableValue& playable)
{
    PlayableHandle h = playable.m_Handle;
    return d::GetClip(h);
}

void SetClip(const AudioClipPlayableValue& playable, managed::Object* clip)
{
    PlayableHandle h = playable.m_Handle;
    d::SetClip(h, clip);
}

bool GetLooped(const AudioClipPlayableValue& playable)
{
    PlayableHandle h = playable.m_Handle;
    return d::GetLooped(h);
}

void SetLooped(const AudioClipPlayableValue& playable, bool looped)
{
    PlayableHandle h = playable.m_Handle;
    d::SetLooped(h, looped);
}

bool IsPlaying(const AudioClipPlayableValue& playable)
{
    PlayableHandle h = playable.m_Handle;
    return d::GetIsPlaying(h);
}

double GetStartDelay(const AudioClipPlayableValue& playable)
{
    PlayableHandle h = playable.m_Handle;
    return d::GetStartDelay(h);
}

void SetStartDelay(const AudioClipPlayableValue& playable, double delay)
{
    PlayableHandle h = playable.m_Handle;
    d::SetStartDelay(h, delay);
}

double GetPauseDelay(const AudioClipPlayableValue& playable)
{
    PlayableHandle h = playable.m_Handle;
    return d::GetPauseDelay(h);
}

void SetPauseDelay(const AudioClipPlayableValue& playable, double delay)
{
    PlayableHandle h = playable.m_Handle;
    d::SetPauseDelay(h, delay);
}

bool IsClipPlayableValid(const AudioClipPlayableValue& playable)
{
    return IsPlayableHandleValid(playable.m_Handle);
}

AudioMixerPlayableValue CreateMixerPlayable(const PlayableGraphHandle& graph, int32_t inputCount, bool normalizeInputs)
{
    PlayableGraphHandle h = graph;
    AudioMixerPlayableValue out{PlayableHandle::Null()};
    d::CreateMixerPlayable(h, inputCount, normalizeInputs, out.m_Handle);
    return out;
}

bool GetAutoNormalize(const AudioMixerPlayableValue& mixer)
{
    PlayableHandle h = mixer.m_Handle;
    return d::GetAutoNormalize(h);
}

void SetAutoNormalize(const AudioMixerPlayableValue& mixer, bool value)
{
    PlayableHandle h = mixer.m_Handle;
    d::SetAutoNormalize(h, value);
}

bool ConnectInput(const AudioMixerPlayableValue& mixer, int32_t inputIndex, const AudioClipPlayableValue& clip,
                  float weight)
{
    PlayableHandle m = mixer.m_Handle, c = clip.m_Handle;
    AudioMixerPlayable* destination = d::MixerOf(m);
    AudioClipPlayable* source = d::ClipOf(c);
    if (destination == nullptr || source == nullptr)
        return false;
    if (source->GetOutputCount() == 0)
        source->SetOutputCount(1);
    if (!Playable::Connect(source, 0, destination, inputIndex))
        return false;
    const int32_t index = inputIndex >= 0 ? inputIndex : destination->GetInputCount() - 1;
    destination->SetInputWeight(index, weight);
    return true;
}

AudioPlayableOutputValue CreateOutput(const PlayableGraphHandle& graph, managed::String* name, managed::Object* target)
{
    PlayableGraphHandle h = graph;
    AudioPlayableOutputValue out{QuarnEngine::Playables::ManagedHandles::NullOutput()};
    if (d::CreateAudioOutput(h, name, out.m_Handle))
        d::SetTarget(out.m_Handle, target);
    return out;
}

managed::Object* GetTarget(const AudioPlayableOutputValue& output)
{
    PlayableOutputHandle h = output.m_Handle;
    return d::GetTarget(h);
}

void SetTarget(const AudioPlayableOutputValue& output, managed::Object* target)
{
    PlayableOutputHandle h = output.m_Handle;
    d::SetTarget(h, target);
}

void SetSourcePlayable(const AudioPlayableOutputValue& output, const AudioClipPlayableValue& playable)
{
    PlayableOutputHandle o = output.m_Handle;
    PlayableHandle p = playable.m_Handle;
    AudioPlayableOutput* native = d::OutputOf(o);
    AudioClipPlayable* source = d::ClipOf(p);
    if (native != nullptr)
        native->SetSourcePlayable(source);
}

void SetSourceMixer(const AudioPlayableOutputValue& output, const AudioMixerPlayableValue& mixer)
{
    PlayableOutputHandle o = output.m_Handle;
    PlayableHandle p = mixer.m_Handle;
    AudioPlayableOutput* native = d::OutputOf(o);
    AudioMixerPlayable* source = d::MixerOf(p);
    if (native != nullptr)
        native->SetSourcePlayable(source);
}
} // namespace AudioPlayableScript
