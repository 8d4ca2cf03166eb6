// Wind zones (defaults, list membership, forces), the wind's advance (quiet pattern, response
// times, strength table blend over twelve frames), the manager's shared and local winds, the
// wind properties in a sheet, the wind asset's registration and the particles' zone service.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleWindZones.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/wind/SpeedTreeWindAsset.h"
#include "engine/terrain/wind/SpeedTreeWindManager.h"
#include "engine/terrain/wind/WindModule.h"
#include "engine/terrain/wind/WindZone.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace windruntimetests
{
class WindFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeWindPropertyIds();
        CreateWindZoneList();
        InitializeSpeedTreeWindRuntime();
        InstallParticleWindZoneServices();
    }
    void TearDown() override
    {
        for (WindZone* zone : zones)
            zone->RemoveFromManager();
        for (SpeedTreeWindAsset* asset : assets)
            DestroyObjectImmediate(asset, true);
        terraintestsupport::DestroyObjects(ids);
        CleanupSpeedTreeWindRuntime();
        DestroyWindZoneList();
    }

    WindZone* AddZone(int32_t mode, const Vector3f& position, float main, const Vector3f& euler = Vector3f())
    {
        GameObject* go = terraintestsupport::MakeGameObject("Wind");
        ids.push_back(go->GetInstanceID());
        go->QueryComponent<Transform>()->SetPosition(position);
        go->QueryComponent<Transform>()->SetRotation(EulerToQuaternion(euler));
        WindZone* zone =
            static_cast<WindZone*>(Object::Produce(&TypeStorage::WindZone, 0, kMemBaseObject, kCreateObjectDefault));
        go->AddComponentInternal(zone);
        zone->SetMode(mode);
        zone->SetWindMain(main);
        zone->AddToManager();
        zones.push_back(zone);
        return zone;
    }

    SpeedTreeWindAsset* MakeAsset()
    {
        SpeedTreeWindAsset* asset = static_cast<SpeedTreeWindAsset*>(
            Object::Produce(&TypeStorage::SpeedTreeWindAsset, 0, kMemBaseObject, kCreateObjectDefault));
        assets.push_back(asset);
        return asset;
    }

    SpeedTreeWindManager& Manager() { return *GetSpeedTreeWindManager(); }

    std::vector<int32_t> ids;
    std::vector<WindZone*> zones;
    std::vector<SpeedTreeWindAsset*> assets;
};

const float kHalfPi = 1.5707964f;

TEST_F(WindFixture, NewZoneDefaultsAndListMembership)
{
    WindZone* a = AddZone(WindZone::kDirectional, Vector3f(), 1.0f);
    a->Reset();
    EXPECT_EQ(a->GetMode(), WindZone::kDirectional);
    EXPECT_EQ(a->GetRadius(), 20.0f);
    EXPECT_EQ(a->GetWindMain(), 1.0f);
    EXPECT_EQ(a->GetWindTurbulence(), 1.0f);
    EXPECT_EQ(a->GetWindPulseMagnitude(), 0.5f);
    EXPECT_EQ(a->GetWindPulseFrequency(), 0.01f);
    WindZone* b = AddZone(WindZone::kSpherical, Vector3f(), 1.0f);
    WindZoneList& list = *GetWindZones();
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.First()->zone, a);
    // Adding again moves the zone to the end; removing twice is harmless.
    a->AddToManager();
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.First()->zone, b);
    b->RemoveFromManager();
    b->RemoveFromManager();
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.First()->zone, a);
}

TEST_F(WindFixture, ListDestructionLeavesRemainingZonesUnlinked)
{
    WindZone* a = AddZone(WindZone::kDirectional, Vector3f(), 1.0f);
    WindZone* b = AddZone(WindZone::kDirectional, Vector3f(), 1.0f);
    DestroyWindZoneList();
    EXPECT_EQ(GetWindZones(), nullptr);
    EXPECT_EQ(a->GetLink().previous, nullptr);
    EXPECT_EQ(a->GetLink().next, nullptr);
    EXPECT_EQ(b->GetLink().next, nullptr);
    // A later unlink does nothing; the fixture's removal runs on them too.
    a->RemoveFromManager();
    CreateWindZoneList();
    EXPECT_TRUE(GetWindZones()->IsEmpty());
}

