#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"

namespace settingsobjecttests
{
using namespace graphicsobjecttestsupport;

// What the quality settings pushed out, and a preference store.
struct Recorded
{
    std::map<std::string, int32_t> prefs;
    int prefWrites = 0;
    int32_t aniso = -1, textureLimit = -1, maxLOD = -1;
    float lodBias = -1.0f;
    int vrMarks = 0;
};
Recorded* g_Recorded = nullptr;

template <typename T>
T* MakeManager(const Type* type)
{
    T* m = static_cast<T*>(Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault));
    m->Reset();
    return m;
}

class QualitySettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Recorded = &m_Recorded;
        QualitySettingsHooks& h = GetQualitySettingsHooks();
        h.getIntPreference = [](const char* key, int32_t def) {
            auto it = g_Recorded->prefs.find(key);
            return it == g_Recorded->prefs.end() ? def : it->second;
        };
        h.setIntPreference = [](const char* key, int32_t value) {
            g_Recorded->prefs[key] = value;
            ++g_Recorded->prefWrites;
        };
        h.setAnisotropicFiltering = [](int32_t v) { g_Recorded->aniso = v; };
        h.setMasterTextureLimit = [](int32_t v) { g_Recorded->textureLimit = v; };
        h.setLODBias = [](float v) {
            g_Recorded->lodBias = v;
            return true;
        };
        h.setMaximumLODLevel = [](int32_t v) {
            g_Recorded->maxLOD = v;
            return true;
        };
        h.markVREyeTexturesForRecreation = [] { ++g_Recorded->vrMarks; };
        m_Screen = &UseScreen(800, 600);
        q = MakeManager<QualitySettings>(&TypeStorage::QualitySettings);
    }
    void TearDown() override
    {
        DeleteObject(q);
        GetQualitySettingsHooks() = QualitySettingsHooks();
        g_Recorded = nullptr;
    }
    Recorded m_Recorded;
    SizedScreenManager* m_Screen = nullptr;
    QualitySettings* q = nullptr;
};

TEST_F(QualitySettingsTest, ResetMakesTheSixBuiltInLevels)
{
    ASSERT_EQ(q->GetLevelCount(), 6);
    EXPECT_EQ(q->GetCurrentIndex(), 5);
    dynamic_array<core::string> names(kMemTempAlloc);
    q->GetNames(names);
    const char* expected[] = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(names[i].c_str(), expected[i]);
    const QualitySetting& low = q->GetLevels()[0];
    EXPECT_EQ(low.textureQuality, 1);
    EXPECT_EQ(low.particleRaycastBudget, 4);
    EXPECT_EQ(low.shadowCascade2Split, 0.33333334f);
    EXPECT_EQ(low.shadowCascade4Split.x, 0.06666667f);
    EXPECT_EQ(low.shadowCascade4Split.z, 0.46666667f);
    const QualitySetting& high = q->GetLevels()[3];
    EXPECT_EQ(high.pixelLightCount, 2);
    EXPECT_EQ(high.shadowCascades, 2);
    EXPECT_EQ(high.shadowDistance, 40.0f);
    EXPECT_TRUE(high.softVegetation);
    EXPECT_FALSE(high.softParticles);
    EXPECT_EQ(high.lodBias, 1.0f);
    const QualitySetting& ultra = q->GetLevels()[5];
    EXPECT_EQ(ultra.shadowCascades, 4);
    EXPECT_EQ(ultra.shadowDistance, 150.0f);
    EXPECT_EQ(ultra.antiAliasing, 2);
    EXPECT_EQ(ultra.particleRaycastBudget, 4096);
    EXPECT_EQ(ultra.resolutionScalingFixedDPIFactor, 1.0f);
    // A default level is "Very Low".
    QualitySetting fresh;
    EXPECT_STREQ(fresh.name.c_str(), "Very Low");
    EXPECT_EQ(fresh.lodBias, 0.3f);
}

