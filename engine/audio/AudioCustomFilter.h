#pragma once
// The kit DSP that runs a script's "OnAudioFilterRead" on the audio data, on the kit's mixer
// thread, through the audio manager's script buffer cache. One per behaviour that has the
// method; a source may play it as its sound, or the listener may hold it in its chain.
#include <cstdint>
#include "engine/scripting/ScriptingTypes.h"

namespace FMOD
{
class DSP;
}
class AudioSource;
class AudioListener;
class ManagedBehaviour;

class AudioCustomFilter
{
public:
    explicit AudioCustomFilter(ManagedBehaviour* behaviour);
    virtual ~AudioCustomFilter();
    AudioCustomFilter(const AudioCustomFilter&) = delete;
    AudioCustomFilter& operator=(const AudioCustomFilter&) = delete;

    void CreateDSP();
    FMOD::DSP* GetOrCreateDSP();
    FMOD::DSP* GetDSP() const { return m_DSP; }
    void ReleaseDSP();

    // The filter behind a DSP's user data, or null when the user data is something else.
    static AudioCustomFilter* FromUserData(void* userData);
    // The behaviour's filter DSP: created with the filter when `create` and the script has the
    // read method on an active game object; else only an existing one.
    static FMOD::DSP* GetBehaviourDSP(ManagedBehaviour& behaviour, bool create);
    static void ReleaseBehaviourDSP(ManagedBehaviour& behaviour);
    // Sets the behaviour module's entries for creating, bypassing and destroying filters.
    static void InstallBehaviourHooks();
    // Every filter's DSP bypass state kept before the audio system closes and put back after it
    // restarted.
    static void SaveAllBypassStates();
    static void RestoreAllBypassStates();
    // A listener going away: no filter keeps pointing at it.
    static void ForgetListener(const AudioListener& listener);

    ManagedBehaviour* GetBehaviour() const { return m_Behaviour; }
    bool IsInCallback() const { return m_InCallback != 0; }

    uint32_t m_Tag;
    ScriptingDomainPtr m_Domain;
    FMOD::DSP* m_DSP;
    ManagedBehaviour* m_Behaviour;
    uint8_t m_InCallback;
    uint8_t m_SavedBypassState;
    AudioSource* m_PlayingSource;
    AudioListener* m_Listener;

private:
    AudioCustomFilter* m_AllPrev;
    AudioCustomFilter* m_AllNext;
};
