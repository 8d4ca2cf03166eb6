// Legacy emitters: the frame step and its list, emission counts with the carry, one-shot bursts,
// the emitter's velocity, the ellipsoid's shell and tangents, and the mesh emitter's vertex and
// triangle choices, including meshes that give no usable triangle.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/legacy/LegacyParticleStreams.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "engine/player/PlayerLoop.h"
#include "tests/engine/particles/legacy/LegacyParticlesTestSupport.h"

namespace legacyemitter_tests
{
float Length(const Vector3f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
} // namespace legacyemitter_tests

class LegacyEmitterTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetLegacyParticleRandomStreams(); }
    void TearDown() override
    {
        for (GameObject* go : objects)
            legacyparticles_tests::DestroyObject(go);
        for (Object* o : assets)
            legacyparticles_tests::Destroy(o);
        SetLegacyFrameDelta(0.0f);
    }
    template <class T>
    T* Make(std::vector<const Type*> more = {}, const Vector3f& at = Vector3f(0, 0, 0))
    {
        std::vector<const Type*> types = {TypeOf<T>()};
        types.insert(types.end(), more.begin(), more.end());
        GameObject* go = legacyparticles_tests::MakeObject(types, at);
        objects.push_back(go);
        return go->QueryComponent<T>();
    }
    std::vector<GameObject*> objects;
    std::vector<Object*> assets;
};

TEST_F(LegacyEmitterTest, ListFrameStepAndContinuousEmissionCarry)
{
    const int before = CountLegacyEmitters();
    EllipsoidParticleEmitter* e = Make<EllipsoidParticleEmitter>();
    EXPECT_EQ(CountLegacyEmitters(), before + 1);
    // 50 per second at 60 frames per second: 0 or 1 a frame, 50 over the second.
    for (int f = 0; f < 60; ++f)
    {
        const size_t n = e->GetParticles().size();
        UpdateAllLegacyParticlesWith(1.0f / 60.0f, true);
        EXPECT_LE(e->GetParticles().size() - n, 1u);
    }
    EXPECT_GE(e->GetParticles().size(), 49u);
    EXPECT_LE(e->GetParticles().size(), 50u);
    EXPECT_TRUE(e->GetInfo().hasEmitted);
    EXPECT_TRUE(e->GetInfo().isEmitting);
    // A delta below 0.0001 s, or a world not playing, changes nothing.
    const size_t n = e->GetParticles().size();
    const LegacyParticle first = e->GetParticles()[0];
    UpdateAllLegacyParticlesWith(0.00005f, true);
    UpdateAllLegacyParticlesWith(0.1f, false);
    EXPECT_EQ(e->GetParticles().size(), n);
    EXPECT_EQ(std::memcmp(&first, &e->GetParticles()[0], sizeof(first)), 0);
    // Disabled: stays listed, frozen.
    e->SetEnabled(false);
    UpdateAllLegacyParticlesWith(0.5f, true);
    EXPECT_EQ(e->GetParticles().size(), n);
    EXPECT_TRUE(e->IsInEmitterList());
    // Deactivated: leaves the list and forgets that it emitted; particles stay.
    e->SetEnabled(true);
    e->GetGameObject().Deactivate(kNormalDeactivate);
    EXPECT_FALSE(e->IsInEmitterList());
    EXPECT_FALSE(e->GetInfo().hasEmitted);
    EXPECT_EQ(e->GetParticles().size(), n);
    e->GetGameObject().Activate();
    EXPECT_TRUE(e->IsInEmitterList());
    EXPECT_EQ(CountLegacyEmitters(), before + 1);
}