TEST_F(QualitySettingsTest, CheckConsistencyClampsLevelsAndIndex)
{
    QualitySetting& l = q->GetLevelsForWrite()[0];
    struct Case
    {
        int32_t in, cascades, aa, blend;
    } cases[] = {{3, 2, 2, 2}, {0, 1, 0, 1}, {9, 4, 8, 4}, {1, 1, 0, 1}, {5, 4, 4, 4}, {16, 4, 8, 4}};
    for (const Case& c : cases)
    {
        l.shadowCascades = c.in;
        l.antiAliasing = c.in;
        l.blendWeights = c.in;
        q->CheckConsistency();
        EXPECT_EQ(l.shadowCascades, c.cascades) << c.in;
        EXPECT_EQ(l.antiAliasing, c.aa) << c.in;
        EXPECT_EQ(l.blendWeights, c.blend) << c.in;
    }
    for (float bias : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        l.lodBias = bias;
        q->CheckConsistency();
        EXPECT_EQ(l.lodBias, 0.01f);
    }
    l.maximumLODLevel = 9;
    l.pixelLightCount = -2;
    l.shadowDistance = -5.0f;
    l.vSyncCount = 7;
    l.textureQuality = 11;
    q->CheckConsistency();
    EXPECT_EQ(l.maximumLODLevel, 7);
    EXPECT_EQ(l.pixelLightCount, 0);
    EXPECT_EQ(l.shadowDistance, 0.0f);
    EXPECT_EQ(l.vSyncCount, 2);
    EXPECT_EQ(l.textureQuality, 10);

    q->SetCurrentIndexRaw(9);
    q->CheckConsistency();
    EXPECT_EQ(q->GetCurrentIndex(), 5);
    q->SetCurrentIndexRaw(-1);
    q->CheckConsistency();
    EXPECT_EQ(q->GetCurrentIndex(), 0);

    q->GetLevelsForWrite().clear();
    q->SetCurrentIndexRaw(4);
    q->CheckConsistency();
    ASSERT_EQ(q->GetLevelCount(), 1);
    EXPECT_STREQ(q->GetLevels()[0].name.c_str(), "High");
    EXPECT_EQ(q->GetLevels()[0].shadowDistance, 40.0f);
    EXPECT_EQ(q->GetCurrentIndex(), 0);
}

TEST_F(QualitySettingsTest, PostLoadTakesTheClampedPreference)
{
    q->SetCurrentIndexRaw(3);
    q->PostLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(q->GetCurrentIndex(), 3);
    EXPECT_EQ(m_Recorded.aniso, 1);
    EXPECT_EQ(m_Recorded.lodBias, 1.0f);
    m_Recorded.prefs["QuarnGraphicsQuality"] = 9;
    q->PostLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(q->GetCurrentIndex(), 5);
    m_Recorded.prefs["QuarnGraphicsQuality"] = -3;
    q->PostLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(q->GetCurrentIndex(), 0);
    EXPECT_EQ(m_Recorded.textureLimit, 1);
    EXPECT_EQ(m_Recorded.prefWrites, 0);
}

TEST_F(QualitySettingsTest, SwitchingLevelsWritesThePreferenceAndAppliesExpensiveChangesOnlyWhenAsked)
{
    q->SetCurrentIndex(5, true);
    EXPECT_EQ(m_Recorded.prefs["QuarnGraphicsQuality"], 5);
    EXPECT_EQ(m_Recorded.prefWrites, 1);
    // At the last level "increase" stays, still writes and re-applies.
    m_Recorded.lodBias = -1.0f;
    q->SetCurrentIndex(q->GetCurrentIndex() + 1, true);
    EXPECT_EQ(q->GetCurrentIndex(), 5);
    EXPECT_EQ(m_Recorded.prefWrites, 2);
    EXPECT_EQ(m_Recorded.lodBias, 2.0f);
    EXPECT_EQ(m_Screen->reapplied, 0);

    // Anti-aliasing differs between "Ultra" and "Medium".
    q->SetCurrentIndex(2, false);
    EXPECT_EQ(m_Screen->reapplied, 0);
    q->SetCurrentIndex(5, true);
    EXPECT_EQ(m_Screen->reapplied, 1);
    EXPECT_EQ(m_Recorded.vrMarks, 1);
    // "Very High" has the same anti-aliasing and vertical sync.
    q->SetCurrentIndex(4, true);
    EXPECT_EQ(m_Screen->reapplied, 1);
    q->SetCurrentIndex(-7, false);
    EXPECT_EQ(q->GetCurrentIndex(), 0);
}