TEST_F(WindFixture, ZoneForces)
{
    const AABB bounds(Vector3f(0.0f, 1.0f, 0.0f), Vector3f(1.0f, 2.0f, 1.0f)); // sample point y = 2
    // With no zone the sum is zero.
    Vector4f none = ComputeWindZonesForce(GetWindZones(), bounds);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.w, 0.0f);

    // Directional along +x (forward turned a quarter about +y), no pulse: k = 1.
    WindZone* d = AddZone(WindZone::kDirectional, Vector3f(), 2.0f, Vector3f(0.0f, kHalfPi, 0.0f));
    d->SetWindPulseMagnitude(0.0f);
    d->SetWindTurbulence(0.5f);
    Vector4f f = d->ComputeWindForce(bounds, 123.0f);
    EXPECT_NEAR(f.x, 2.0f, 1e-5f);
    EXPECT_NEAR(f.y, 0.0f, 1e-5f);
    EXPECT_NEAR(f.z, 0.0f, 1e-5f);
    EXPECT_NEAR(f.w, 0.5f, 1e-6f);

    // Pulse at time 0 and the bounds centred on x = z = 0: k = 1 + magnitude * 0.333 * 3.
    d->SetWindPulseMagnitude(0.5f);
    f = d->ComputeWindForce(bounds, 0.0f);
    EXPECT_NEAR(f.w, 0.5f * (1.0f + 0.5f * 0.999f), 1e-5f);

    // Spherical inside the bounds: d2 = 0, full strength, away from the zone towards the sample point.
    WindZone* s = AddZone(WindZone::kSpherical, Vector3f(0.0f, 0.5f, 0.0f), 1.0f);
    s->SetWindPulseMagnitude(0.0f);
    f = s->ComputeWindForce(bounds, 0.0f);
    EXPECT_NEAR(f.y, 1.0f, 1e-5f);
    EXPECT_NEAR(f.w, 1.0f, 1e-5f);
    // Exactly at its radius from the bounds: nothing, for both consumers.
    s->SetRadius(4.0f);
    s->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(5.0f, 1.0f, 0.0f));
    f = s->ComputeWindForce(bounds, 0.0f);
    EXPECT_EQ(f.x, 0.0f);
    EXPECT_EQ(f.w, 0.0f);
    Vector3f direction;
    float weight;
    EXPECT_FALSE(s->GetSpeedTreeWind(bounds, direction, weight));
    // A zone on the sample point contributes no direction and no NaN.
    s->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 2.0f, 0.0f));
    ASSERT_TRUE(s->GetSpeedTreeWind(bounds, direction, weight));
    EXPECT_EQ(direction.x, 0.0f);
    EXPECT_EQ(direction.y, 0.0f);
    EXPECT_EQ(direction.z, 0.0f);
    f = s->ComputeWindForce(bounds, 0.0f);
    EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z) && std::isfinite(f.w));

    // The sum adds every listed zone.
    const Vector4f sum = ComputeWindZonesForce(GetWindZones(), bounds);
    const Vector4f a = d->ComputeWindForce(bounds, 0.0f);
    const Vector4f b = s->ComputeWindForce(bounds, 0.0f);
    EXPECT_NEAR(sum.x, a.x + b.x, 1e-5f);
    EXPECT_NEAR(sum.w, a.w + b.w, 1e-5f);
}

