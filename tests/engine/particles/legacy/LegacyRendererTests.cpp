// The legacy particle renderer: the sheet's frame table, stored clamps and the older form, the
// bounds (stretched tails, padding, none without particles), and the quads of every render mode
// (size limit, rotation, fixed axes, stretching, sorting, sheet frames, normals).
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/core/geometry/AABB.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/legacy/LegacyParticleRenderer.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "tests/engine/particles/legacy/LegacyParticlesTestSupport.h"

namespace legacyrenderer_tests
{
// A camera at the origin looking along +z (view z negated).
Matrix4x4f View()
{
    Matrix4x4f v;
    v.SetIdentity();
    v.Get(2, 2) = -1.0f;
    return v;
}

LegacyParticle At(const Vector3f& p, float size = 1.0f)
{
    LegacyParticle q;
    std::memset(static_cast<void*>(&q), 0, sizeof(q));
    q.position = p;
    q.size = size;
    q.energy = q.startEnergy = 1.0f;
    q.color = ColorRGBA32(10, 20, 30, 255);
    return q;
}

// A record of no size limit (an orthographic limit of 1000) in world space.
LegacyParticleRenderData Record(int mode)
{
    LegacyParticleRenderData r;
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.localToWorld.SetIdentity();
    r.worldToCamera = View();
    r.cameraRotation[3] = 1.0f;
    r.sizeOffset = 1000.0f;
    r.lengthScale = 2.0f;
    r.renderMode = mode;
    r.worldSpace = true;
    return r;
}

std::vector<LegacyParticleVertex> Build(LegacyParticleRenderData r, const std::vector<LegacyParticle>& ps,
                                        const LegacyUVFrame* frames = nullptr)
{
    std::vector<LegacyParticleVertex> out(ps.size() * 4);
    r.particleCount = int32_t(ps.size());
    r.particles = ps.data();
    BuildLegacyParticleQuads(out.data(), r, ps.data(), frames);
    return out;
}

struct OldRenderer
{
    int32_t count = 4;
    static const char* GetTypeString() { return "ParticleRenderer"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(count, "m_AnimatedTextureCount");
    }
};

float Distance(const Vector3f& a, const Vector3f& b)
{
    const Vector3f d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}
} // namespace legacyrenderer_tests

class LegacyRendererTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (GameObject* go : objects)
            legacyparticles_tests::DestroyObject(go);
    }
    GameObject* Make(std::vector<const Type*> types)
    {
        GameObject* go = legacyparticles_tests::MakeObject(types);
        objects.push_back(go);
        return go;
    }
    std::vector<GameObject*> objects;
};

TEST_F(LegacyRendererTest, FrameTableClampsAndOlderForm)
{
    ParticleRenderer* r = Make({&TypeStorage::ParticleRenderer})->QueryComponent<ParticleRenderer>();
    EXPECT_EQ(r->GetRendererType(), uint32_t(kRendererLegacyParticle));
    EXPECT_EQ(r->m_MaxParticleSize, 0.25f);
    EXPECT_EQ(r->m_LengthScale, 2.0f);
    r->BuildUVFrames();
    EXPECT_EQ(r->GetUVFrameCount(), 0); // one tile: no animation
    r->m_XTile = 4;
    r->m_YTile = 2;
    r->BuildUVFrames();
    ASSERT_EQ(r->GetUVFrameCount(), 8);
    const LegacyUVFrame& f5 = r->GetUVFrames()[5];
    EXPECT_FLOAT_EQ(f5.u, 0.25f);
    EXPECT_FLOAT_EQ(f5.v, 0.0f);
    EXPECT_FLOAT_EQ(f5.width, 0.25f);
    EXPECT_FLOAT_EQ(f5.height, 0.5f);
    EXPECT_FLOAT_EQ(r->GetUVFrames()[0].v, 0.5f); // frame 0 is the top-left tile
    // Stored tiles of 0 read as 1 at load; the consistency clamps.
    r->m_XTile = 0;
    r->PostLoad(0);
    EXPECT_EQ(r->m_XTile, 1);
    r->m_MaxParticleSize = -1.0f;
    r->m_Cycles = -2.0f;
    r->CheckConsistency();
    EXPECT_EQ(r->m_MaxParticleSize, 0.0f);
    EXPECT_EQ(r->m_Cycles, 0.0f);
    // The first stored form kept the tile count in "m_AnimatedTextureCount".
    legacyrenderer_tests::OldRenderer old;
    ASSERT_TRUE(legacyparticles_tests::ReadOld(old, *r, "ParticleRenderer"));
    EXPECT_EQ(r->m_XTile, 4);
    // The current form round-trips.
    r->m_StretchParticles = kLegacyRenderStretched;
    r->m_YTile = 3;
    r->m_Cycles = 2.5f;
    dynamic_array<uint8_t> bytes = legacyparticles_tests::Write(*r);
    r->m_StretchParticles = 0;
    r->m_YTile = 1;
    r->m_Cycles = 1.0f;
    ASSERT_TRUE(legacyparticles_tests::Read(*r, bytes));
    EXPECT_EQ(r->m_StretchParticles, kLegacyRenderStretched);
    EXPECT_EQ(r->m_YTile, 3);
    EXPECT_EQ(r->m_Cycles, 2.5f);
}