TEST_F(QualitySettingsTest, SettersClampAndReapplyAsTheirRulesSay)
{
    q->SetShadowCascades(3);
    EXPECT_EQ(q->GetCurrent().shadowCascades, 2);
    q->SetShadowCascades(0);
    EXPECT_EQ(q->GetCurrent().shadowCascades, 1);
    q->SetShadowCascades(9);
    EXPECT_EQ(q->GetCurrent().shadowCascades, 4);
    q->SetShadows(5);
    EXPECT_EQ(q->GetCurrent().shadows, 2);
    q->SetShadowDistance(-1.0f);
    EXPECT_EQ(q->GetCurrent().shadowDistance, 0.0f);
    EXPECT_EQ(GetQualityShadowDistance(), 0.0f);
    Vector3f split(-1.0f, 0.5f, 2.0f);
    q->SetShadowCascade4Split(split);
    EXPECT_EQ(split, Vector3f(0.0f, 0.5f, 1.0f));
    EXPECT_EQ(q->GetCurrent().shadowCascade4Split, split);
    q->SetAsyncUploadTimeSlice(0);
    EXPECT_EQ(q->GetCurrent().asyncUploadTimeSlice, 1);
    q->SetAsyncUploadBufferSize(1000);
    EXPECT_EQ(q->GetCurrent().asyncUploadBufferSize, 512);

    q->SetAntiAliasing(3);
    EXPECT_EQ(q->GetCurrent().antiAliasing, 2);
    EXPECT_EQ(m_Screen->reapplied, 0);
    q->SetVSyncCount(0);
    EXPECT_EQ(m_Screen->reapplied, 1);
    q->SetVSyncCount(0);
    EXPECT_EQ(m_Screen->reapplied, 1);

    q->SetLODBias(0.0f);
    EXPECT_EQ(q->GetCurrent().lodBias, 0.01f);
    EXPECT_EQ(m_Recorded.lodBias, 0.01f);
    q->SetMasterTextureLimit(2);
    EXPECT_EQ(m_Recorded.textureLimit, 2);

    // Only the current level changes.
    EXPECT_EQ(q->GetLevels()[4].shadowCascades, 2);
}