TEST_F(WindFixture, OppositeDirectionalZonesCancel)
{
    AddZone(WindZone::kDirectional, Vector3f(), 0.7f);
    AddZone(WindZone::kDirectional, Vector3f(), 0.7f, Vector3f(0.0f, 2.0f * kHalfPi, 0.0f));
    const Vector3f d = Manager().GetDirectionalSum();
    EXPECT_NEAR(Magnitude(d), 0.0f, 1e-6f);
}

TEST_F(WindFixture, RegisterGivesTheQuietPatternAndFirstAdvanceDoesNotMove)
{
    SpeedTreeWindAsset* asset = MakeAsset();
    SpeedTreeWind& wind = asset->GetWind();
    wind.m_sParams.m_afOscillation[0][0] = 3.0f;
    asset->PostLoad(0);
    asset->PostLoad(0);
    ASSERT_EQ(Manager().GetLiveWinds().size(), 1u);
    const float quiet[kWindVectorCount][4] = {{1, 0, 0, 0}, {0, 0, 1, 1}, {0}, {0}, {0}, {0}, {0}, {0},
                                               {0, 0, 1, 0}, {0}, {0}, {0, 0, 1, 0}, {0}, {0}, {0, 0, 0, 1}};
    EXPECT_EQ(std::memcmp(wind.m_ShaderBlock, quiet, sizeof(quiet)), 0);

    SpeedTreeWind fresh;
    fresh.m_sParams.m_afOscillation[0][0] = 3.0f;
    fresh.Advance(true, 10.0);
    EXPECT_EQ(fresh.GetOscillationTimes()[0], 0.0f);
    fresh.Advance(true, 12.0);
    EXPECT_EQ(fresh.GetOscillationTimes()[0], 6.0f);

    // A destroyed asset that was never loaded leaves the list alone; a loaded one leaves it.
    SpeedTreeWindAsset* other = MakeAsset();
    assets.pop_back();
    DestroyObjectImmediate(other, true);
    EXPECT_EQ(Manager().GetLiveWinds().size(), 1u);
    assets.clear();
    DestroyObjectImmediate(asset, true);
    EXPECT_TRUE(Manager().GetLiveWinds().empty());
}

TEST_F(WindFixture, ResponseTimesOfZero)
{
    SpeedTreeWind wind;
    wind.m_sParams.m_fStrengthResponse = 0.0f;
    wind.m_sParams.m_fDirectionResponse = 0.0f;
    wind.Advance(true, 1.0);
    wind.SetDirectionAndStrength(Vector3f(0.0f, 0.0f, 1.0f), 0.8f);
    wind.Advance(true, 1.5);
    // The direction jumps to the target, the strength stays at its start.
    EXPECT_NEAR(wind.m_CurrentDirection.z, 1.0f, 1e-6f);
    EXPECT_EQ(wind.m_CurrentStrength, 0.0f);
    EXPECT_TRUE(wind.HasPendingChange());

    // A sum of length 0.0000005 sets strength 0 and keeps the target direction.
    wind.SetTargetFromSum(Vector3f(0.0000005f, 0.0f, 0.0f));
    EXPECT_EQ(wind.m_TargetStrength, 0.0f);
    EXPECT_EQ(wind.m_TargetDirection.z, 1.0f);
}

TEST_F(WindFixture, StrengthTableBlendAtFullAndAtNinetyFivePercent)
{
    SpeedTreeWind wind;
    for (int j = 0; j < 10; ++j)
        wind.m_sParams.m_afGlobalDistance[j] = float(j);
    wind.m_sParams.m_fStrengthResponse = 0.0f;
    wind.m_StartStrength = 1.0f; // a strength held at its start
    wind.Advance(true, 0.0);
    EXPECT_EQ(wind.GetVector(kWindGlobal)[1], 9.0f);
    wind.m_StartStrength = 0.95f;
    wind.Advance(true, 0.0);
    EXPECT_NEAR(wind.GetVector(kWindGlobal)[1], 8.55f, 1e-5f);
}