// Render nodes share the renderer's frame table rather than carrying a copy of it each; a node
// made before the renderer built a new table keeps drawing from the old one until it is cleaned
// up.
TEST_F(LegacyRendererTest, NodesShareTheFrameTableAndKeepItPastARebuild)
{
    const bool made = GetCameraManagerPtr() == nullptr;
    CameraManager::Create();
    GameObject* cameraObject = Make({&TypeStorage::Camera});
    Camera* camera = cameraObject->QueryComponent<Camera>();
    ASSERT_NE(camera, nullptr);
    GetCameraManager().SetCurrentCamera(camera, nullptr);
    GameObject* go = Make({&TypeStorage::EllipsoidParticleEmitter, &TypeStorage::ParticleRenderer});
    ParticleRenderer* r = go->QueryComponent<ParticleRenderer>();
    go->QueryComponent<EllipsoidParticleEmitter>()->GetParticles().push_back(legacyrenderer_tests::At(Vector3f(0, 0, 0)));
    r->m_XTile = 8;
    r->m_YTile = 8;
    r->BuildUVFrames();
    ASSERT_EQ(r->GetUVFrameCount(), 64);
    const LegacyUVFrameTable* table = r->GetUVFrameTable();
    ASSERT_NE(table, nullptr);
    LinearPageAllocator allocator(kMemTempAlloc);
    RenderNode nodes[2];
    std::memset(static_cast<void*>(nodes), 0, sizeof(nodes));
    ASSERT_EQ(r->AddAsRenderNode(nodes, RenderNodeSource{r, 1.0f, 0, &allocator}), 0);
    ASSERT_EQ(r->AddAsRenderNode(nodes, RenderNodeSource{r, 1.0f, 1, &allocator}), 1);
    const auto* a = static_cast<const LegacyParticleRenderData*>(nodes[0].customData);
    const auto* b = static_cast<const LegacyParticleRenderData*>(nodes[1].customData);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->uvFrames, r->GetUVFrames());
    EXPECT_EQ(b->uvFrames, r->GetUVFrames());
    EXPECT_EQ(a->uvFrameCount, 64);
    EXPECT_EQ(table->references.load(), 3); // the renderer's and the two nodes'

    // A new sheet: the renderer moves to a new table, the nodes keep the old one intact.
    const LegacyUVFrame frame9 = a->uvFrames[9];
    r->m_XTile = 2;
    r->m_YTile = 1;
    r->BuildUVFrames();
    EXPECT_NE(r->GetUVFrames(), a->uvFrames);
    EXPECT_EQ(table->references.load(), 2);
    EXPECT_EQ(a->uvFrames[9].u, frame9.u);
    EXPECT_EQ(a->uvFrames[9].v, frame9.v);
    nodes[0].cleanupCustomData(nodes[0]);
    EXPECT_EQ(table->references.load(), 1);
    nodes[1].cleanupCustomData(nodes[1]); // the last holder frees it
    GetCameraManager().SetCurrentCamera(nullptr, nullptr);
    if (made)
        CameraManager::Destroy();
}