// The shadow values a script sets and a hand-edited settings file stores, against the rule the
// readers assume: a distance and a near-plane offset of 0 or more (0 for anything else, NaN too);
// set splits within 0..1 (NaN as 0), stored ones as stored. Each row goes through the setters and
// through a stored level.
TEST_F(QualitySettingsTest, ShadowDistancesAndSplitsFromScriptsAndStoredLevelsAreNumbersInTheirRanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto distance = [](float v) { return std::isnan(v) || v < 0.0f ? 0.0f : v; };
    const auto fraction = [](float v) { return std::isnan(v) || v < 0.0f ? 0.0f : std::min(v, 1.0f); };
    const struct
    {
        float distance, offset, split2;
        Vector3f split4;
    } rows[] = {
        {150.0f, 3.0f, 0.33f, Vector3f(0.07f, 0.2f, 0.47f)},
        {0.0f, 0.0f, 0.0f, Vector3f(0.0f, 0.0f, 0.0f)},
        {nan, nan, nan, Vector3f(nan, 0.2f, 0.5f)},
        {-1.0f, -2.0f, -0.5f, Vector3f(0.1f, nan, 2.0f)},
        {-inf, nan, 1.5f, Vector3f(-1.0f, 0.5f, inf)},
        {inf, 1e30f, 1.0f, Vector3f(nan, nan, nan)},
    };
    int failed = 0;
    for (int stored = 0; stored < 2; ++stored)
        for (const auto& row : rows)
        {
            SCOPED_TRACE(testing::Message() << (stored != 0 ? "stored " : "set ") << row.distance << " " << row.offset
                                            << " " << row.split2 << " " << row.split4.x << "," << row.split4.y << ","
                                            << row.split4.z);
            if (stored != 0)
            {
                QualitySetting& level = q->GetLevelsForWrite()[size_t(q->GetCurrentIndex())];
                level.shadowDistance = row.distance;
                level.shadowNearPlaneOffset = row.offset;
                level.shadowCascade2Split = row.split2;
                level.shadowCascade4Split = row.split4;
                q->CheckConsistency();
            }
            else
            {
                q->SetShadowDistance(row.distance);
                q->SetShadowNearPlaneOffset(row.offset);
                q->SetShadowCascade2Split(row.split2);
                Vector3f split = row.split4;
                q->SetShadowCascade4Split(split);
            }
            const QualitySetting& got = q->GetCurrent();
            const auto split = [&](float v) { return stored != 0 ? v : fraction(v); };
            const float want[6] = {distance(row.distance), distance(row.offset), split(row.split2),
                                   split(row.split4.x), split(row.split4.y), split(row.split4.z)};
            const float have[6] = {got.shadowDistance, got.shadowNearPlaneOffset, got.shadowCascade2Split,
                                   got.shadowCascade4Split.x, got.shadowCascade4Split.y, got.shadowCascade4Split.z};
            bool same = true;
            for (int i = 0; i < 6; ++i)
            {
                const bool equal = have[i] == want[i] || (std::isnan(have[i]) && std::isnan(want[i]));
                EXPECT_TRUE(equal) << "value " << i << ": " << have[i] << ", wanted " << want[i];
                same = same && equal;
            }
            failed += same ? 0 : 1;
        }
    EXPECT_EQ(failed, 0) << "rows left with a value outside its range";
}

TEST_F(QualitySettingsTest, StrippedMaximumLODLevelRaisesTheLevelWhilePlaying)
{
    // The player is always playing.
    ASSERT_TRUE(IsPlayMode());
    q->SetStrippedMaximumLODLevel(2);
    q->GetCurrent().maximumLODLevel = 1;
    q->ApplySettings(-1, false);
    EXPECT_EQ(m_Recorded.maxLOD, 2);
    q->GetCurrent().maximumLODLevel = 4;
    q->ApplySettings(-1, false);
    EXPECT_EQ(m_Recorded.maxLOD, 4);
}

TEST_F(QualitySettingsTest, FixedDPIFactorIsClamped)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float in, stored;
    } cases[] = {{0.0f, 0.1f}, {-3.0f, 0.1f}, {0.05f, 0.1f}, {0.1f, 0.1f}, {2.5f, 2.5f},
                 {10.0f, 10.0f}, {25.0f, 10.0f}, {inf, 10.0f}, {-inf, 0.1f}};
    for (const auto& c : cases)
    {
        q->SetResolutionScalingFixedDPIFactor(c.in);
        EXPECT_EQ(q->GetCurrent().resolutionScalingFixedDPIFactor, c.stored) << c.in;
    }
    q->SetResolutionScalingFixedDPIFactor(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(q->GetCurrent().resolutionScalingFixedDPIFactor, 0.1f);

    q->SetCurrentIndex(2, false);
    q->SetResolutionScalingFixedDPIFactor(3.0f);
    q->SetCurrentIndex(0, false);
    EXPECT_EQ(q->GetCurrent().resolutionScalingFixedDPIFactor, 1.0f);
    q->SetCurrentIndex(2, false);
    EXPECT_EQ(q->GetCurrent().resolutionScalingFixedDPIFactor, 3.0f);
    EXPECT_EQ(m_Recorded.prefWrites, 3);
}

