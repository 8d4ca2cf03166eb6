#include <cmath>
#include <cstring>
#include <limits>
#include "engine/object/serialize/AnimationCurveTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"

namespace audiosourcetransfertests
{
using namespace audiosourcetestsupport;

dynamic_array<uint8_t> WriteBinary(AudioSource& source)
{
    dynamic_array<uint8_t> data(kMemTempAlloc);
    MemoryCacheWriter writer(data);
    BinaryWriteTransfer write;
    write.GetCachedWriter().InitWrite(writer);
    source.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return data;
}

void ReadBinary(AudioSource& source, const dynamic_array<uint8_t>& data)
{
    MemoryCacheReader cacher(const_cast<dynamic_array<uint8_t>&>(data));
    BinaryReadTransfer read;
    read.GetCachedReader().InitRead(cacher, 0, data.size());
    source.Transfer(read);
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
}

template <typename T>
T At(const dynamic_array<uint8_t>& data, size_t offset)
{
    T value;
    std::memcpy(&value, data.data() + offset, sizeof(T));
    return value;
}

// Reads a stored record of an older layout (described by its own type tree) into the source.
template <typename Stored>
void ReadStored(Stored& stored, AudioSource& source)
{
    TypeTree tree(kMemTempAlloc);
    {
        TypeTreeBuildTransfer build(0, tree, &stored, int32_t(sizeof(stored)));
        build.BeginTransfer("Base", "AudioSource", &stored, 0);
        stored.Transfer(build);
        build.EndTransfer();
    }
    dynamic_array<uint8_t> data(kMemTempAlloc);
    {
        MemoryCacheWriter writer(data);
        BinaryWriteTransfer write;
        write.GetCachedWriter().InitWrite(writer);
        stored.Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(data);
    TypeTreeReadTransfer read;
    read.InitRead(tree.Root(), 0, data.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, data.size());
    read.BeginTransfer("Base", "AudioSource", nullptr, 0);
    source.Transfer(read);
    read.EndTransfer();
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
}

struct SourceVersion2
{
    float maxDistance = 50.0f;
    AnimationCurve rolloff;
    static const char* GetTypeString() { return "AudioSource"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(maxDistance, "MaxDistance");
        transfer.Transfer(rolloff, "rolloffCustomCurve");
    }
};

struct SourceVersion1
{
    float volume = 1.0f, minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 1.0f;
    bool loop = true;
    static const char* GetTypeString() { return "AudioSource"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(volume, "m_Volume");
        transfer.Transfer(minVolume, "m_MinVolume");
        transfer.Transfer(maxVolume, "m_MaxVolume");
        transfer.Transfer(rolloffFactor, "m_RolloffFactor");
        transfer.Transfer(loop, "Loop");
    }
};

TEST_F(AudioSourceTest, BinaryFormRoundTripsWithItsAlignmentPoints)
{
    AudioClip* clip = MakeClip(100);
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), clip);
    source->m_Volume = 0.25f;
    source->m_Pitch = -2.0f;
    source->m_Loop = true;
    source->m_SpatializePostEffects = true;
    source->m_Priority = 7;
    source->m_MaxDistance = 40.0f;
    source->m_RolloffMode = 2;
    source->m_BypassReverbZones = true;
    Keyframe spread[2] = {Keyframe(0.0f, 0.25f), Keyframe(1.0f, 0.75f)};
    source->m_SpreadCustomCurve.Assign(spread, spread + 2);
    dynamic_array<uint8_t> data = WriteBinary(*source);
    // Two references of 12 bytes, then play-on-awake padded to 28.
    EXPECT_EQ(At<uint8_t>(data, 24), 0u);
    EXPECT_EQ(At<uint8_t>(data, 25) | At<uint8_t>(data, 26) | At<uint8_t>(data, 27), 0u);
    EXPECT_EQ(At<float>(data, 28), 0.25f);
    EXPECT_EQ(At<uint8_t>(data, 36), 1u); // Loop
    EXPECT_EQ(At<uint8_t>(data, 39), 1u); // SpatializePostEffects
    EXPECT_EQ(At<int32_t>(data, 40), 7);  // Priority on a 4-byte boundary
    EXPECT_EQ(At<int32_t>(data, 60), 2);  // rolloffMode
    EXPECT_EQ(At<uint8_t>(data, 66), 1u); // BypassReverbZones
    EXPECT_EQ(At<int32_t>(data, 68), 2);  // the rolloff curve's key count after the padding
    // Curves: count, keys of 16 bytes, then three ints (2, 2, 4 by default).
    EXPECT_EQ(At<int32_t>(data, 68 + 4 + 32), 2);
    EXPECT_EQ(At<int32_t>(data, 68 + 4 + 32 + 8), 4);
    EXPECT_EQ(data.size(), size_t(68 + (4 + 32 + 12) + (4 + 16 + 12) + (4 + 32 + 12) + (4 + 16 + 12)));

