#include "tools/sample/SampleAudio.h"

#include "engine/audio/AudioManager.h"

namespace samplecontent
{
void FillSampleAudioSettings(Object& object)
{
    if (object.GetTypeRecord() != AudioManager::GetTypeStatic())
        return;
    AudioManager& audio = static_cast<AudioManager&>(object);
    audio.Reset();
    audio.m_Volume = 1.0f;
    audio.m_DefaultSpeakerMode = 2;
    audio.m_SampleRate = 0;
    audio.m_DSPBufferSize = 0;
    audio.m_VirtualVoiceCount = 512;
    audio.m_RealVoiceCount = 32;
    audio.m_DisableAudio = false;
}
} // namespace samplecontent