struct Frame
{
    float time;
    float v[4][4]; // vectors 0, 1, 2, 14
};

TEST_F(WindFixture, TwelveFramesUnderADirectionalZone)
{
    // Computed by hand from the wind's rules: direction response 0, strength response 1, the
    // target (0, 0, 1) x 0.95 set at time 0; oscillation row r point j = r + j, global distance
    // 0.1 j, branch distances 0.2 j and 0.3 j, frond ripple distance 0.05 j.
    static const Frame kFrames[12] = {
        {0.1f, {{0, 0, 1, 0.027930f}, {0.025137f, 0.025137f, 0.02f, 2}, {0.125137f, 0.050275f, 0.225137f, 0.075412f}, {0.925137f, 0.012569f, 10, 1}}},
        {0.2f, {{0, 0, 1, 0.103522f}, {0.118307f, 0.093169f, 0.02f, 2}, {0.318307f, 0.186339f, 0.518307f, 0.279508f}, {1.918307f, 0.046585f, 10, 1}}},
        {0.3f, {{0, 0, 1, 0.214474f}, {0.311334f, 0.193027f, 0.02f, 2}, {0.611334f, 0.386054f, 0.911334f, 0.579081f}, {3.011334f, 0.096513f, 10, 1}}},
        {0.4f, {{0, 0, 1, 0.348489f}, {0.624973f, 0.313640f, 0.02f, 2}, {1.024973f, 0.627280f, 1.424973f, 0.940919f}, {4.224973f, 0.156820f, 10, 1}}},
        {0.5f, {{0, 0, 1, 0.493265f}, {1.068912f, 0.443939f, 0.02f, 2}, {1.568912f, 0.887877f, 2.068912f, 1.331816f}, {5.568912f, 0.221969f, 10, 1}}},
        {0.6f, {{0, 0, 1, 0.636504f}, {1.641766f, 0.572854f, 0.02f, 2}, {2.241766f, 1.145708f, 2.841766f, 1.718562f}, {7.041766f, 0.286427f, 10, 1}}},
        {0.7f, {{0, 0, 1, 0.765906f}, {2.331082f, 0.689316f, 0.02f, 2}, {3.031082f, 1.378631f, 3.731082f, 2.067947f}, {8.631082f, 0.344658f, 10, 1}}},
        {0.8f, {{0, 0, 1, 0.869172f}, {3.113336f, 0.782255f, 0.02f, 2}, {3.913336f, 1.564509f, 4.713336f, 2.346764f}, {10.313336f, 0.391127f, 10, 1}}},
        {0.9f, {{0, 0, 1, 0.934001f}, {3.953937f, 0.840601f, 0.02f, 2}, {4.853937f, 1.681202f, 5.753937f, 2.521802f}, {12.053937f, 0.420300f, 10, 1}}},
        // From here the strength holds at 0.95: columns 8 and 9 blended with a = 0.55.
        {1.0f, {{0, 0, 1, 0.95f}, {4.808937f, 0.855f, 0.02f, 2}, {5.808937f, 1.71f, 6.808937f, 2.565f}, {13.808937f, 0.4275f, 10, 1}}},
        {1.1f, {{0, 0, 1, 0.95f}, {5.663937f, 0.855f, 0.02f, 2}, {6.763937f, 1.71f, 7.863937f, 2.565f}, {15.563937f, 0.4275f, 10, 1}}},
        {1.2f, {{0, 0, 1, 0.95f}, {6.518937f, 0.855f, 0.02f, 2}, {7.718937f, 1.71f, 8.918937f, 2.565f}, {17.318937f, 0.4275f, 10, 1}}},
    };
    AddZone(WindZone::kDirectional, Vector3f(), 0.95f);
    SpeedTreeWindAsset* asset = MakeAsset();
    SParams& p = asset->GetWind().m_sParams;
    p.m_fDirectionResponse = 0.0f;
    p.m_fStrengthResponse = 1.0f;
    for (int r = 0; r < 10; ++r)
        for (int j = 0; j < 10; ++j)
            p.m_afOscillation[r][j] = float(r + j);
    for (int j = 0; j < 10; ++j)
    {
        p.m_afGlobalDistance[j] = 0.1f * j;
        p.m_sBranch[0].m_afDistance[j] = 0.2f * j;
        p.m_sBranch[1].m_afDistance[j] = 0.3f * j;
        p.m_afFrondRippleDistance[j] = 0.05f * j;
    }
    asset->PostLoad(0);
    const SpeedTreeWind& wind = asset->GetWind();
    const AABB bounds(Vector3f(), Vector3f(1.0f, 1.0f, 1.0f));
    const int kVectorNumbers[4] = {kWindVector, kWindGlobal, kWindBranch, kWindFrondRipple};
    for (const Frame& frame : kFrames)
    {
        SpeedTreeLocalWind* slot = nullptr;
        ASSERT_EQ(Manager().GetWindForTree(bounds, slot, asset), &wind);
        EXPECT_EQ(slot, nullptr);
        Manager().Update(frame.time);
        for (int v = 0; v < 4; ++v)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(wind.GetVector(kVectorNumbers[v])[c], frame.v[v][c], 2e-4f)
                    << "time " << frame.time << " vector " << kVectorNumbers[v] << " component " << c;
    }
}

