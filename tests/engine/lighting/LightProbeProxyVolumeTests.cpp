// The light probe proxy volume component (limits, boxes, resolution, grid) and its manager
// (records by index, the coefficient texture's texel layout, fills on job workers).
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Texture3D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/lighting/LightProbeProxyVolume.h"
#include "engine/lighting/LightProbeProxyVolumeManager.h"
#include "engine/lighting/LightProbes.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace lightprobeproxyvolumetests
{
const float kInf = std::numeric_limits<float>::infinity();

LightProbeProxyVolume* MakeVolume(const Vector3f& position, bool active = true)
{
    GameObject* go =
        static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName("Volume");
    Transform* t =
        static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    LightProbeProxyVolume* volume = static_cast<LightProbeProxyVolume*>(
        Object::Produce(&TypeStorage::LightProbeProxyVolume, 0, kMemBaseObject, kCreateObjectDefault));
    volume->Reset();
    go->AddComponentInternal(volume);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    t->SetPosition(position);
    if (active)
        go->Activate();
    return volume;
}

// The unit corner tetrahedron (probes (1,0,0), (0,1,0), (0,0,1), (0,0,0)) as one inner cell;
// probe p has coefficient i = 100 (p + 1) + i and occlusion channel 0 = p / 4.
LightProbes* MakeCornerProbes()
{
    InstallNamedObjectTransfers();
    LightProbes* probes = static_cast<LightProbes*>(
        Object::Produce(&TypeStorage::LightProbes, 0, kMemBaseObject, kCreateObjectDefault));
    probes->Reset();
    LightProbeData& data = probes->GetData();
    const Vector3f positions[4] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, 0)};
    for (const Vector3f& p : positions)
    {
        data.m_Positions.push_back(p);
        data.m_Tetrahedralization.m_HullRays.push_back(Vector3f(0, 0, 0));
    }
    LightProbeTetrahedron cell;
    const int32_t indices[4] = {0, 1, 2, 3};
    const int32_t neighbors[4] = {-1, -1, -1, -1};
    std::memcpy(cell.indices, indices, sizeof(indices));
    std::memcpy(cell.neighbors, neighbors, sizeof(neighbors));
    std::memset(cell.matrix, 0, sizeof(cell.matrix));
    // Columns (c0 - c3, c1 - c3, c2 - c3) are the unit axes: the inverse is the identity.
    cell.Get(0, 0) = cell.Get(1, 1) = cell.Get(2, 2) = 1.0f;
    data.m_Tetrahedralization.m_Tetrahedra.push_back(cell);
    for (int p = 0; p < 4; ++p)
    {
        SphericalHarmonicsL2 sh;
        for (int i = 0; i < 27; ++i)
            sh.sh[i] = float(100 * (p + 1) + i);
        probes->GetBakedCoefficients().push_back(sh);
        LightProbeOcclusion o;
        o.m_OcclusionMaskChannel[0] = 0;
        o.m_Occlusion[0] = float(p) / 4.0f;
        probes->GetBakedLightOcclusion().push_back(o);
    }
    return probes;
}

bool Supported()
{
    return true;
}

class LightProbeProxyVolumeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(GetLightProbeProxyVolumeManager(), nullptr) << "the render settings' class start-up makes it";
        lightingtestsupport::UseNullDevice();
        GetLightProbeProxyVolumeHooks().isSupported = Supported;
        GetLightProbeProxyVolumeHooks().tierEnablesVolumes = Supported;
        m_SavedFormat6 = GetGraphicsCaps().supportsTextureFormat[kTexFormatARGBFloat];
        GetGraphicsCaps().supportsTextureFormat[kTexFormatARGBFloat] = true;
    }
    void TearDown() override
    {
        for (LightProbeProxyVolume* v : m_Volumes)
            if (v->GetGameObjectPtr() != nullptr)
                DestroyObjectImmediate(v->GetGameObjectPtr(), true);
        if (m_Settings != nullptr)
        {
            SetManagerPtr(kLightmapSettingsSlot, nullptr);
            DestroyObjectImmediate(m_Settings, true);
        }
        if (m_Probes != nullptr)
            DestroyObjectImmediate(m_Probes, true);
        GetLightProbeProxyVolumeHooks() = LightProbeProxyVolumeHooks();
        GetGraphicsCaps().supportsTextureFormat[kTexFormatARGBFloat] = m_SavedFormat6;
        lightingtestsupport::ClearDevice();
    }
    LightProbeProxyVolume* Volume(const Vector3f& position)
    {
        LightProbeProxyVolume* v = MakeVolume(position);
        m_Volumes.push_back(v);
        return v;
    }
    void UseCornerProbes()
    {
        m_Probes = MakeCornerProbes();
        m_Settings = static_cast<LightmapSettings*>(
            Object::Produce(&TypeStorage::LightmapSettings, 0, kMemBaseObject, kCreateObjectDefault));
        m_Settings->Reset();
        m_Settings->SetLightProbesID(m_Probes->GetInstanceID());
        SetManagerPtr(kLightmapSettingsSlot, m_Settings);
        ASSERT_EQ(GetCurrentLightProbes(), m_Probes);
    }
    std::vector<LightProbeProxyVolume*> m_Volumes;
    LightProbes* m_Probes = nullptr;
    LightmapSettings* m_Settings = nullptr;
    bool m_SavedFormat6 = false;
};

// A volume of mode 2 whose box of `size` sits at `origin`, with a custom resolution.
void MakeCustomBox(LightProbeProxyVolume& v, const Vector3f& origin, const Vector3f& size, uint32_t r)
{
    v.SetBoundingBoxMode(LightProbeProxyVolume::kBoxCustom);
    v.SetBoundingBoxOrigin(origin);
    v.SetBoundingBoxSize(size);
    v.SetResolutionMode(1);
    v.SetCustomResolution(r, r, r);
}
} // namespace lightprobeproxyvolumetests

using lightprobeproxyvolumetests::LightProbeProxyVolumeTest;