TEST_F(LegacyEmitterTest, RatesCapacityEnergyAndOneShot)
{
    EllipsoidParticleEmitter* e = Make<EllipsoidParticleEmitter>();
    // minEmission above maxEmission still gives rates between the two.
    e->minEmission = 100.0f;
    e->maxEmission = 10.0f;
    e->maxEnergy = 100.0f;
    e->minEnergy = 100.0f;
    UpdateAllLegacyParticlesWith(1.0f, true);
    EXPECT_GE(e->GetParticles().size(), 10u);
    EXPECT_LE(e->GetParticles().size(), 100u);
    // A capacity target of 16250 at most: 1000 per second living 30 seconds.
    e->minEmission = e->maxEmission = 1000.0f;
    e->minEnergy = e->maxEnergy = 30.0f;
    for (int f = 0; f < 20; ++f)
        UpdateAllLegacyParticlesWith(1.0f, true);
    EXPECT_EQ(e->GetParticles().size(), size_t(kLegacyMaxParticles));
    // A negative maxEnergy reads as 0 in the info, and new energies are never negative.
    // (A negative life expects no particles: nothing is emitted.)
    e->ClearParticles();
    e->minEnergy = e->maxEnergy = -5.0f;
    UpdateAllLegacyParticlesWith(0.1f, true);
    EXPECT_EQ(e->GetInfo().maxEnergy, 0.0f);
    EXPECT_TRUE(e->GetParticles().empty());
    // Lives drawn below zero start at 0.
    e->minEnergy = -5.0f;
    e->maxEnergy = 2.0f;
    UpdateAllLegacyParticlesWith(0.1f, true);
    ASSERT_FALSE(e->GetParticles().empty());
    bool clamped = false;
    for (const LegacyParticle& p : e->GetParticles())
    {
        EXPECT_GE(p.startEnergy, 0.0f);
        clamped = clamped || p.startEnergy == 0.0f;
    }
    EXPECT_TRUE(clamped);

    EllipsoidParticleEmitter* shot = Make<EllipsoidParticleEmitter>();
    shot->oneShot = true;
    shot->minEmission = shot->maxEmission = 7.4f;
    shot->minEnergy = shot->maxEnergy = 1.0f;
    UpdateAllLegacyParticlesWith(0.1f, true);
    EXPECT_EQ(shot->GetParticles().size(), 7u);
    UpdateAllLegacyParticlesWith(0.1f, true);
    EXPECT_EQ(shot->GetParticles().size(), 7u); // not again while any lives
    shot->GetParticles().clear();
    UpdateAllLegacyParticlesWith(0.1f, true);
    EXPECT_EQ(shot->GetParticles().size(), 7u);
}

TEST_F(LegacyEmitterTest, EmitterVelocityInWorldAndLocalSpace)
{
    EllipsoidParticleEmitter* e = Make<EllipsoidParticleEmitter>();
    e->emitterVelocityScale = 0.1f;
    e->localVelocity = Vector3f(0, 0, 1);
    Transform& t = e->GetGameObject().GetTransform();
    t.SetRotation(Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f)); // 90 degrees about y
    // The first emission resets both positions: no emitter movement.
    e->ResetEmitterPosition();
    Vector3f v;
    Matrix3x3f r;
    e->ComputeEmitVelocity(50.0f, v, r);
    EXPECT_NEAR(v.x, 1.0f, 1e-5f);
    EXPECT_NEAR(v.z, 0.0f, 1e-5f);
    // A move of 1 unit in a 0.02 s frame adds 50 x the scale.
    t.SetPosition(Vector3f(0, 1, 0));
    e->TimedEmit(0.02f); // records the new position as the emitter's
    e->ResetEmitterPosition();
    t.SetPosition(Vector3f(0, 2, 0));
    e->ComputeEmitVelocity(50.0f, v, r);
    EXPECT_NEAR(v.y, 50.0f * 0.1f, 1e-4f);
    // Local space: the movement adds nothing; world velocity turns into the emitter's axes.
    e->useWorldSpace = false;
    e->localVelocity = Vector3f(0, 0, 0);
    e->worldVelocity = Vector3f(1, 0, 0);
    t.SetPosition(Vector3f(5, 5, 5));
    e->ComputeEmitVelocity(50.0f, v, r);
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    EXPECT_NEAR(v.z, 1.0f, 1e-5f);
    EXPECT_NEAR(v.y, 0.0f, 1e-5f);
}

