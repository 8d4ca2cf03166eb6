// The internal calls of QuarnEngine.Audio.AudioMixer: each turns the managed object into the
// native mixer (raising NullReferenceException when there is none) and runs the mixer's
// operation, with the argument checks of TransitionToSnapshots ahead of any change.
#include <cstring>
#include <string>
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "engine/audio/mixer/AudioMixer.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace audiomixerbindings_detail
{
typedef managed::Object MObj;

::AudioMixer& Self(MObj* self)
{
    Object* native = self != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(self)) : nullptr;
    if (native == nullptr || !native->Is<::AudioMixer>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::AudioMixer*>(native);
}

int32_t InstanceIDOf(MObj* object)
{
    return object != nullptr ? ScriptingObjectGetInstanceID(object) : 0;
}

std::string Text(managed::String* text)
{
    return text != nullptr ? std::string(ScriptingStringToCoreString(text).c_str()) : std::string();
}

MObj* Get_outputAudioMixerGroup(MObj* self)
{
    return static_cast<MObj*>(InstanceIDToScriptingObject(Self(self).GetOutputAudioMixerGroup()));
}

void Set_outputAudioMixerGroup(MObj* self, MObj* group)
{
    Self(self).SetOutputAudioMixerGroup(InstanceIDOf(group));
}

managed::Array* FindMatchingGroups(MObj* self, managed::String* subPath)
{
    ::AudioMixer& mixer = Self(self);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    mixer.FindMatchingGroups(Text(subPath).c_str(), ids);
    ScriptingArrayPtr array = ScriptingArrayNew(QuarnEngine::Audio::AudioMixerGroup::StaticClass(),
                                                int(sizeof(void*)), ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        ScriptingArraySetRef(array, int32_t(i), InstanceIDToScriptingObject(ids[i]));
    return static_cast<managed::Array*>(array);
}

MObj* FindSnapshot(MObj* self, managed::String* name)
{
    return static_cast<MObj*>(InstanceIDToScriptingObject(Self(self).FindSnapshot(Text(name).c_str())));
}

void TransitionToSnapshots(MObj* self, managed::Array* snapshots, managed::Array* weights, float timeToReach)
{
    ::AudioMixer& mixer = Self(self);
    const uint64_t count = snapshots != nullptr ? ScriptingArrayLength(snapshots) : 0;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    for (uint64_t i = 0; i < count; ++i)
        ids.push_back(InstanceIDOf(static_cast<MObj*>(ScriptingArrayGetRef(snapshots, int32_t(i)))));
    for (int32_t id : ids)
    {
        ::AudioMixerSnapshot* snapshot = PPtr<::AudioMixerSnapshot>(id);
        if (snapshot == nullptr)
            RaiseArgumentException("null Snapshot passed to AudioMixer.TransitionToSnapshots of AudioMixer '%s'",
                                   mixer.GetName());
        if (snapshot->m_AudioMixer.GetInstanceID() != mixer.GetInstanceID())
            RaiseArgumentException(
                "Snapshot '%s' passed to AudioMixer.TransitionToSnapshots is not a snapshot from AudioMixer '%s'",
                snapshot->GetName(), mixer.GetName());
    }
    const uint64_t weightCount = weights != nullptr ? ScriptingArrayLength(weights) : 0;
    if (weightCount != count)
        RaiseArgumentException("Number of items in name and weight lists don't match!");
    const float* values =
        count != 0 ? static_cast<const float*>(ScriptingArrayElementAddress(weights, 0, sizeof(float))) : nullptr;
    mixer.TransitionToSnapshots(ids.data(), values, uint32_t(count), timeToReach);
}

int32_t Get_updateMode(MObj* self)
{
    return Self(self).m_UpdateMode;
}

void Set_updateMode(MObj* self, int32_t mode)
{
    Self(self).m_UpdateMode = mode;
}

bool SetFloat(MObj* self, managed::String* name, float value)
{
    return Self(self).SetFloat(Text(name).c_str(), value);
}

bool ClearFloat(MObj* self, managed::String* name)
{
    return Self(self).ClearFloat(Text(name).c_str());
}

bool GetFloat(MObj* self, managed::String* name, float* value)
{
    return Self(self).GetFloat(Text(name).c_str(), value);
}
} // namespace audiomixerbindings_detail

void TransitionMixerSnapshot(QuarnEngine::Audio::AudioMixerSnapshot* snapshot, float timeToReach)
{
    namespace d = audiomixerbindings_detail;
    Object* native = snapshot != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(snapshot)) : nullptr;
    if (native == nullptr || !native->Is<::AudioMixerSnapshot>())
        ScriptingRaiseNullReferenceForMissingObject();
    ::AudioMixer* mixer = static_cast<::AudioMixerSnapshot*>(native)->m_AudioMixer;
    if (mixer == nullptr)
        return;
    ScriptingArrayPtr snapshots =
        ScriptingArrayNew(QuarnEngine::Audio::AudioMixerSnapshot::StaticClass(), int(sizeof(void*)), 1);
    ScriptingArraySetRef(snapshots, 0, snapshot);
    ScriptingArrayPtr weights = ScriptingArrayNew(managed::GetCorlib()->FindClass("System", "Single"), int(sizeof(float)), 1);
    *static_cast<float*>(ScriptingArrayElementAddress(weights, 0, sizeof(float))) = 1.0f;
    d::TransitionToSnapshots(static_cast<d::MObj*>(GetScriptingWrapperForObject(mixer)),
                             static_cast<managed::Array*>(snapshots), static_cast<managed::Array*>(weights),
                             timeToReach);
}

QuarnEngine::Audio::AudioMixer* GetMixerOfGroup(QuarnEngine::Audio::AudioMixerGroup* group)
{
    Object* native = group != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(group)) : nullptr;
    if (native == nullptr || !native->Is<::AudioMixerGroup>())
        ScriptingRaiseNullReferenceForMissingObject();
    ::AudioMixer* mixer = static_cast<::AudioMixerGroup*>(native)->m_AudioMixer;
    return static_cast<QuarnEngine::Audio::AudioMixer*>(GetScriptingWrapperForObject(mixer));
}

bool GetMixerFloat(QuarnEngine::Audio::AudioMixer* mixer, managed::String* name, float& value)
{
    return audiomixerbindings_detail::GetFloat(mixer, name, &value);
}

void RegisterAudioMixerScriptingCalls()
{
    namespace d = audiomixerbindings_detail;
    const char* const k = "QuarnEngine.Audio.AudioMixer::";
    auto name = [k](const char* member) { return std::string(k) + member; };
    RegisterTypedInternalCall(name("get_outputAudioMixerGroup").c_str(), &d::Get_outputAudioMixerGroup);
    RegisterTypedInternalCall(name("set_outputAudioMixerGroup").c_str(), &d::Set_outputAudioMixerGroup);
    RegisterTypedInternalCall(name("FindMatchingGroups").c_str(), &d::FindMatchingGroups);
    RegisterTypedInternalCall(name("FindSnapshot").c_str(), &d::FindSnapshot);
    RegisterTypedInternalCall(name("TransitionToSnapshots").c_str(), &d::TransitionToSnapshots);
    RegisterTypedInternalCall(name("get_updateMode").c_str(), &d::Get_updateMode);
    RegisterTypedInternalCall(name("set_updateMode").c_str(), &d::Set_updateMode);
    RegisterTypedInternalCall(name("SetFloat").c_str(), &d::SetFloat);
    RegisterTypedInternalCall(name("ClearFloat").c_str(), &d::ClearFloat);
    RegisterTypedInternalCall(name("GetFloat").c_str(), &d::GetFloat);
}