TEST(LightProbeProxyVolumeMath, AutomaticCountsTexelIndicesAndChunks)
{
    struct Case
    {
        float size, density;
        uint32_t want;
    } const cases[] = {
        {12.0f, 0.25f, 4}, {20.0f, 0.25f, 4}, {24.0f, 0.25f, 8}, {200.0f, 1.0f, 256},
        {0.0f, 0.25f, 1},  {4.0f, 0.25f, 1},  {-5.0f, 0.25f, 1}, {200.0f, 5.0f, 256} /* density at most 1 */,
        {std::numeric_limits<float>::quiet_NaN(), 0.25f, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeAutomaticProbeCount(c.size, c.density), c.want) << c.size << " at " << c.density;
    // Blue block (2) of grid point (1, 0, 0) in a 2 x 2 x 2 grid.
    EXPECT_EQ(LightProbeProxyVolumeTexelIndex(2, 2, 1, 0, 0, 2), 5u);
    EXPECT_EQ(LightProbeProxyVolumeTexelIndex(2, 2, 0, 1, 1, 0), size_t((1 * 2 + 1) * 8));
    EXPECT_EQ(LightProbeProxyVolumeChunkCount(27), 1u);
    EXPECT_EQ(LightProbeProxyVolumeChunkCount(64), 1u);
    EXPECT_EQ(LightProbeProxyVolumeChunkCount(65), 2u);
}

TEST_F(LightProbeProxyVolumeTest, ConsistencyLimitsAndTheUnsetCustomBox)
{
    LightProbeProxyVolume* v = Volume(Vector3f(0, 0, 0));
    EXPECT_EQ(v->GetBoundingBoxSize().x, lightprobeproxyvolumetests::kInf) << "reset: not set yet";
    EXPECT_EQ(v->GetCustomResolution(0), 2u);
    EXPECT_FLOAT_EQ(v->GetProbesPerUnit(), 0.25f);
    v->SetCustomResolution(0, 40, 0xFFFFFFFFu);
    v->SetProbesPerUnit(std::numeric_limits<float>::quiet_NaN());
    v->SetBoundingBoxMode(LightProbeProxyVolume::kBoxCustom);
    v->CheckConsistency();
    EXPECT_EQ(v->GetCustomResolution(0), 1u);
    EXPECT_EQ(v->GetCustomResolution(1), 32u);
    EXPECT_EQ(v->GetCustomResolution(2), 32u) << "compared unsigned";
    EXPECT_FLOAT_EQ(v->GetProbesPerUnit(), 0.01f);
    v->SetProbesPerUnit(3.0f);
    v->CheckConsistency();
    EXPECT_EQ(v->GetProbesPerUnit(), 1.0f);
    // No renderers below: the unit box around the origin.
    EXPECT_EQ(v->GetBoundingBoxSize(), Vector3f(1, 1, 1));
    EXPECT_EQ(v->GetBoundingBoxOrigin(), Vector3f(0, 0, 0));
    v->SetBoundingBoxSize(Vector3f(4, 4, 4));
    v->CheckConsistency();
    EXPECT_EQ(v->GetBoundingBoxSize(), Vector3f(4, 4, 4)) << "a set size stays";
}

TEST_F(LightProbeProxyVolumeTest, BoxesResolutionAndGridPositions)
{
    namespace d = lightprobeproxyvolumetests;
    LightProbeProxyVolume* v = Volume(Vector3f(10, 0, 0));
    // Automatic resolution on custom boxes: 12, 20, 24 units at 0.25; 200 units at 1 is limited to 32.
    v->SetBoundingBoxMode(LightProbeProxyVolume::kBoxCustom);
    v->SetBoundingBoxOrigin(Vector3f(0, 0, 0));
    v->SetBoundingBoxSize(Vector3f(12, 20, 24));
    v->UpdateBoundingBox();
    v->UpdateResolution();
    EXPECT_EQ(v->GetResolution(0), 4u);
    EXPECT_EQ(v->GetResolution(1), 4u);
    EXPECT_EQ(v->GetResolution(2), 8u);
    EXPECT_EQ(v->GetWorldBounds().center, Vector3f(10, 0, 0));
    v->SetNeedsRefresh(false);
    v->SetProbesPerUnit(1.0f);
    v->SetBoundingBoxSize(Vector3f(200, 1, 1));
    v->UpdateBoundingBox();
    v->UpdateResolution();
    EXPECT_EQ(v->GetResolution(0), 32u);
    EXPECT_TRUE(v->NeedsRefresh()) << "refresh mode 0: the box changed";
    v->SetNeedsRefresh(false);
    v->UpdateBoundingBox();
    v->UpdateResolution();
    EXPECT_FALSE(v->NeedsRefresh()) << "nothing changed, past 32 probes included";

    // Corner placement: a 2 x 2 x 2 grid on a 2-unit box puts probes on its corners; an axis of
    // one probe puts it at the centre.
    d::MakeCustomBox(*v, Vector3f(1, 2, 3), Vector3f(2, 2, 2), 2);
    v->SetCustomResolution(2, 1, 2);
    v->UpdateBoundingBox();
    v->UpdateResolution();
    EXPECT_EQ(v->GetGridBounds().extent, Vector3f(2, 1, 2));
    const Vector3f p = v->GetProbePosition(1, 0, 0);
    EXPECT_FLOAT_EQ(p.x, 10.0f + 1.0f + 1.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f) << "the single probe of the axis sits at the centre";
    EXPECT_FLOAT_EQ(p.z, 3.0f - 1.0f);
    // Cell-centre placement keeps the box.
    v->SetProbePositionMode(1);
    EXPECT_EQ(v->GetGridBounds().extent, Vector3f(1, 1, 1));
    EXPECT_FLOAT_EQ(v->GetProbePosition(1, 0, 0).x, 10.0f + 1.0f + 0.5f);

    // World to volume is the exact inverse of volume to world in mode 2.
    Matrix4x4f toWorld;
    EXPECT_TRUE(v->GetVolumeToWorldMatrix(toWorld));
    const Vector3f q = v->GetWorldToVolumeMatrix().MultiplyPoint3(toWorld.MultiplyPoint3(Vector3f(0.25f, -3, 7)));
    EXPECT_NEAR(q.x, 0.25f, 1e-5f);
    EXPECT_NEAR(q.y, -3.0f, 1e-5f);
    EXPECT_NEAR(q.z, 7.0f, 1e-5f);
    // Automatic world mode with no renderers: the unit box at the volume's position, identity.
    v->SetBoundingBoxMode(LightProbeProxyVolume::kBoxAutomaticWorld);
    EXPECT_FALSE(v->GetVolumeToWorldMatrix(toWorld));
    v->UpdateBoundingBox();
    EXPECT_EQ(v->GetVolumeBox().center, Vector3f(10, 0, 0));
    EXPECT_EQ(v->GetVolumeBox().extent, Vector3f(0.5f, 0.5f, 0.5f));
}

TEST_F(LightProbeProxyVolumeTest, StoredFormIsFourteenValuesInItsOwnOrder)
{
    LightProbeProxyVolume* v = Volume(Vector3f(0, 0, 0));
    v->SetBoundingBoxMode(2);
    v->SetCustomResolution(3, 4, 5);
    v->SetProbesPerUnit(0.5f);
    v->SetBoundingBoxSize(Vector3f(1, 2, 3));
    v->SetBoundingBoxOrigin(Vector3f(4, 5, 6));
    v->SetResolutionMode(1);
    v->SetProbePositionMode(1);
    v->SetRefreshMode(2);
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        v->Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    ASSERT_GE(buffer.size(), 56u);
    // The last 56 bytes: the fourteen values after the behaviour's fields.
    const uint8_t* tail = buffer.data() + buffer.size() - 56;
    int32_t ints[14];
    std::memcpy(ints, tail, sizeof(ints));
    EXPECT_EQ(ints[0], 2);
    EXPECT_EQ(ints[1], 3);
    EXPECT_EQ(ints[3], 5);
    float density;
    std::memcpy(&density, tail + 16, 4);
    EXPECT_EQ(density, 0.5f);
    float origin;
    std::memcpy(&origin, tail + 32, 4);
    EXPECT_EQ(origin, 4.0f);
    EXPECT_EQ(ints[11], 1);
    EXPECT_EQ(ints[12], 1);
    EXPECT_EQ(ints[13], 2);

    LightProbeProxyVolume* w = Volume(Vector3f(0, 0, 0));
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    w->Transfer(read);
    EXPECT_EQ(read.GetCachedReader().End(), buffer.size());
    EXPECT_EQ(w->GetCustomResolution(1), 4u);
    EXPECT_EQ(w->GetBoundingBoxOrigin(), Vector3f(4, 5, 6));
    EXPECT_EQ(w->GetRefreshMode(), 2);

    TypeTree tree;
    GenerateTypeTree(*v, tree, 0);
    const char* const order[] = {"m_BoundingBoxMode", "m_ResolutionX", "m_ResolutionY", "m_ResolutionZ",
                                 "m_ResolutionProbesPerUnit", "m_BoundingBoxSize", "m_BoundingBoxOrigin",
                                 "m_ResolutionMode", "m_ProbePositionMode", "m_RefreshMode"};
    TypeTreeIterator child = tree.Root().FindChild("m_BoundingBoxMode");
    for (const char* name : order)
    {
        ASSERT_FALSE(child.IsNull()) << name;
        EXPECT_STREQ(child.Name(), name);
        child = child.Next();
    }
    EXPECT_STREQ(tree.Root().FindChild("m_ResolutionX").Type(), "unsigned int");
}

TEST_F(LightProbeProxyVolumeTest, BlueTexelOfATwoByTwoByTwoVolumeIsTheInterpolatedCoefficient)
{
    namespace d = lightprobeproxyvolumetests;
    UseCornerProbes();
    LightProbeProxyVolume* v = Volume(Vector3f(0, 0, 0));
    // Probes at 0.1 and 0.3 on each axis, all inside the corner cell.
    d::MakeCustomBox(*v, Vector3f(0.2f, 0.2f, 0.2f), Vector3f(0.2f, 0.2f, 0.2f), 2);
    LightProbeProxyVolumeManager& m = *GetLightProbeProxyVolumeManager();
    m.Update();
    ASSERT_TRUE(m.IsEnabled());
    EXPECT_FALSE(v->NeedsRefresh());
    Texture3D* texture = v->GetCurrentTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), "LPPV_SHCoefficients");
    EXPECT_EQ(texture->GetDataWidth(), 8);
    EXPECT_EQ(texture->GetDataHeight(), 2);
    EXPECT_EQ(texture->GetDataDepth(), 2);
    EXPECT_EQ(texture->GetFormat(), 6);
    EXPECT_EQ(texture->GetHideFlags(), 61u);
    EXPECT_EQ(texture->GetSettings().m_WrapW, 1);

    // Grid point (1, 0, 0) is (0.3, 0.1, 0.1): weights 0.3, 0.1, 0.1 and 0.5 of probes 0 to 3.
    const float w[4] = {0.3f, 0.1f, 0.1f, 0.5f};
    auto sh = [&w](int i) {
        float s = 0.0f;
        for (int p = 0; p < 4; ++p)
            s += w[p] * float(100 * (p + 1) + i);
        return s;
    };
    const float* texels = reinterpret_cast<const float*>(texture->GetData());
    const float* blue = texels + 4 * LightProbeProxyVolumeTexelIndex(2, 2, 1, 0, 0, 2);
    EXPECT_EQ(blue, texels + 4 * 5);
    EXPECT_NEAR(blue[0], sh(21), 1e-3f);
    EXPECT_NEAR(blue[1], sh(19), 1e-3f);
    EXPECT_NEAR(blue[2], sh(20), 1e-3f);
    EXPECT_NEAR(blue[3], sh(18) - sh(24), 1e-3f);
    const float* occlusion = texels + 4 * LightProbeProxyVolumeTexelIndex(2, 2, 1, 0, 0, 3);
    EXPECT_NEAR(occlusion[0], 0.1f * 0.25f + 0.1f * 0.5f + 0.5f * 0.75f, 1e-5f);
    EXPECT_EQ(occlusion[1], 1.0f) << "channels no probe maps keep 1";

    // The record by manager index, and the lookup by game object.
    ASSERT_EQ(m.GetRenderData().size(), 1u);
    const LightProbeProxyVolumeRenderData& r = m.GetRenderData()[0];
    EXPECT_EQ(r.texture, int32_t(texture->GetTextureID()));
    EXPECT_FLOAT_EQ(r.texelWidth, 1.0f / 8.0f);
    EXPECT_TRUE(r.localSpace);
    EXPECT_NEAR(r.gridExtents.x, 0.2f, 1e-6f);
    EXPECT_EQ(m.FindVolumeIndex(v->GetGameObject().GetInstanceID()), 0);
    EXPECT_EQ(m.FindVolumeIndex(v->GetGameObject().GetInstanceID() + 1000), -1);

    // The refill flips to the other texture; a new resolution replaces both textures.
    const int32_t first = texture->GetInstanceID();
    m.OnLightProbesChanged();
    m.Update();
    EXPECT_NE(v->GetCurrentTexture()->GetInstanceID(), first);
    v->SetCustomResolution(4, 2, 2);
    m.Update();
    EXPECT_EQ(v->GetCurrentTexture()->GetDataWidth(), 16);
    EXPECT_EQ(PPtr<Texture3D>(v->GetTextureID(0)).Dereference()->GetDataWidth(), 16);
    EXPECT_EQ(PPtr<Texture3D>(v->GetTextureID(1)).Dereference()->GetDataWidth(), 16);

    // Refresh mode 2 ignores the event.
    v->SetRefreshMode(2);
    m.OnLightProbesChanged();
    EXPECT_FALSE(v->NeedsRefresh());
}