    AudioSource* copy = AddSource(MakeGO("copy", Vector3f(0, 0, 0)), nullptr);
    ReadBinary(*copy, data);
    EXPECT_EQ(copy->m_AudioClip.GetInstanceID(), clip->GetInstanceID());
    EXPECT_EQ(copy->m_Volume, 0.25f);
    EXPECT_EQ(copy->m_Pitch, -2.0f);
    EXPECT_TRUE(copy->m_Loop);
    EXPECT_TRUE(copy->m_SpatializePostEffects);
    EXPECT_EQ(copy->m_Priority, 7);
    EXPECT_EQ(copy->m_MaxDistance, 40.0f);
    EXPECT_TRUE(copy->m_BypassReverbZones);
    ASSERT_EQ(copy->m_SpreadCustomCurve.GetKeyCount(), 2);
    EXPECT_EQ(copy->m_SpreadCustomCurve.GetKey(1).value, 0.75f);
    EXPECT_FALSE(copy->NeedsLegacyUpgrade());
    EXPECT_EQ(WriteBinary(*copy).size(), data.size());
}

TEST_F(AudioSourceTest, TruncatedBinaryDataIsRefusedWithoutReadingPastTheEnd)
{
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), nullptr);
    dynamic_array<uint8_t> data = WriteBinary(*source);
    // A key count far larger than the data that remains.
    int32_t huge = 0x10000000;
    std::memcpy(data.data() + 68, &huge, 4);
    AudioSource* copy = AddSource(MakeGO("copy", Vector3f(0, 0, 0)), nullptr);
    MemoryCacheReader cacher(data);
    BinaryReadTransfer read;
    read.GetCachedReader().InitRead(cacher, 0, data.size());
    copy->Transfer(read);
    read.GetCachedReader().End();
    EXPECT_LT(copy->m_RolloffCustomCurve.GetKeyCount(), 0x10000000);
}

TEST_F(AudioSourceTest, Version2CurvesAreRescaledToNormalisedDistance)
{
    SourceVersion2 stored;
    Keyframe key(25.0f, 0.5f);
    key.inSlope = 2.0f;
    key.outSlope = -1.0f;
    stored.rolloff.Assign(&key, &key + 1);
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), nullptr);
    ReadStored(stored, *source);
    EXPECT_TRUE(source->NeedsLegacyUpgrade());
    EXPECT_EQ(source->m_MaxDistance, 50.0f);
    ASSERT_EQ(source->m_RolloffCustomCurve.GetKeyCount(), 1);
    EXPECT_FLOAT_EQ(source->m_RolloffCustomCurve.GetKey(0).time, 0.5f);
    EXPECT_FLOAT_EQ(source->m_RolloffCustomCurve.GetKey(0).inSlope, 100.0f);
    EXPECT_FLOAT_EQ(source->m_RolloffCustomCurve.GetKey(0).outSlope, -50.0f);
}

TEST_F(AudioSourceTest, Version1RolloffIsRebuiltAsACustomCurve)
{
    SourceVersion1 stored;
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), nullptr);
    ReadStored(stored, *source);
    EXPECT_EQ(source->m_RolloffMode, 2);
    EXPECT_TRUE(source->m_Loop);
    const AnimationCurve& curve = source->m_RolloffCustomCurve;
    ASSERT_EQ(curve.GetKeyCount(), 15);
    EXPECT_EQ(curve.GetKey(0).time, 0.0f);
    EXPECT_EQ(curve.GetKey(0).value, 1.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(1).time, 0.1f);
    EXPECT_FLOAT_EQ(curve.GetKey(2).time, 0.2f);
    EXPECT_NEAR(curve.GetKey(13).time, 409.6f, 0.01f);
    EXPECT_EQ(curve.GetKey(14).time, 500.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(14).value, 1.0f / 500.0f);
}