TEST_F(LegacyRendererTest, BoundsPadStretchAndStayZeroWithoutParticles)
{
    GameObject* go = Make({&TypeStorage::EllipsoidParticleEmitter, &TypeStorage::ParticleRenderer});
    ParticleRenderer* r = go->QueryComponent<ParticleRenderer>();
    EllipsoidParticleEmitter* e = go->QueryComponent<EllipsoidParticleEmitter>();
    Matrix4x4f W;
    W.SetIdentity();
    AABB local, world;
    r->ComputeBounds(W, local, world);
    EXPECT_EQ(world.extent.x, 0.0f);
    EXPECT_EQ(local.center.x, 0.0f);
    RenderNode nodes[1];
    EXPECT_EQ(r->AddAsRenderNode(nodes, RenderNodeSource{r, 1.0f, 0, nullptr}), -1);
    // One particle at x 1 moving along +x at speed 2 with size 1.
    LegacyParticle p = legacyrenderer_tests::At(Vector3f(1, 0, 0));
    p.velocity = Vector3f(2, 0, 0);
    e->GetParticles().push_back(p);
    e->GetInfo().ClearBounds();
    e->GetInfo().Grow(p.position);
    e->GetInfo().maxParticleSize = 1.0f;
    e->GetInfo().useWorldSpace = true;
    r->ComputeBounds(W, local, world);
    EXPECT_NEAR(world.center.x, 1.0f, 1e-6f);
    EXPECT_NEAR(world.extent.x, 0.70710677f, 1e-6f);
    // Stretched: the tail 1 - 2 x (0 + 2 x 1 / 2) = -1 joins the box; screen-stretched does not.
    r->m_StretchParticles = kLegacyRenderStretched;
    r->ComputeBounds(W, local, world);
    EXPECT_NEAR(world.center.x - world.extent.x, -1.0f - 0.70710677f, 1e-5f);
    r->m_StretchParticles = kLegacyRenderScreenStretched;
    r->ComputeBounds(W, local, world);
    EXPECT_NEAR(world.center.x - world.extent.x, 1.0f - 0.70710677f, 1e-5f);
}

TEST(LegacyParticleQuads, BillboardsSizeLimitRotationAndNormals)
{
    namespace t = legacyrenderer_tests;
    // A perspective camera 20 units wide at its far plane of 100, largest size 0.25: at 10 units
    // the limit is 0.25 x 2 = 0.5.
    LegacyParticleRenderData r = t::Record(kLegacyRenderBillboard);
    r.sizeSlope = -(20.0f * 0.25f) / 100.0f;
    r.sizeOffset = 0.0f;
    const std::vector<LegacyParticleVertex> v = t::Build(r, {t::At(Vector3f(0, 0, 10))});
    EXPECT_NEAR(t::Distance(v[0].position, v[1].position), 0.5f, 1e-5f);
    EXPECT_NEAR(v[0].position.x, -0.25f, 1e-5f);
    EXPECT_NEAR(v[0].position.y, 0.25f, 1e-5f);
    for (const LegacyParticleVertex& x : v)
    {
        EXPECT_NEAR(x.normal.z, -1.0f, 1e-6f); // the camera's z axis
        EXPECT_EQ(x.color.g, 20);
    }
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[0].v, 1.0f);
    EXPECT_EQ(v[2].u, 1.0f);
    EXPECT_EQ(v[2].v, 0.0f);
    // Rotation pi/2: the same corners in another order.
    LegacyParticle turned = t::At(Vector3f(0, 0, 10));
    turned.rotation = 1.5707964f;
    const std::vector<LegacyParticleVertex> w = t::Build(r, {turned});
    for (int k = 0; k < 4; ++k)
    {
        float best = 1e9f;
        for (int j = 0; j < 4; ++j)
            best = std::min(best, t::Distance(w[k].position, v[j].position));
        EXPECT_LT(best, 1e-5f) << k;
    }
    EXPECT_GT(t::Distance(w[0].position, v[0].position), 0.1f);
}