TEST_F(LightProbeProxyVolumeTest, RotatedTexelsWithoutFourFloatTexturesAndNoProbesPublishDefaults)
{
    UseCornerProbes();
    // 65 grid points: two chunks, the second with one point; the texels match point by point
    // whether the chunks run inline or on workers, rotated as the device asks.
    const uint32_t rx = 5, ry = 13, rz = 1;
    std::vector<Vector3f> positions;
    for (uint32_t y = 0; y < ry; ++y)
        for (uint32_t x = 0; x < rx; ++x)
            positions.push_back(Vector3f(0.02f * float(x), 0.02f * float(y), 0.1f));
    std::vector<float> plain(size_t(4 * rx * ry * rz) * 4), rotated(plain.size());
    FillLightProbeProxyVolumeTexels(m_Probes, positions.data(), rx, ry, rz, -1, false, plain.data());
    CreateJobSystem();
    FillLightProbeProxyVolumeTexels(m_Probes, positions.data(), rx, ry, rz, -1, true, rotated.data());
    DestroyJobSystem();
    for (size_t t = 0; t < plain.size() / 4; ++t)
    {
        EXPECT_EQ(rotated[t * 4 + 0], plain[t * 4 + 3]) << t;
        EXPECT_EQ(rotated[t * 4 + 1], plain[t * 4 + 0]) << t;
        EXPECT_EQ(rotated[t * 4 + 3], plain[t * 4 + 2]) << t;
    }
    // The last point (4, 12, 0) in the second chunk was written.
    const size_t last = LightProbeProxyVolumeTexelIndex(rx, ry, 4, 12, 0, 0);
    EXPECT_GT(plain[last * 4 + 0], 100.0f);

    // Without light probes nothing is refreshed but records are still published.
    SetManagerPtr(kLightmapSettingsSlot, nullptr);
    LightProbeProxyVolume* v = Volume(Vector3f(0, 0, 0));
    LightProbeProxyVolume* second = Volume(Vector3f(5, 0, 0));
    LightProbeProxyVolumeManager& m = *GetLightProbeProxyVolumeManager();
    m.Update();
    EXPECT_FALSE(m.IsEnabled());
    ASSERT_EQ(m.GetRenderData().size(), 2u);
    EXPECT_EQ(m.GetRenderData()[0].gridExtents.x, lightprobeproxyvolumetests::kInf);
    EXPECT_TRUE(v->NeedsRefresh());
    EXPECT_EQ(v->GetTextureID(0), 0);
    // Removing the first moves the second into its place at the next update.
    v->SetEnabled(false);
    EXPECT_EQ(v->GetManagerIndex(), -1);
    m.Update();
    EXPECT_EQ(second->GetManagerIndex(), 0);
    EXPECT_EQ(m.GetRenderData().size(), 1u);
    SetManagerPtr(kLightmapSettingsSlot, m_Settings);
}