// The stored upload ring size and time slice are held to their setters' ranges once read (a stored
// buffer size once sized the ring up to 2 GB), through the binary transfers.
TEST_F(QualitySettingsTest, StoredUploadSettingsAreClampedOnRead)
{
    struct Case
    {
        int32_t bufferSize, timeSlice;
        int32_t readBufferSize, readTimeSlice;
    };
    const Case cases[] = {
        {2047, 2, 512, 2}, // the reproduction: a 2 GB ring
        {std::numeric_limits<int32_t>::max(), 1000, 512, 33},
        {-5, 0, 2, 1},
        {16, 4, 16, 4},
    };
    for (const Case& c : cases)
    {
        q->GetLevelsForWrite()[0].asyncUploadBufferSize = c.bufferSize;
        q->GetLevelsForWrite()[0].asyncUploadTimeSlice = c.timeSlice;
        dynamic_array<uint8_t> buffer;
        WriteObjectToBuffer(*q, buffer);
        QualitySettings* r = MakeManager<QualitySettings>(&TypeStorage::QualitySettings);
        ReadObjectFromBuffer(*r, buffer);
        // As the load queue does after every read.
        r->CheckConsistency();
        EXPECT_EQ(r->GetLevels()[0].asyncUploadBufferSize, c.readBufferSize) << c.bufferSize;
        EXPECT_EQ(r->GetLevels()[0].asyncUploadTimeSlice, c.readTimeSlice) << c.timeSlice;
        DeleteObject(r);
    }
}

TEST_F(QualitySettingsTest, BinaryRoundTripAndTypeTree)
{
    q->SetCurrentIndex(1, false);
    q->GetLevelsForWrite()[1].name = "Custom";
    q->GetLevelsForWrite()[1].vSyncCount = 2;
    q->GetLevelsForWrite()[1].softVegetation = true;
    q->GetLevelsForWrite()[1].resolutionScalingFixedDPIFactor = 0.5f;
    q->GetLevelsForWrite().resize(4);
    q->SetStrippedMaximumLODLevel(3);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*q, buffer);

    QualitySettings* r = MakeManager<QualitySettings>(&TypeStorage::QualitySettings);
    ReadObjectFromBuffer(*r, buffer);
    EXPECT_EQ(r->GetLevelCount(), 4);
    EXPECT_EQ(r->GetCurrentIndex(), 1);
    EXPECT_EQ(r->GetStrippedMaximumLODLevel(), 3);
    EXPECT_STREQ(r->GetLevels()[1].name.c_str(), "Custom");
    EXPECT_EQ(r->GetLevels()[1].vSyncCount, 2);
    EXPECT_TRUE(r->GetLevels()[1].softVegetation);
    EXPECT_EQ(r->GetLevels()[1].resolutionScalingFixedDPIFactor, 0.5f);
    EXPECT_EQ(r->GetLevels()[3].shadowDistance, 40.0f);

    TypeTree tree;
    GenerateTypeTree(*r, tree, 0);
    TypeTreeIterator root = tree.Root();
    EXPECT_EQ(root.GetNode().m_Version, 5);
    EXPECT_STREQ(root.FindChild("m_QualitySettings").Type(), "vector");
    TypeTreeIterator level = root.FindChild("m_QualitySettings.Array.data");
    EXPECT_STREQ(level.Type(), "QualitySetting");
    EXPECT_EQ(level.GetNode().m_Version, 2);
    EXPECT_EQ(level.FindChild("shadowCascade4Split").GetNode().m_MetaFlag & 0x200000u, 0x200000u);
    EXPECT_EQ(level.FindChild("softVegetation").GetNode().m_MetaFlag & 1u, 1u);
    DeleteObject(r);
}

// Stored forms of older versions, written with their own type trees.
struct OldLevel
{
    int version = 2;
    core::string name{"Old"};
    int32_t pixelLightCount = 7;
    static const char* GetTypeString() { return "QualitySetting"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(name, "name");
        transfer.Transfer(pixelLightCount, "pixelLightCount");
    }
};

