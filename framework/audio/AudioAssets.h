#pragma once
// The authored form of audio items and groups: script objects in "VelmoraRuntime.dll"
// (namespace "VelmoraRuntime", classes "AudioItem", "AudioGroup" and the serializable
// "AudioSubItem") whose fields are the serialized keys, read from bundles by the engine's
// managed field serialization. Each asset owns the run-time item or group the service plays;
// the fields are copied into it whenever it is asked for, so its counters survive field edits.
// The by-name plays of AudioService load these assets through the shared AssetCache.
#include <cstdint>
#include <memory>
#include "engine/scripting/api/ScriptableObject.h"
#include "framework/audio/AudioItem.h"

namespace managed
{
class Array;
class Class;
} // namespace managed

namespace VelmoraRuntime
{
// One element of an item's "subItems" array (a serializable class: the array holds one object
// per element, which the serializer writes inline).
class AudioSubItemData : public managed::Object
{
    MANAGED_OBJECT(AudioSubItemData)
public:
    managed::Ref<QuarnEngine::Object> audioClip;  // QuarnEngine.AudioClip
    managed::Ref<QuarnEngine::Object> mixerGroup; // QuarnEngine.Audio.AudioMixerGroup
    float weight = 0.0f;
    float volume = 1.0f;
    float randomVolume = 0.0f;
    float pitch = 1.0f;
    float randomPitch = 0.0f;
    float delay = 0.0f;
    float randomDelay = 0.0f;
    float startAt = 0.0f;
    float randomStartAt = 0.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
};

class AudioGroupAsset : public QuarnEngine::ScriptableObject
{
    MANAGED_OBJECT(AudioGroupAsset)
public:
    AudioEliminationMode eliminationMode = AudioEliminationMode::SkipCurrentAudio;
    float interval = 0.0f;
    int32_t maxCount = 0;

    // The run-time group with the current field values (made on first use).
    const std::shared_ptr<AudioGroup>& Runtime();

private:
    std::shared_ptr<AudioGroup> m_Group;
};

class AudioItemAsset : public QuarnEngine::ScriptableObject
{
    MANAGED_OBJECT(AudioItemAsset)
public:
    AudioPickMode pickMode = AudioPickMode::SequencePick;
    managed::Ref<managed::Array> subItems; // AudioSubItem[]
    managed::Ref<QuarnEngine::Object> mixerGroup;
    float volume = 1.0f;
    float delay = 0.0f;
    float spatialBlend = 0.0f;
    float interval = 0.0f;
    int32_t maxCount = 0;
    managed::Ref<AudioGroupAsset> group;

    // The asset was loaded (enabled): the run-time counters start over.
    void OnEnable();
    // The run-time item with the current field values, its name the asset's object name.
    AudioItem* Runtime();

private:
    std::unique_ptr<AudioItem> m_Item;
};

// Registers the enumerations and the three classes (once); answers the item class.
managed::Class* RegisterAudioAssetClasses();
// The run-time item of an AudioItem asset; null for null or any other object.
AudioItem* AudioItemOf(QuarnEngine::Object* asset);
// Fills AudioService's item loader with the load through AssetCache.Load (the reference is
// given back once the item has been played).
void InstallAudioAssetLoader();
} // namespace VelmoraRuntime