// A 16 x 8 x 4 grid (eight chunks) filled by four job workers at once writes texel for texel
// what the inline fill writes: each chunk touches only its own points (run under
// SANITIZE=thread for the workers' writes into the shared buffer).
TEST_F(LightProbeProxyVolumeTest, GridFillOnFourWorkersMatchesTheInlineFill)
{
    UseCornerProbes();
    const uint32_t rx = 16, ry = 8, rz = 4;
    std::vector<Vector3f> positions;
    for (uint32_t z = 0; z < rz; ++z)
        for (uint32_t y = 0; y < ry; ++y)
            for (uint32_t x = 0; x < rx; ++x)
                positions.push_back(Vector3f(0.01f * float(x), 0.01f * float(y), 0.01f * float(z) + 0.05f));
    std::vector<float> inline_(size_t(4 * rx * ry * rz) * 4, -1.0f), workers(inline_.size(), -2.0f);
    FillLightProbeProxyVolumeTexels(m_Probes, positions.data(), rx, ry, rz, -1, false, inline_.data());
    SetProcessorCountOverride(4);
    CreateJobSystem();
    FillLightProbeProxyVolumeTexels(m_Probes, positions.data(), rx, ry, rz, -1, false, workers.data());
    DestroyJobSystem();
    SetProcessorCountOverride(0);
    EXPECT_EQ(LightProbeProxyVolumeChunkCount(rx * ry * rz), 8u);
    for (size_t i = 0; i < inline_.size(); ++i)
        ASSERT_EQ(workers[i], inline_[i]) << "float " << i;
    EXPECT_NE(inline_[0], -1.0f) << "every texel is written";
}

