// The quality configuration on the scripting tests' world: items pushed into the engine's
// quality settings, the level and its listeners, shadow overrides, negative levels, the
// per-level activator and the frame-rate sampler's capped average.
#include <gtest/gtest.h>
#include <vector>
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "game/world/QualityConfig.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace qualityconfigtests
{
class QualityConfigTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    QualityConfigTest()
    {
        VelmoraGame::QualityConfig::ResetForTests();
        m_Quality = static_cast<QualitySettings*>(
            Object::Produce(&TypeStorage::QualitySettings, 0, kMemBaseObject, kCreateObjectDefault));
        m_Quality->Reset();
        SetManagerPtr(kQualitySettingsSlot, m_Quality);
    }
    ~QualityConfigTest() override
    {
        VelmoraGame::QualityConfig::ResetForTests();
        SetManagerPtr(kQualitySettingsSlot, nullptr);
        DeleteObject(m_Quality);
    }
    static managed::Ref<VelmoraGame::QualityConfig> Config(int levels)
    {
        managed::Ref<VelmoraGame::QualityConfig> config = managed::New<VelmoraGame::QualityConfig>();
        config->items = managed::Array::New(VelmoraGame::QualityConfigItem::StaticClass(), uint64_t(levels));
        for (int i = 0; i < levels; ++i)
        {
            managed::Ref<VelmoraGame::QualityConfigItem> item = managed::New<VelmoraGame::QualityConfigItem>();
            item->pixelLightCount = i;
            item->shadows = 2;
            item->asyncUploadBufferSize = 8 + i;
            item->asyncUploadTimeSlice = 1 + i;
            item->name = managed::String::NewUTF8(i == 0 ? "low" : "other");
            config->items->SetRef(i, item.Get());
        }
        return config;
    }
    static bool Raises(const std::function<void()>& body)
    {
        try
        {
            body();
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            return true;
        }
        return false;
    }
    QualitySettings* m_Quality = nullptr;
};
} // namespace qualityconfigtests

using qualityconfigtests::QualityConfigTest;
using VelmoraGame::QualityConfig;

TEST_F(QualityConfigTest, ALoadedConfigurationAppliesItsLevelAndLevelsNotifyListeners)
{
    EXPECT_EQ(2, QualityConfig::GetLevel());
    managed::Ref<QualityConfig> config = Config(4);
    config->OnEnable();
    EXPECT_EQ(config.Get(), QualityConfig::Current());
    EXPECT_EQ(2, m_Quality->GetCurrent().pixelLightCount);
    EXPECT_EQ(10, m_Quality->GetCurrent().asyncUploadBufferSize);
    EXPECT_EQ(3, m_Quality->GetCurrent().asyncUploadTimeSlice);
    EXPECT_EQ(config->GetItem(0), config->GetItemByName(managed::String::NewUTF8("low").Get()));
    EXPECT_EQ(nullptr, config->GetItemByName(managed::String::NewUTF8("none").Get()));
    EXPECT_TRUE(Raises([&] { config->GetItem(4); }));

    std::vector<int> heard;
    managed::Ref<QualityConfig::ListenerHandle> a = QualityConfig::AddListener([&] { heard.push_back(1); });
    managed::Ref<QualityConfig::ListenerHandle> b = QualityConfig::AddListener([&] { heard.push_back(2); });
    QualityConfig::SetLevel(2);
    EXPECT_TRUE(heard.empty()) << "the current value calls nobody";
    QualityConfig::SetLevel(1);
    EXPECT_EQ(1, m_Quality->GetCurrent().pixelLightCount);
    EXPECT_EQ((std::vector<int>{1, 2}), heard);
    QualityConfig::RemoveListener(a.Get());
    QualityConfig::SetLevel(7); // beyond the items: nothing applied, listeners still told
    EXPECT_EQ(1, m_Quality->GetCurrent().pixelLightCount);
    EXPECT_EQ((std::vector<int>{1, 2, 2}), heard);
    EXPECT_TRUE(Raises([] { QualityConfig::SetLevel(-1); })) << "a negative level is an index error";
    QualityConfig::RemoveListener(b.Get());
}