// A version-1 level stores "syncToVBL" instead of "vSyncCount".
struct OldLevelV1
{
    core::string name{"Synced"};
    bool syncToVBL = false;
    static const char* GetTypeString() { return "QualitySetting"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(name, "name");
        transfer.Transfer(syncToVBL, "syncToVBL");
        transfer.Align();
    }
};

template <typename Level>
struct OldQualityOf
{
    int version = 4;
    int32_t current = 0;
    std::vector<Level> levels;
    bool hasMobile = true;
    int32_t mobile = 1;
    bool hasNamedLevels = false;
    Level fantastic;
    static const char* GetTypeString() { return "QualitySettings"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(current, "m_CurrentQuality");
        if (version >= 4)
            transfer.Transfer(levels, "m_QualitySettings");
        if (hasMobile)
            transfer.Transfer(mobile, "m_DefaultMobileQuality");
        if (hasNamedLevels)
            transfer.Transfer(fantastic, "Fantastic");
    }
};

typedef OldQualityOf<OldLevel> OldQuality;

template <typename Old>
void ReadOld(Old& old, QualitySettings& into)
{
    TypeTree stored;
    {
        TypeTreeBuildTransfer build(0, stored, &old, int32_t(sizeof(old)));
        build.Transfer(old, "Base");
    }
    dynamic_array<uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(old, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "QualitySettings", nullptr, 0);
    into.Transfer(read);
    read.EndTransfer();
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
}

TEST_F(QualitySettingsTest, OlderVersionsUpgrade)
{
    {
        OldQuality old;
        old.levels.resize(6);
        ReadOld(old, *q);
        ASSERT_EQ(q->GetLevelCount(), 6);
        EXPECT_STREQ(q->GetLevels()[0].name.c_str(), "Very Low");
        EXPECT_STREQ(q->GetLevels()[5].name.c_str(), "Ultra");
        EXPECT_EQ(q->GetLevels()[5].pixelLightCount, 7);
        EXPECT_EQ(q->GetCurrentIndex(), 1);
    }
    {
        OldQuality old;
        old.levels.resize(5);
        old.hasMobile = false;
        ReadOld(old, *q);
        EXPECT_STREQ(q->GetLevels()[0].name.c_str(), "Old");
        EXPECT_EQ(q->GetCurrentIndex(), 2);
    }
    {
        // Version-1 levels: "syncToVBL" true gives one blank, false none.
        OldQualityOf<OldLevelV1> old;
        old.levels.resize(2);
        old.levels[0].syncToVBL = true;
        q->GetLevelsForWrite()[1].vSyncCount = 2;
        ReadOld(old, *q);
        EXPECT_STREQ(q->GetLevels()[0].name.c_str(), "Synced");
        EXPECT_EQ(q->GetLevels()[0].vSyncCount, 1);
        EXPECT_EQ(q->GetLevels()[1].vSyncCount, 0);
    }
    {
        OldQuality old;
        old.version = 3;
        old.hasNamedLevels = true;
        ReadOld(old, *q);
        ASSERT_EQ(q->GetLevelCount(), 6);
        EXPECT_STREQ(q->GetLevels()[4].name.c_str(), "Very High");
        EXPECT_STREQ(q->GetLevels()[5].name.c_str(), "Old");
        EXPECT_EQ(q->GetLevels()[5].pixelLightCount, 7);
        EXPECT_EQ(q->GetLevels()[5].shadowProjection, 1);
    }
    {
        OldQuality old;
        old.version = 2;
        ReadOld(old, *q);
        ASSERT_EQ(q->GetLevelCount(), 6);
        EXPECT_STREQ(q->GetLevels()[5].name.c_str(), "Ultra");
        for (const QualitySetting& l : q->GetLevels())
            EXPECT_EQ(l.shadowProjection, 0);
    }
}

// ---- graphics settings ----

class GraphicsSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { g = MakeManager<GraphicsSettings>(&TypeStorage::GraphicsSettings); }
    void TearDown() override
    {
        DeleteObject(g);
        GetGraphicsSettingsHooks() = GraphicsSettingsHooks();
    }
    GraphicsSettings* g = nullptr;
};

int g_Warmed[8];
int g_WarmCount = 0;
int g_Recomputes = 0;

TEST_F(GraphicsSettingsTest, FeatureNumbersAndTiers)
{
    for (int f = 0; f < kBuiltinFeatureCount; ++f)
        g->GetBuiltinShaderSettingsForWrite(f).m_Mode = 10 + f;
    EXPECT_EQ(g->GetBuiltinShaderSettings(kBuiltinLegacyDeferred).m_Mode, 12);
    EXPECT_EQ(g->GetBuiltinShaderSettings(kBuiltinMotionVectors).m_Mode, 15);
    EXPECT_EQ(g->GetBuiltinShaderSettings(8).m_Mode, 10);
    EXPECT_EQ(g->GetBuiltinShaderSettings(-1).m_Mode, 10);
    g->Reset();
    EXPECT_EQ(g->GetBuiltinShaderSettings(kBuiltinLensFlare).m_Mode, 1);

    g->GetTierSettingsForWrite(2).renderingPath = 3;
    const int32_t savedTier = GetGraphicsCaps().activeTier;
    GetGraphicsCaps().activeTier = 2;
    EXPECT_EQ(g->GetCurrentTierSettings().renderingPath, 3);
    GetGraphicsCaps().activeTier = 0;
    EXPECT_EQ(g->GetCurrentTierSettings().renderingPath, 0);
    GetGraphicsCaps().activeTier = savedTier;
    EXPECT_EQ(g->GetSpritesDefaultMaterial(true), 0);
}

TEST_F(GraphicsSettingsTest, PlatformDefinesAndWarmUp)
{
    PlatformShaderDefines a;
    a.shaderPlatform = 5;
    a.defines_Tier2.word = 0x30;
    g->GetShaderDefinesPerShaderCompiler().push_back(a);
    GetGraphicsSettingsHooks().shaderCompilerPlatform = [] { return 5; };
    g->SelectPlatformDefines();
    EXPECT_EQ(g->GetCurrentDefines().defines_Tier2.word, 0x30u);
    GetGraphicsSettingsHooks().shaderCompilerPlatform = [] { return 9; };
    g->SelectPlatformDefines();
    EXPECT_EQ(g->GetCurrentDefines().shaderPlatform, 5);

    g_WarmCount = 0;
    GetGraphicsSettingsHooks().warmUpVariantCollection = [](int32_t id) {
        g_Warmed[g_WarmCount++] = id;
        return true;
    };
    for (int32_t id : {3, 0, 4})
    {
        VariantCollectionRef r;
        r.instanceID = id;
        g->GetPreloadedShaders().push_back(r);
    }
    g->WarmUpPreloadedShaders();
    ASSERT_EQ(g_WarmCount, 2);
    EXPECT_EQ(g_Warmed[0], 3);
    EXPECT_EQ(g_Warmed[1], 4);
}

// The light flags at the end of the stored form, with the version of a stored file.
struct StoredLightFlags
{
    int version;
    bool linear = true;
    bool temperature = true;
    static const char* GetTypeString() { return "GraphicsSettings"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(linear, "m_LightsUseLinearIntensity");
        transfer.Transfer(temperature, "m_LightsUseColorTemperature");
    }
};