TEST_F(WindFixture, WindNobodyAskedForIsNotAdvanced)
{
    AddZone(WindZone::kDirectional, Vector3f(), 1.0f);
    SpeedTreeWindAsset* asset = MakeAsset();
    asset->GetWind().m_sParams.m_afOscillation[0][9] = 1.0f;
    asset->PostLoad(0);
    Manager().Update(5.0f);
    EXPECT_EQ(asset->GetWind().m_LastTime, 5.0);
    EXPECT_EQ(asset->GetWind().m_CurrentStrength, 0.0f);
    EXPECT_EQ(asset->GetWind().m_TargetStrength, 0.0f);
}

TEST_F(WindFixture, NoSharedWindWithoutZonesGivesZeroProperties)
{
    SpeedTreeWindAsset* asset = MakeAsset();
    asset->PostLoad(0);
    SpeedTreeLocalWind* slot = nullptr;
    SpeedTreeWindPhase phase;
    std::memset(&phase, 0, sizeof(phase));
    phase.times[3] = 4.0f;
    const AABB bounds(Vector3f(), Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(Manager().AdvanceTreeWind(phase, slot, bounds, asset), nullptr);
    EXPECT_EQ(phase.times[3], 0.0f);

    ShaderPropertySheet sheet(kMemTempAlloc);
    SetupSpeedTreeWindProperties(sheet, false);
    EXPECT_EQ(sheet.GetPropertyCount(), 16);
    SetSpeedTreeWindProperties(sheet, false, nullptr, phase);
    EXPECT_EQ(sheet.GetHash(), GetEmptySpeedTreeWindHash(false));
    EXPECT_EQ(*sheet.GetFloatAt(sheet.FindFloat(speedtreewindids::kWindEnabled.index)), 0.0f);
    // A sheet that held values is zeroed.
    sheet.SetFloat(speedtreewindids::kWindEnabled.index, 1.0f);
    sheet.ComputeHash();
    SetSpeedTreeWindProperties(sheet, false, nullptr, phase);
    EXPECT_EQ(*sheet.GetFloatAt(sheet.FindFloat(speedtreewindids::kWindEnabled.index)), 0.0f);
    EXPECT_EQ(sheet.GetHash(), GetEmptySpeedTreeWindHash(false));
}

TEST_F(WindFixture, PropertiesTakeThePhaseTimesAndTheReducedSet)
{
    SpeedTreeWind wind;
    for (int v = 0; v < kWindVectorCount; ++v)
        for (int c = 0; c < 4; ++c)
            wind.m_ShaderBlock[v][c] = float(10 * v + c) + 0.5f;
    SpeedTreeWindPhase phase;
    std::memset(&phase, 0, sizeof(phase));
    for (int i = 0; i < 10; ++i)
        phase.times[i] = -float(i + 1);
    ShaderPropertySheet full(kMemTempAlloc);
    SetupSpeedTreeWindProperties(full, false);
    SetSpeedTreeWindProperties(full, false, &wind, phase);
    // "_WindEnabled" is the sheet's first float.
    EXPECT_EQ(*full.GetFloatAt(full.FindFloat(speedtreewindids::kWindEnabled.index)), 1.0f);
    EXPECT_EQ(full.GetName(full.GetKindBegin(kShaderPropFloat)), speedtreewindids::kWindEnabled.index);
    auto vec = [](const ShaderPropertySheet& s, int v) {
        const int32_t offset = s.FindVector(speedtreewindids::kVectors[v].index);
        return offset < 0 ? nullptr : s.GetFloatAt(offset);
    };
    struct Expect
    {
        int vector, component;
        float value;
    };
    const Expect kExpect[] = {
        {kWindGlobal, 0, -1}, {kWindBranch, 0, -2}, {kWindBranch, 2, -3}, {kWindLeaf1Ripple, 0, -4},
        {kWindLeaf1Tumble, 0, -5}, {kWindLeaf1Twitch, 2, -6}, {kWindLeaf2Ripple, 0, -7}, {kWindLeaf2Tumble, 0, -8},
        {kWindLeaf2Twitch, 2, -9}, {kWindFrondRipple, 0, -10}, {kWindGlobal, 1, 11.5f}, {kWindTurbulences, 3, 73.5f},
        {kWindBranchAnchor, 2, 52.5f},
    };
    for (const Expect& e : kExpect)
    {
        ASSERT_NE(vec(full, e.vector), nullptr);
        EXPECT_EQ(vec(full, e.vector)[e.component], e.value) << e.vector << "." << e.component;
    }

    ShaderPropertySheet reduced(kMemTempAlloc);
    SetupSpeedTreeWindProperties(reduced, true);
    SetSpeedTreeWindProperties(reduced, true, &wind, phase);
    EXPECT_EQ(reduced.GetPropertyCount(), 4);
    EXPECT_EQ(vec(reduced, kWindGlobal)[0], 0.0f);
    EXPECT_EQ(vec(reduced, kWindGlobal)[1], 11.5f);
    EXPECT_EQ(vec(reduced, kWindVector)[3], 3.5f);
    EXPECT_EQ(vec(reduced, kWindBranchAdherences)[2], 62.5f);
    EXPECT_EQ(vec(reduced, kWindBranch), nullptr);

    ShaderPropertySheet copy(kMemTempAlloc);
    CopyReducedSpeedTreeWindProperties(copy, full);
    copy.ComputeHash();
    EXPECT_EQ(copy.GetPropertyCount(), 4);
    EXPECT_EQ(vec(copy, kWindGlobal)[0], 0.0f);
    EXPECT_EQ(vec(copy, kWindGlobal)[1], 11.5f);
    EXPECT_EQ(*copy.GetFloatAt(copy.FindFloat(speedtreewindids::kWindEnabled.index)), 1.0f);
    EXPECT_EQ(copy.GetHash(), reduced.GetHash());
}

TEST_F(WindFixture, PhaseAccumulatesStepsOrRestartsFromTheWind)
{
    AddZone(WindZone::kDirectional, Vector3f(), 1.0f);
    SpeedTreeWindAsset* asset = MakeAsset();
    asset->GetWind().m_sParams.m_fStrengthResponse = 0.0f;
    asset->GetWind().m_CurrentStrength = 1.0f;
    for (int j = 0; j < 10; ++j)
        asset->GetWind().m_sParams.m_afOscillation[0][j] = 2.0f;
    asset->PostLoad(0);
    const AABB bounds(Vector3f(), Vector3f(1.0f, 1.0f, 1.0f));
    SpeedTreeLocalWind* slot = nullptr;
    SpeedTreeWindPhase phase;
    std::memset(&phase, 0, sizeof(phase));
    ASSERT_NE(Manager().AdvanceTreeWind(phase, slot, bounds, asset), nullptr);
    Manager().Update(1.0f);
    ASSERT_NE(Manager().AdvanceTreeWind(phase, slot, bounds, asset), nullptr);
    Manager().Update(2.0f); // the wind's times: 0 at registration, then +2 per second
    ASSERT_NE(Manager().AdvanceTreeWind(phase, slot, bounds, asset), nullptr);
    EXPECT_EQ(asset->GetWind().GetOscillationTimes()[0], 4.0f);
    EXPECT_EQ(phase.times[0], 4.0f);
    phase.times[0] = 100.0f;
    phase.restart = 1;
    Manager().Update(3.0f);
    ASSERT_NE(Manager().AdvanceTreeWind(phase, slot, bounds, asset), nullptr);
    EXPECT_EQ(phase.times[0], 6.0f);
    EXPECT_EQ(phase.restart, 0);
    // Asked twice at one manager time, the phase moves once.
    ASSERT_NE(Manager().AdvanceTreeWind(phase, slot, bounds, asset), nullptr);
    EXPECT_EQ(phase.times[0], 6.0f);
}

TEST_F(WindFixture, TreeInSphericalZoneGetsAndReleasesALocalWind)
{
    AddZone(WindZone::kDirectional, Vector3f(), 0.5f);
    WindZone* breeze = AddZone(WindZone::kSpherical, Vector3f(10.0f, 0.0f, 0.0f), 1.0f);
    breeze->SetRadius(3.0f);
    SpeedTreeWindAsset* asset = MakeAsset();
    asset->GetWind().m_sParams.m_fStrengthResponse = 0.5f;
    asset->GetWind().m_sParams.m_fDirectionResponse = 0.5f;
    asset->PostLoad(0);
    const AABB outside(Vector3f(), Vector3f(1.0f, 1.0f, 1.0f));
    const AABB inside(Vector3f(11.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    SpeedTreeLocalWind* slot = nullptr;
    SpeedTreeWind* shared = &asset->GetWind();
    float t = 0.0f;
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(Manager().GetWindForTree(outside, slot, asset), shared);
        Manager().Update(t += 0.25f);
    }
    // Entering: a local wind that starts as an exact copy of the shared one, then its own target.
    SpeedTreeWind before;
    std::memcpy(static_cast<void*>(&before), shared, sizeof(SpeedTreeWind));
    SpeedTreeWind* local = Manager().GetWindForTree(inside, slot, asset);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(local, &slot->wind);
    EXPECT_EQ(std::memcmp(static_cast<SpeedTreeWindBlock*>(local), static_cast<SpeedTreeWindBlock*>(&before),
                          sizeof(SpeedTreeWindBlock)),
              0);
    EXPECT_EQ(std::memcmp(local->m_OscillationTimes, before.m_OscillationTimes, sizeof(before.m_OscillationTimes)), 0);
    EXPECT_EQ(local->m_CurrentStrength, before.m_CurrentStrength);
    // Directional (0, 0, 0.5) plus the breeze's (2, 1, 0) / sqrt(5) towards the sample point.
    EXPECT_NEAR(local->m_TargetDirection.x, 0.8f, 1e-5f);
    EXPECT_NEAR(local->m_TargetStrength, 1.118034f, 1e-5f);
    EXPECT_EQ(Manager().GetLocalWinds().size(), 1u);
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(Manager().GetWindForTree(inside, slot, asset), &slot->wind);
        Manager().Update(t += 0.25f);
    }
    // Leaving: kept while it still turns back, released in the first frame its target equals the
    // directional sum and nothing is pending.
    int frames = 0;
    while (slot != nullptr && frames < 200)
    {
        SpeedTreeWind* w = Manager().GetWindForTree(outside, slot, asset);
        if (slot != nullptr)
            EXPECT_EQ(w, &slot->wind);
        else
            EXPECT_EQ(w, shared);
        Manager().Update(t += 0.25f);
        ++frames;
    }
    EXPECT_EQ(slot, nullptr);
    EXPECT_GT(frames, 1);
    EXPECT_TRUE(Manager().GetLocalWinds().empty());

    // A handle the manager does not hold (already released) is ignored.
    SpeedTreeLocalWind* again = nullptr;
    ASSERT_NE(Manager().GetWindForTree(inside, again, asset), nullptr);
    ASSERT_NE(again, nullptr);
    Manager().ReleaseLocalWind(again);
    Manager().ReleaseLocalWind(again);
    EXPECT_TRUE(Manager().GetLocalWinds().empty());
}

TEST_F(WindFixture, ParticlesSeeTheZonesThroughTheService)
{
    AddZone(WindZone::kDirectional, Vector3f(1.0f, 2.0f, 3.0f), 0.25f);
    WindZone* s = AddZone(WindZone::kSpherical, Vector3f(4.0f, 0.0f, 0.0f), 2.0f);
    s->SetRadius(6.0f);
    const ParticleWindZoneServices& services = GetParticleWindZoneServices();
    ASSERT_NE(services.activeZoneCount, nullptr);
    ASSERT_EQ(services.activeZoneCount(), 2u);
    ParticleWindZoneSource zone;
    ASSERT_TRUE(services.getZone(1, zone));
    EXPECT_EQ(zone.mode, 1);
    EXPECT_EQ(zone.radius, 6.0f);
    EXPECT_EQ(zone.windMain, 2.0f);
    EXPECT_NEAR(zone.localToWorld.Get(0, 3), 4.0f, 1e-6f);
    ASSERT_TRUE(services.getZone(0, zone));
    EXPECT_EQ(zone.windMain, 0.25f);
    EXPECT_FALSE(services.getZone(2, zone));
    s->RemoveFromManager();
    EXPECT_EQ(services.activeZoneCount(), 1u);
}
} // namespace windruntimetests