TEST_F(AudioSourceTest, CheckConsistencyClampsOutOfRangeRecords)
{
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    source->m_Volume = 7.0f;
    source->m_Pitch = -9.0f;
    source->m_Priority = 1000;
    source->m_DopplerLevel = nan;
    source->m_MinDistance = -3.0f;
    source->m_MaxDistance = -1.0f;
    source->m_RolloffCustomCurve.m_Curve.clear();
    Keyframe mix(0.0f, 2.0f);
    source->m_ReverbZoneMixCustomCurve.Assign(&mix, &mix + 1);
    // Unsorted keys with a NaN between them.
    source->m_SpreadCustomCurve.m_Curve.clear();
    source->m_SpreadCustomCurve.m_Curve.push_back(Keyframe(1.0f, 0.5f));
    source->m_SpreadCustomCurve.m_Curve.push_back(Keyframe(nan, 0.1f));
    source->m_SpreadCustomCurve.m_Curve.push_back(Keyframe(0.0f, 0.2f));
    source->CheckConsistency();
    EXPECT_EQ(source->m_Volume, 1.0f);
    EXPECT_EQ(source->m_Pitch, -3.0f);
    EXPECT_EQ(source->m_Priority, 256);
    EXPECT_EQ(source->m_DopplerLevel, 1.0f);
    EXPECT_EQ(source->m_MinDistance, 0.0f);
    EXPECT_FLOAT_EQ(source->m_MaxDistance, 0.000001f);
    ASSERT_EQ(source->m_RolloffCustomCurve.GetKeyCount(), 2);
    EXPECT_EQ(source->m_RolloffCustomCurve.GetKey(0).value, 1.0f);
    EXPECT_EQ(source->m_RolloffCustomCurve.GetKey(1).value, 0.0f);
    EXPECT_FLOAT_EQ(source->m_ReverbZoneMixCustomCurve.GetKey(0).value, 1.1f);
    ASSERT_EQ(source->m_SpreadCustomCurve.GetKeyCount(), 2);
    EXPECT_EQ(source->m_SpreadCustomCurve.GetKey(0).time, 0.0f);
    EXPECT_EQ(source->m_SpreadCustomCurve.GetKey(1).time, 1.0f);
}

TEST_F(AudioSourceTest, ResetRefillsTheCurvesAsA2DSource)
{
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), nullptr);
    source->m_Volume = 0.1f;
    source->Reset();
    EXPECT_EQ(source->m_Volume, 1.0f);
    EXPECT_EQ(source->m_Priority, 128);
    EXPECT_EQ(source->m_MaxDistance, 500.0f);
    EXPECT_TRUE(source->m_PlayOnAwake);
    ASSERT_EQ(source->m_PanLevelCustomCurve.GetKeyCount(), 1);
    EXPECT_EQ(source->m_PanLevelCustomCurve.GetKey(0).value, 0.0f);
    EXPECT_EQ(source->m_ReverbZoneMixCustomCurve.GetKey(0).value, 1.0f);
    EXPECT_EQ(source->m_RolloffCustomCurve.GetKeyCount(), 2);
    EXPECT_EQ(source->m_RolloffCustomCurve.m_PreInfinity, 2);
    EXPECT_EQ(source->m_RolloffCustomCurve.m_RotationOrder, 4);
}

TEST_F(AudioSourceTest, OldSourcesOfNon3DClipsUpgradeTo2D)
{
    AudioClip* clip = MakeClip(100);
    clip->m_Legacy3D = false;
    SourceVersion2 stored;
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), clip);
    ReadStored(stored, *source);
    source->CheckConsistency();
    EXPECT_EQ(source->m_PanLevelCustomCurve.GetKey(0).value, 0.0f);
    EXPECT_EQ(source->m_ReverbZoneMixCustomCurve.GetKey(0).value, 0.0f);
}
} // namespace audiosourcetransfertests
