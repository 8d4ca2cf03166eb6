#pragma once
// Game objects with audio sources and listeners over an audio manager on the kit's
// non-real-time output, and clips of known samples in a temporary resource file.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/audio/AudioTestSupport.h"

class ArchiveStorageReader;

namespace audiosourcetestsupport
{
// A mono PCM16 WAV: every frame `level`, `frames` long at `rate`.
std::vector<uint8_t> ConstantWav(int16_t level, int frames, int rate);

class AudioSourceTest : public ::testing::Test, public audiotestsupport::AudioManagerFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A clip of a constant level read from the test's resource file.
    AudioClip* MakeClip(int16_t level = 16384, int frames = 48000, int rate = 48000);
    // A clip of the given file bytes, loaded as a scene loads it (`loadType` one of the clip's).
    AudioClip* MakeClipOf(const std::vector<uint8_t>& bytes, int rate, float length, int channels = 1,
                          int loadType = AudioClip::kDecompressOnLoad);
    // The same clip as a bundle holds it: its bytes in the "<node>.sounddata" node of an archive
    // written as the sample's bundles are (one block of `compression`, the file's value, after
    // the serialized file's bytes),
    // mounted as a loaded bundle's storage, the clip's resource the path a relative one in the
    // bundle's serialized file resolves to ("archive:/<node>/<node>.sounddata"). Null with
    // `failure` when the archive cannot be written or mounted.
    AudioClip* MakeBundledClipOf(const std::vector<uint8_t>& bytes, int rate, float length, int channels, int loadType,
                                 int compression, std::string* failure);
    // A clip of `size` bytes at the start of `source`, loaded as a scene loads it.
    AudioClip* ClipOfResource(const std::string& source, size_t size, int rate, float length, int channels,
                              int loadType);
    // An active game object at `position` with a Transform and the given components.
    GameObject* MakeGO(const char* name, const Vector3f& position);
    AudioSource* AddSource(GameObject* go, AudioClip* clip, bool playOnAwake = false);
    AudioListener* AddListener(GameObject* go);
    // Runs the manager's frame (scheduled starts, source and listener updates, the kit update).
    void Frame();
    // Interleaved stereo frames from the output.
    std::vector<float> Mix(unsigned int frames) { return Render(frames); }
    int Rate() const;

    std::string m_Folder;
    std::vector<int32_t> m_Objects;
    std::vector<ArchiveStorageReader*> m_Bundles;
    std::vector<std::string> m_BundleFiles;
};

// Root-mean-square of one channel of interleaved stereo, from frame `from`.
float ChannelRMS(const std::vector<float>& stereo, int channel, size_t from = 0);
// The first frame whose sample magnitude exceeds `threshold` in either channel, or -1.
long FirstAudibleFrame(const std::vector<float>& stereo, float threshold = 1e-4f);
} // namespace audiosourcetestsupport