TEST_F(QualityConfigTest, ShadowOverridesApplyAtOnceOnTheCurrentLevelOnly)
{
    managed::Ref<QualityConfig> config = Config(3);
    config->OnEnable(); // level 2
    EXPECT_EQ(2, m_Quality->GetCurrent().shadows);
    QualityConfig::SetShadowOverride(2, 0);
    EXPECT_EQ(0, m_Quality->GetCurrent().shadows);
    QualityConfig::SetShadowOverride(1, 1);
    EXPECT_EQ(0, m_Quality->GetCurrent().shadows) << "another level's override waits";
    QualityConfig::SetShadowOverride(2, -1);
    EXPECT_EQ(2, m_Quality->GetCurrent().shadows);
    QualityConfig::SetShadowOverride(9, 0); // outside: nothing
    QualityConfig::SetLevel(1);
    EXPECT_EQ(1, m_Quality->GetCurrent().shadows);
    const int unloaded = worldtestsupport::UnloadedAssets();
    QualityConfig::Unload();
    EXPECT_EQ(nullptr, QualityConfig::Current());
    EXPECT_EQ(unloaded + 1, worldtestsupport::UnloadedAssets());
    QualityConfig::Unload();
    EXPECT_EQ(unloaded + 1, worldtestsupport::UnloadedAssets()) << "nothing current: nothing unloaded";
}

TEST_F(QualityConfigTest, ActivatorSwitchesTargetsPerLevelAndTheSamplerCapsLongFrames)
{
    GameObject* switched = Make("switched");
    GameObject* holder = Make("holder");
    holder->Deactivate();
    VelmoraGame::QualityActivator* activator = Add<VelmoraGame::QualityActivator>(holder);
    activator->items = managed::Array::New(VelmoraGame::QualityControlItem::StaticClass(), 1);
    managed::Ref<VelmoraGame::QualityControlItem> item = managed::New<VelmoraGame::QualityControlItem>();
    item->target = managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(switched)));
    item->enables = managed::Array::New(managed::ClassOf<bool>(), 2); // levels 0 and 1 only
    item->enables->Data<bool>()[0] = true;
    item->enables->Data<bool>()[1] = false;
    activator->items->SetRef(0, item.Get());
    QualityConfig::SetLevel(0);
    holder->Activate();
    EXPECT_TRUE(switched->IsActive()) << "level 0 on at registration";
    QualityConfig::SetLevel(1);
    EXPECT_FALSE(switched->IsActive());
    QualityConfig::SetLevel(0);
    EXPECT_TRUE(switched->IsActive());
    QualityConfig::SetLevel(3);
    EXPECT_FALSE(switched->IsActive()) << "a level past the array switches the target off";
    activator->SetLevel(0);
    EXPECT_TRUE(switched->IsActive());
    QualityConfig::SetLevel(1);
    EXPECT_TRUE(switched->IsActive()) << "the override ignores level changes";
    activator->ResetLevel();
    EXPECT_FALSE(switched->IsActive());
    holder->Deactivate();
    QualityConfig::SetLevel(0);
    EXPECT_FALSE(switched->IsActive()) << "gone: no longer listening";

    GameObject* sampling = Make("sampler");
    sampling->Deactivate();
    VelmoraGame::FrameRateSampler* sampler = Add<VelmoraGame::FrameRateSampler>(sampling);
    sampler->samplePeriod = 1.0f;
    sampling->Activate();
    // 10 frames of 0.1 s (a steady 10 per second), with a 2 s stall counted as 0.1 s.
    Frames(5);
    Frame(2.0);
    Frames(5);
    // Counted uncapped, the stall would have ended the period at the sixth frame (5 frames since).
    EXPECT_EQ(1, sampler->frames) << "the period ended at the tenth frame and restarted";
    EXPECT_NEAR(0.1f, sampler->elapsed, 1e-5f);
}