TEST_F(LightProbeProxyVolumeTest, ForwardJobsGetTheRecordsAndRenderersFindTheirVolume)
{
    namespace d = lightprobeproxyvolumetests;
    UseCornerProbes();
    LightProbeProxyVolume* v = Volume(Vector3f(0, 0, 0));
    d::MakeCustomBox(*v, Vector3f(0.2f, 0.2f, 0.2f), Vector3f(0.2f, 0.2f, 0.2f), 2);
    GetLightProbeProxyVolumeManager()->Update();
    const LightProbeVolumeHooks& hooks = GetLightProbeVolumeHooks();
    ASSERT_NE(hooks.fillState, nullptr);
    ASSERT_NE(hooks.volumeIndexOnGameObject, nullptr);
    LightProbeVolumeState state;
    hooks.fillState(state);
    EXPECT_TRUE(state.usable);
    ASSERT_EQ(state.volumes.size(), 1u);
    EXPECT_EQ(state.volumes[0].textureID, v->GetCurrentTexture()->GetTextureID());
    EXPECT_EQ(state.volumes[0].mode, 1);
    EXPECT_FLOAT_EQ(state.volumes[0].texelSize, 1.0f / 8.0f);
    EXPECT_EQ(hooks.volumeIndexOnGameObject(v->GetGameObject().GetInstanceID()), 0);
    // The renderers' flattening context uses the same lookup.
    EXPECT_EQ(LightProbeProxyVolumeIndexForContext(v->GetGameObject().GetInstanceID(), nullptr), 0);
    v->SetEnabled(false);
    EXPECT_EQ(hooks.volumeIndexOnGameObject(v->GetGameObject().GetInstanceID()), -1) << "a removed volume is gone";
}

