#pragma once
// The sample project's audio settings.
class Object;
namespace samplecontent
{
// Fills the audio manager of the managers file: the defaults a shipped project keeps (stereo,
// the driver's rate and block length, 512 virtual and 32 real voices, audio on).
void FillSampleAudioSettings(Object& manager);
} // namespace samplecontent