TEST_F(LegacyEmitterTest, EllipsoidShellPathAndTangents)
{
    namespace t = legacyemitter_tests;
    EllipsoidParticleEmitter* e = Make<EllipsoidParticleEmitter>();
    e->m_Ellipsoid = Vector3f(2, 1, 3);
    e->m_MinEmitterRange = 1.0f;
    SetLegacyFrameDelta(0.0f);
    e->Emit(200, 1.0f);
    ASSERT_EQ(e->GetParticles().size(), 200u);
    for (const LegacyParticle& p : e->GetParticles())
    {
        const Vector3f q(p.position.x / 2.0f, p.position.y / 1.0f, p.position.z / 3.0f);
        EXPECT_NEAR(t::Length(q), 1.0f, 1e-4f); // on the surface
        EXPECT_EQ(p.color.a, 255);
        EXPECT_NEAR(p.size, 0.1f, 1e-6f);
    }
    EXPECT_LE(e->GetInfo().boundsMax.x, 2.0001f);
    EXPECT_GE(e->GetInfo().boundsMin.z, -3.0001f);
    // A shell from half the volume: never nearer than the cube root of 0.5 of the way out.
    e->GetParticles().clear();
    e->m_Ellipsoid = Vector3f(1, 1, 1);
    e->m_MinEmitterRange = 0.5f;
    e->Emit(200, 1.0f);
    for (const LegacyParticle& p : e->GetParticles())
        EXPECT_GE(t::Length(p.position), std::cbrt(0.5f) - 1e-4f);
    // Tangent velocity (0, 0, 1): outward from the centre at unit speed.
    e->GetParticles().clear();
    e->tangentVelocity = Vector3f(0, 0, 1);
    e->Emit(50, 1.0f);
    for (const LegacyParticle& p : e->GetParticles())
    {
        const float len = t::Length(p.position);
        EXPECT_NEAR(t::Length(p.velocity), 1.0f, 1e-4f);
        EXPECT_NEAR((p.velocity.x * p.position.x + p.velocity.y * p.position.y + p.velocity.z * p.position.z) / len,
                    1.0f, 1e-4f);
    }
    // A zero ellipsoid: every particle on the emitter's path; at the centre no tangents at all.
    e->GetParticles().clear();
    e->m_Ellipsoid = Vector3f(0, 0, 0);
    e->tangentVelocity = Vector3f(3, 3, 3);
    e->Emit(20, 1.0f);
    for (const LegacyParticle& p : e->GetParticles())
    {
        EXPECT_EQ(t::Length(p.position), 0.0f);
        EXPECT_EQ(t::Length(p.velocity), 0.0f);
        // The animator of the same frame takes the delta off again: energy = life + 0.001.
        EXPECT_NEAR(p.energy, p.startEnergy + 0.001f, 1e-6f);
    }
}