void ReadFlags(StoredLightFlags& stored, GraphicsSettings& into)
{
    TypeTree tree;
    {
        TypeTreeBuildTransfer build(0, tree, &stored, int32_t(sizeof(stored)));
        build.Transfer(stored, "Base");
    }
    dynamic_array<uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(stored, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(tree.Root(), 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "GraphicsSettings", nullptr, 0);
    into.Transfer(read);
    read.EndTransfer();
    read.GetCachedReader().End();
}

TEST_F(GraphicsSettingsTest, LightFlagsOfVersionTenAreOff)
{
    g_Recomputes = 0;
    GetGraphicsSettingsHooks().recomputeAllLights = [] { ++g_Recomputes; };
    StoredLightFlags v12{12};
    ReadFlags(v12, *g);
    EXPECT_TRUE(g->GetLightsUseLinearIntensity());
    EXPECT_TRUE(g->GetLightsUseColorTemperature());
    EXPECT_EQ(g_Recomputes, 2);
    // The same values again: nothing to recompute.
    ReadFlags(v12, *g);
    EXPECT_EQ(g_Recomputes, 2);

    g->SetLightsUseLinearIntensity(false);
    g->SetLightsUseColorTemperature(false);
    StoredLightFlags v10{10};
    ReadFlags(v10, *g);
    EXPECT_FALSE(g->GetLightsUseLinearIntensity());
    EXPECT_FALSE(g->GetLightsUseColorTemperature());
}

TEST_F(GraphicsSettingsTest, BinaryRoundTripAndTypeTree)
{
    g->GetBuiltinShaderSettingsForWrite(kBuiltinDepthNormals).m_Mode = 0;
    g->GetBuiltinShaderSettingsForWrite(kBuiltinMotionVectors).m_Mode = 2;
    g->SetTransparencySortMode(3);
    g->SetTransparencySortAxis(Vector3f(0, 1, 0));
    g->GetTierSettingsForWrite(1).useHDR = true;
    g->GetTierSettingsForWrite(1).hdrMode = 2;
    PlatformShaderDefines d;
    d.shaderPlatform = 4;
    d.defines_Tier3.word = 0xABCDu;
    g->GetShaderDefinesPerShaderCompiler().push_back(d);
    g->SetLightsUseLinearIntensity(true);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*g, buffer);

    GraphicsSettings* r = MakeManager<GraphicsSettings>(&TypeStorage::GraphicsSettings);
    ReadObjectFromBuffer(*r, buffer);
    EXPECT_EQ(r->GetBuiltinShaderSettings(kBuiltinDepthNormals).m_Mode, 0);
    EXPECT_EQ(r->GetBuiltinShaderSettings(kBuiltinMotionVectors).m_Mode, 2);
    EXPECT_EQ(r->GetTransparencySortMode(), 3);
    EXPECT_EQ(r->GetTransparencySortAxis(), Vector3f(0, 1, 0));
    EXPECT_TRUE(r->GetTierSettings(1).useHDR);
    EXPECT_EQ(r->GetTierSettings(1).hdrMode, 2);
    ASSERT_EQ(r->GetShaderDefinesPerShaderCompiler().size(), 1u);
    EXPECT_EQ(r->GetShaderDefinesPerShaderCompiler()[0].defines_Tier3.word, 0xABCDu);
    EXPECT_TRUE(r->GetLightsUseLinearIntensity());

    TypeTree tree;
    GenerateTypeTree(*r, tree, 0);
    TypeTreeIterator root = tree.Root();
    EXPECT_EQ(root.GetNode().m_Version, 12);
    // Depth-normals are stored before motion vectors.
    EXPECT_LT(root.FindChild("m_DepthNormals").GetNode().m_Index, root.FindChild("m_MotionVectors").GetNode().m_Index);
    EXPECT_STREQ(root.FindChild("m_Deferred.m_Shader").Type(), "PPtr<Shader>");
    EXPECT_STREQ(root.FindChild("m_PreloadedShaders.Array.data").Type(), "PPtr<ShaderVariantCollection>");
    EXPECT_EQ(root.FindChild("m_TransparencySortAxis").GetNode().m_MetaFlag & 0x200000u, 0x200000u);
    EXPECT_STREQ(root.FindChild("m_ShaderDefinesPerShaderCompiler.Array.data.defines_Tier1.Array.data").Type(),
                 "unsigned int");
    DeleteObject(r);
}
} // namespace settingsobjecttests