TEST(LegacyParticleQuads, FixedAxesStretchingSortingAndFrames)
{
    namespace t = legacyrenderer_tests;
    // Horizontal: a square in x and z; a tiny rotation draws the diamond with sides root 2 smaller.
    LegacyParticleRenderData h = t::Record(kLegacyRenderHorizontalBillboard);
    const std::vector<LegacyParticleVertex> flat = t::Build(h, {t::At(Vector3f(0, 0, 10))});
    EXPECT_NEAR(flat[0].position.y, 0.0f, 1e-6f);
    EXPECT_NEAR(t::Distance(flat[0].position, flat[1].position), 1.0f, 1e-5f);
    LegacyParticle tiny = t::At(Vector3f(0, 0, 10));
    tiny.rotation = 0.0001f;
    const std::vector<LegacyParticleVertex> diamond = t::Build(h, {tiny});
    EXPECT_NEAR(t::Distance(diamond[0].position, diamond[1].position), 1.0f / std::sqrt(2.0f), 1e-4f);
    // Screen-stretched without velocity: a quad of no area (P0 = P1, P2 = P3).
    const std::vector<LegacyParticleVertex> still = t::Build(t::Record(kLegacyRenderScreenStretched), {t::At(Vector3f(0, 0, 10))});
    EXPECT_LT(t::Distance(still[0].position, still[1].position), 1e-5f);
    EXPECT_LT(t::Distance(still[2].position, still[3].position), 1e-5f);
    // Stretched: the tail trails behind a particle moving along +x (length 2 x size / speed x speed).
    LegacyParticle moving = t::At(Vector3f(0, 0, 10));
    moving.velocity = Vector3f(4, 0, 0);
    const std::vector<LegacyParticleVertex> streak = t::Build(t::Record(kLegacyRenderStretched), {moving});
    EXPECT_NEAR(streak[0].position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(streak[1].position.x, -2.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(streak[0].position.y - streak[3].position.y), 1.0f, 1e-4f);
    // Sorted: the smallest key (here the farthest particle, key -z) first.
    const std::vector<LegacyParticleVertex> sorted =
        t::Build(t::Record(kLegacyRenderSortedBillboard), {t::At(Vector3f(0, 0, 1)), t::At(Vector3f(5, 0, 5))});
    EXPECT_NEAR(sorted[0].position.z, 5.0f, 1e-5f);
    EXPECT_NEAR(sorted[4].position.z, 1.0f, 1e-5f);
    // Four frames shown twice over the life: 0, 1, 2, 3, 0, 1, 2, 3; a new particle frame 0.
    LegacyUVFrame frames[4];
    for (int i = 0; i < 4; ++i)
        frames[i] = LegacyUVFrame{0.25f * float(i), 0.0f, 0.25f, 1.0f};
    LegacyParticleRenderData sheet = t::Record(kLegacyRenderBillboard);
    sheet.uvFrameCount = 4;
    sheet.uvCycleFrames = 8;
    std::vector<LegacyParticle> ages;
    for (int k = 0; k < 8; ++k)
    {
        LegacyParticle p = t::At(Vector3f(0, 0, 10));
        p.energy = 1.0f - (float(k) + 0.5f) / 8.0f;
        ages.push_back(p);
    }
    const std::vector<LegacyParticleVertex> uv = t::Build(sheet, ages, frames);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(uv[size_t(4 * k)].u, 0.25f * float(k % 4), 1e-6f) << k;
    EXPECT_NEAR(t::Build(sheet, {t::At(Vector3f(0, 0, 10))}, frames)[0].u, 0.0f, 1e-6f);
}