TEST_F(LegacyEmitterTest, MeshVerticesSystematicRandomAndTriangles)
{
    MeshParticleEmitter* e = Make<MeshParticleEmitter>();
    const std::vector<Vector3f> quad = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
    Mesh* mesh = legacyparticles_tests::MakeMesh(quad, {0, 1, 2, 0, 2, 3}, kMeshTopologyTriangles);
    assets.push_back(mesh);
    e->SetMeshID(mesh->GetInstanceID());
    e->m_Systematic = true;
    // Three a frame from four vertices: 0,1,2 then 3,0,1 then 2,3,0.
    const int expected[3][3] = {{0, 1, 2}, {3, 0, 1}, {2, 3, 0}};
    for (int f = 0; f < 3; ++f)
    {
        e->GetParticles().clear();
        e->Emit(3, 1.0f);
        ASSERT_EQ(e->GetParticles().size(), 3u);
        for (int k = 0; k < 3; ++k)
        {
            const Vector3f& p = e->GetParticles()[k].position;
            EXPECT_EQ(p.x, quad[expected[f][k]].x) << f << " " << k;
            EXPECT_EQ(p.y, quad[expected[f][k]].y) << f << " " << k;
        }
    }
    // Random vertices land on vertices; triangles inside the quad.
    e->m_Systematic = false;
    e->GetParticles().clear();
    e->Emit(50, 1.0f);
    for (const LegacyParticle& p : e->GetParticles())
        EXPECT_TRUE((p.position.x == 0.0f || p.position.x == 1.0f) && (p.position.y == 0.0f || p.position.y == 1.0f));
    e->m_InterpolateTriangles = true;
    e->GetParticles().clear();
    e->Emit(100, 1.0f);
    for (const LegacyParticle& p : e->GetParticles())
    {
        EXPECT_GE(p.position.x, -1e-5f);
        EXPECT_LE(p.position.x, 1.0f + 1e-5f);
        EXPECT_GE(p.position.y, -1e-5f);
        EXPECT_LE(p.position.y, 1.0f + 1e-5f);
        EXPECT_GT(p.startEnergy, 0.0f);
    }
    // The transform's scale reaches the spawn points.
    e->GetGameObject().GetTransform().SetLocalScale(Vector3f(2, 2, 2));
    e->m_InterpolateTriangles = false;
    e->m_Systematic = true;
    e->GetParticles().clear();
    e->Emit(4, 1.0f);
    float maxX = 0.0f;
    for (const LegacyParticle& p : e->GetParticles())
        maxX = std::max(maxX, p.position.x);
    EXPECT_NEAR(maxX, 2.0f, 1e-5f);
}

TEST_F(LegacyEmitterTest, StripsSkipDegenerateTrianglesAndUnusableMeshesStayBounded)
{
    MeshParticleEmitter* e = Make<MeshParticleEmitter>();
    e->m_InterpolateTriangles = true;
    // A strip of two quads joined by degenerate triangles through a far vertex 4.
    const std::vector<Vector3f> v = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0),
                                     Vector3f(100, 100, 0)};
    Mesh* strip = legacyparticles_tests::MakeMesh(v, {0, 1, 2, 3, 3, 4, 4, 4, 4, 0, 0, 1, 2}, kMeshTopologyTriangleStrip);
    assets.push_back(strip);
    e->SetMeshID(strip->GetInstanceID());
    e->Emit(300, 1.0f);
    for (const LegacyParticle& p : e->GetParticles())
        EXPECT_LE(p.position.x, 1.0f + 1e-4f); // never on a triangle through vertex 4
    // A strip of degenerate triangles only: the search ends, the records stay zeroed.
    Mesh* flat = legacyparticles_tests::MakeMesh(v, {0, 0, 1, 1, 2, 2}, kMeshTopologyTriangleStrip);
    assets.push_back(flat);
    e->SetMeshID(flat->GetInstanceID());
    e->GetParticles().clear();
    e->Emit(10, 1.0f);
    ASSERT_EQ(e->GetParticles().size(), 10u);
    for (const LegacyParticle& p : e->GetParticles())
    {
        EXPECT_EQ(p.energy, 0.0f);
        EXPECT_EQ(p.size, 0.0f);
    }
    // Fewer than three indices: no triangle to read; the particles start at the emitter.
    Mesh* two = legacyparticles_tests::MakeMesh(v, {0, 1}, kMeshTopologyTriangles);
    assets.push_back(two);
    e->SetMeshID(two->GetInstanceID());
    e->GetParticles().clear();
    e->Emit(10, 1.0f);
    for (const LegacyParticle& p : e->GetParticles())
    {
        EXPECT_EQ(p.position.x, 0.0f);
        EXPECT_GT(p.energy, 0.0f);
    }
    // No mesh at all: the same.
    e->SetMeshID(0);
    e->GetParticles().clear();
    e->Emit(5, 1.0f);
    EXPECT_EQ(e->GetParticles().size(), 5u);
    EXPECT_EQ(e->GetParticles()[0].position.y, 0.0f);
}