TEST_F(LightProbeProxyVolumeTest, TheActiveTiersSettingEnablesVolumes)
{
    namespace d = lightprobeproxyvolumetests;
    UseCornerProbes();
    LightProbeProxyVolume* v = Volume(Vector3f(0, 0, 0));
    d::MakeCustomBox(*v, Vector3f(0.2f, 0.2f, 0.2f), Vector3f(0.2f, 0.2f, 0.2f), 2);
    GetLightProbeProxyVolumeHooks().tierEnablesVolumes = nullptr;
    LightProbeProxyVolumeManager& m = *GetLightProbeProxyVolumeManager();
    m.Update();
    EXPECT_FALSE(m.IsEnabled()) << "no graphics settings";
    GraphicsSettings& graphics = lightingtestsupport::UseGraphicsSettings(false);
    graphics.GetTierSettingsForWrite(GetGraphicsCaps().activeTier).enableLPPV = false;
    m.Update();
    EXPECT_FALSE(m.IsEnabled());
    EXPECT_TRUE(v->NeedsRefresh());
    graphics.GetTierSettingsForWrite(GetGraphicsCaps().activeTier).enableLPPV = true;
    m.Update();
    EXPECT_TRUE(m.IsEnabled());
    EXPECT_FALSE(v->NeedsRefresh());
    lightingtestsupport::ClearProjectSettings();
}