namespace windruntimetests
{
// The module's start-up: the wind run time at order 1 (after the zone list's order 0) and the
// classes registered by a runtime initialiser; the sixteen ids carry their names.
TEST(WindStartUp, PairsAndIds)
{
    RuntimeInitializeTable& table = RegisterRuntimeInitializeAndCleanup::GetTable();
    int runtime = -1, classes = -1;
    for (int32_t i = 0; i < table.GetCount(); ++i)
    {
        const RuntimeInitializeRecord& r = table.GetRecord(i);
        if (r.initialize == &InitializeSpeedTreeWindRuntime && r.cleanup == &CleanupSpeedTreeWindRuntime)
        {
            EXPECT_EQ(r.order, 1);
            EXPECT_EQ(r.userData, nullptr);
            runtime = i;
        }
        if (r.initialize == &terrainmodule_detail::RegisterTerrainClassesStep)
        {
            EXPECT_EQ(r.order, 0);
            classes = i;
        }
    }
    EXPECT_NE(runtime, -1);
    EXPECT_NE(classes, -1);
    InitializeWindPropertyIds();
    for (int i = 0; i < kWindVectorCount; ++i)
        EXPECT_STREQ(FastPropertyName::GetName(speedtreewindids::kVectors[i].index), kSpeedTreeWindPropertyNames[i]);
    EXPECT_STREQ(FastPropertyName::GetName(speedtreewindids::kWindEnabled.index), "_WindEnabled");
    EXPECT_STREQ(kSpeedTreeWindPropertyNames[14], "_ST_WindFrondRipple");
}
} // namespace windruntimetests