// The mesh's indices are checked once per version of its data, not at every emission; an edit of
// the mesh is seen at the next emission.
TEST_F(LegacyEmitterTest, MeshIndicesAreCheckedOnceUntilTheMeshChanges)
{
    MeshParticleEmitter* e = Make<MeshParticleEmitter>();
    e->m_InterpolateTriangles = true;
    const std::vector<Vector3f> v = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(5, 5, 0)};
    Mesh* mesh = legacyparticles_tests::MakeMesh(v, {0, 1, 2}, kMeshTopologyTriangles);
    assets.push_back(mesh);
    e->SetMeshID(mesh->GetInstanceID());
    const uint64_t before = GetLegacyMeshIndexChecks();
    for (int i = 0; i < 5; ++i)
        e->Emit(4, 1.0f);
    EXPECT_EQ(GetLegacyMeshIndexChecks() - before, 1u);
    for (const LegacyParticle& p : e->GetParticles())
        EXPECT_LE(p.position.x + p.position.y, 1.0f + 1e-4f);
    // A new triangle through the far vertex: checked again, and particles land on it.
    ASSERT_TRUE(mesh->SetIndicesFrom16(std::vector<uint16_t>{1, 3, 2}.data(), 3, 0, kMeshTopologyTriangles, true));
    e->GetParticles().clear();
    e->Emit(50, 1.0f);
    EXPECT_EQ(GetLegacyMeshIndexChecks() - before, 2u);
    float farthest = 0.0f;
    for (const LegacyParticle& p : e->GetParticles())
        farthest = std::max(farthest, p.position.x + p.position.y);
    EXPECT_GT(farthest, 2.0f);
}

TEST_F(LegacyEmitterTest, MeshFilterChangeSwitchesTheEmitterMesh)
{
    MeshParticleEmitter* e = Make<MeshParticleEmitter>({&TypeStorage::MeshFilter});
    Mesh* mesh = legacyparticles_tests::MakeMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}, {0, 1, 2},
                                                 kMeshTopologyTriangles);
    assets.push_back(mesh);
    MeshFilter* filter = e->GetGameObject().QueryComponent<MeshFilter>();
    ASSERT_NE(filter, nullptr);
    filter->SetSharedMesh(mesh->GetInstanceID());
    EXPECT_EQ(e->GetMeshID(), mesh->GetInstanceID());
}

TEST_F(LegacyEmitterTest, TheModuleFillsTheLegacySlotAndTheSceneLoadStep)
{
    CleanupLegacyParticles();
    EXPECT_EQ(PlayerLoopCallbacks[kLegacyParticleUpdate], nullptr);
    InitializeLegacyParticles();
    EXPECT_EQ(PlayerLoopCallbacks[kLegacyParticleUpdate], &UpdateAllLegacyParticles);
    // A loaded scene's integration runs one step of its own: without a time manager it does
    // nothing, and registering twice keeps one entry.
    InitializeLegacyParticles();
    const CallbackArray& loaded = EngineCallbacks::Get().At(kSceneLoadedCallbacks);
    int entries = 0;
    for (uint32_t i = 0; i < loaded.GetCount(); ++i)
        if (loaded.GetEntry(i).function == reinterpret_cast<void*>(&UpdateAllLegacyParticles))
            ++entries;
    EXPECT_EQ(entries, 1);
    CleanupLegacyParticles();
    EXPECT_EQ(PlayerLoopCallbacks[kLegacyParticleUpdate], nullptr);
    for (uint32_t i = 0; i < loaded.GetCount(); ++i)
        EXPECT_NE(loaded.GetEntry(i).function, reinterpret_cast<void*>(&UpdateAllLegacyParticles));
    // The streams are reseeded with every load: the same draws again.
    ResetLegacyParticleRandomStreams();
    const float first = LegacyRangedRandom(GetLegacyParticleStream(kLegacyStreamEmission), 0.0f, 1.0f);
    ResetLegacyParticleRandomStreams();
    EXPECT_EQ(LegacyRangedRandom(GetLegacyParticleStream(kLegacyStreamEmission), 0.0f, 1.0f), first);
}
