// The skinned mesh combiner and the atlas cache on real meshes, renderers and textures: bones
// re-targeted by name (repeatable onto another skeleton), one combined mesh whose weights point
// into the skeleton list and whose coordinates sit in each part's own atlas rectangle, the same
// atlas for the same textures in any order, and the two mends: a part without a texture keeps
// its coordinates and shifts nobody, a part whose anchor is unknown is left out whole.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/QuarnPropertySheet.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Vector2.h"
#include "framework/logging/LogChannel.h"
#include "framework/logging/LogItem.h"
#include "framework/scene/SceneCalls.h"
#include "framework/scene/SkinnedMeshCombiner.h"
#include "platform/managed/Format.h"
#include "tests/framework/scene/world/SceneWorldSupport.h"

namespace skinnedmeshcombiner_tests
{
using namespace VelmoraRuntime;
using QuarnEngine::BoneWeight;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
typedef managed::Object MObj;

std::string Utf8(const managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string();
}

class Lines : public LogListener
{
public:
    std::vector<std::string> lines;
    void OnLog(LogItem item) override
    {
        if (Utf8(item.ChannelName.Get()) == SkinnedMeshCombiner::kLogName)
            lines.push_back(std::to_string(int(item.Level)) + ":" + Utf8(item.Message.Get()));
    }
};

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

class SkinnedMeshCombinerTest : public ::testing::Test
{
protected:
    void SetUp() override { LogChannel::AddListener(lines.Get()); }
    void TearDown() override { LogChannel::RemoveListener(lines.Get()); }

    QuarnEngine::Transform* T(GameObject* go) { return static_cast<QuarnEngine::Transform*>(sceneworld::SceneWorld::Wrap(&go->GetTransform())); }
    // root > hips > (spine > head, leg)
    struct Skeleton
    {
        GameObject *root, *hips, *spine, *head, *leg;
    };
    Skeleton MakeSkeleton(const char* rootName, float x)
    {
        Skeleton s;
        s.root = w.Make(rootName, Vector3f(x, 0, 0));
        s.hips = w.Make("hips", Vector3f(x, 1, 0), s.root);
        s.spine = w.Make("spine", Vector3f(x, 1.5f, 0), s.hips);
        s.head = w.Make("head", Vector3f(x, 2, 0), s.spine);
        s.leg = w.Make("leg", Vector3f(x, 0.5f, 0), s.hips);
        return s;
    }
    managed::Ref<QuarnEngine::Texture2D> Texture(const char* name, int size = 4)
    {
        managed::Ref<QuarnEngine::Texture2D> t = QuarnEngine::Texture2D::Construct(size, size, 4, false);
        SceneCalls::SetName(t.Get(), name);
        t->Apply(false, false);
        return t;
    }
    // A part of `quads` quads (uv corners 0..1) weighted wholly to the given bones (one per quad),
    // on its own object, textured when given a texture.
    QuarnEngine::SkinnedMeshRenderer* Part(const char* name, const std::vector<GameObject*>& bones, QuarnEngine::Texture2D* texture)
    {
        GameObject* go = w.Make(name);
        managed::Ref<QuarnEngine::Object> r = SceneCalls::AddComponentTo(sceneworld::SceneWorld::Wrap(go),
                                                                         QuarnEngine::SkinnedMeshRenderer::StaticClass());
        managed::Ref<QuarnEngine::Mesh> mesh = QuarnEngine::Mesh::Construct();
        const size_t n = bones.size() * 4;
        managed::Ref<managed::Array> v = managed::Array::New(managed::ClassOf<Vector3>(), n);
        managed::Ref<managed::Array> uv = managed::Array::New(managed::ClassOf<Vector2>(), n);
        managed::Ref<managed::Array> bw = managed::Array::New(managed::ClassOf<BoneWeight>(), n);
        managed::Ref<managed::Array> tri = managed::Array::New(managed::ClassOf<int32_t>(), bones.size() * 6);
        for (size_t q = 0; q < bones.size(); ++q)
        {
            const Vector2 corners[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
            for (size_t c = 0; c < 4; ++c)
            {
                v->Data<Vector3>()[q * 4 + c] = Vector3(corners[c].x + float(q), corners[c].y, 0);
                uv->Data<Vector2>()[q * 4 + c] = corners[c];
                BoneWeight& b = bw->Data<BoneWeight>()[q * 4 + c];
                b = BoneWeight{};
                b.m_Weight0 = 1;
                b.m_BoneIndex0 = int32_t(q);
            }
            const int32_t k = int32_t(q * 4), t[6] = {k, k + 1, k + 2, k + 2, k + 1, k + 3};
            std::copy(t, t + 6, tri->Data<int32_t>() + q * 6);
        }
        mesh->set_vertices(v.Get());
        mesh->set_uv(uv.Get());
        mesh->SetTriangles(tri.Get(), 0, false);
        Call<void (*)(MObj*, managed::Array*)>("QuarnEngine.Mesh::set_boneWeights")(mesh.Get(), bw.Get());
        Call<void (*)(MObj*, MObj*)>("QuarnEngine.SkinnedMeshRenderer::set_sharedMesh")(r.Get(), mesh.Get());
        std::vector<QuarnEngine::Transform*> ts;
        managed::Ref<managed::Array> boneArray = managed::Array::New(QuarnEngine::Transform::StaticClass(), bones.size());
        for (size_t i = 0; i < bones.size(); ++i)
            boneArray->SetRef(int64_t(i), T(bones[i]));
        Call<void (*)(MObj*, managed::Array*)>("QuarnEngine.SkinnedMeshRenderer::set_bones")(r.Get(), boneArray.Get());
        Material* m = Material::CreateMaterial(nullptr, 0);
        // A material without a shader keeps the textures of the slots it was saved with.
        managed::Ref<managed::String> mainTex = managed::String::NewUTF8("_MainTex");
        m->GetSavedProperties().InsertTexEnv(QuarnEngine::ShaderMembers::PropertyToID(mainTex.Get()), QuarnTexEnv());
        managed::Object* material = sceneworld::SceneWorld::Wrap(m);
        if (texture != nullptr)
            SceneCalls::SetMainTexture(material, texture);
        SceneCalls::SetSharedMaterial(r.Get(), material);
        return static_cast<QuarnEngine::SkinnedMeshRenderer*>(r.Get());
    }
    static std::vector<managed::Object*> BonesOf(managed::Object* renderer)
    {
        managed::Array* a = Call<managed::Array* (*)(MObj*)>("QuarnEngine.SkinnedMeshRenderer::get_bones")(renderer);
        std::vector<managed::Object*> out;
        for (uint64_t i = 0; a != nullptr && i < a->GetLength(); ++i)
            out.push_back(a->GetRef(int64_t(i)));
        return out;
    }
    managed::Ref<QuarnEngine::Mesh> CombinedMesh(managed::Object* renderer)
    {
        return managed::Ref<QuarnEngine::Mesh>(static_cast<QuarnEngine::Mesh*>(
            Call<MObj* (*)(MObj*)>("QuarnEngine.SkinnedMeshRenderer::get_sharedMesh")(renderer)));
    }
    managed::Ref<QuarnEngine::Object> CombinedRenderer(GameObject* target)
    {
        return SceneCalls::ComponentOn(sceneworld::SceneWorld::Wrap(target), QuarnEngine::SkinnedMeshRenderer::StaticClass());
    }

    sceneworld::SceneWorld w;
    managed::Ref<Lines> lines = managed::New<Lines>();
};

TEST_F(SkinnedMeshCombinerTest, RebindTargetsBonesByNameAndCanBeRepeated)
{
    Skeleton authored = MakeSkeleton("authored", 0);
    Skeleton a = MakeSkeleton("rigA", 10);
    Skeleton b = MakeSkeleton("rigB", 20);
    GameObject* stray = w.Make("tail", Vector3f(0, 0, 0));
    QuarnEngine::SkinnedMeshRenderer* body = Part("body", {authored.hips, authored.head, stray}, nullptr);
    SkinnedMeshCombiner combiner;
    combiner.AddPart(body, nullptr);
    combiner.Rebind(T(a.root));
    std::vector<managed::Object*> bound = BonesOf(body);
    ASSERT_EQ(bound.size(), 3u);
    EXPECT_EQ(bound[0], T(a.hips));
    EXPECT_EQ(bound[1], T(a.head));
    EXPECT_EQ(bound[2], nullptr);
    ASSERT_EQ(lines->lines.size(), 1u);
    EXPECT_EQ(lines->lines[0], "2:Bone not found in the skeleton: tail");
    combiner.Rebind(T(b.root));
    bound = BonesOf(body);
    EXPECT_EQ(bound[0], T(b.hips));
    EXPECT_EQ(bound[1], T(b.head));
    // Depth-first, parent before children: the skeleton list in that order.
    const std::vector<managed::Ref<QuarnEngine::Transform>> skeleton = combiner.Skeleton();
    ASSERT_EQ(skeleton.size(), 5u);
    EXPECT_EQ(skeleton[0].Get(), T(b.root));
    EXPECT_EQ(skeleton[1].Get(), T(b.hips));
    EXPECT_EQ(skeleton[2].Get(), T(b.spine));
    EXPECT_EQ(skeleton[3].Get(), T(b.head));
    EXPECT_EQ(skeleton[4].Get(), T(b.leg));
}

TEST_F(SkinnedMeshCombinerTest, CombinesPartsIntoOneMeshWithEachPartInItsOwnAtlasRectangle)
{
    Skeleton rig = MakeSkeleton("rig", 0);
    managed::Ref<QuarnEngine::Texture2D> skin = Texture("skin", 4);
    managed::Ref<QuarnEngine::Texture2D> cloth = Texture("cloth", 8);
    // The middle part has no texture: it keeps its coordinates and shifts nobody's rectangle.
    QuarnEngine::SkinnedMeshRenderer* body = Part("body", {rig.hips, rig.spine}, skin.Get());
    QuarnEngine::SkinnedMeshRenderer* plain = Part("plain", {rig.leg}, nullptr);
    QuarnEngine::SkinnedMeshRenderer* coat = Part("coat", {rig.head}, cloth.Get());
    managed::Ref<managed::Object> bodyTexture = SceneCalls::MainTexture(SceneCalls::SharedMaterial(body).Get());
    ASSERT_EQ(bodyTexture.Get(), static_cast<managed::Object*>(skin.Get()));
    SkinnedMeshCombiner combiner;
    combiner.AddPart(body, nullptr);
    combiner.AddPart(plain, nullptr);
    combiner.AddPart(coat, nullptr);
    combiner.Rebind(T(rig.root));
    GameObject* target = w.Make("character");
    combiner.Combine(static_cast<QuarnEngine::Object*>(sceneworld::SceneWorld::Wrap(target)));
    w.Frame(); // the parts' objects go at the end of the frame
    EXPECT_FALSE(SceneCalls::IsAlive(body));
    EXPECT_FALSE(SceneCalls::IsAlive(coat));

    managed::Ref<QuarnEngine::Object> renderer = CombinedRenderer(target);
    ASSERT_TRUE(renderer);
    managed::Ref<QuarnEngine::Mesh> mesh = CombinedMesh(renderer.Get());
    ASSERT_TRUE(mesh);
    EXPECT_EQ(SceneCalls::Name(mesh.Get()), SkinnedMeshCombiner::kMeshName);
    EXPECT_EQ(static_cast<::Object*>(ScriptingObjectGetCachedPtr(mesh.Get()))->GetHideFlags(), 52u);
    ASSERT_EQ(SceneCalls::VertexCount(mesh.Get()), 16);
    // Weights point into the skeleton list (root, hips, spine, head, leg).
    managed::Ref<managed::Array> weights(Call<managed::Array* (*)(MObj*)>("QuarnEngine.Mesh::get_boneWeights")(mesh.Get()));
    ASSERT_EQ(weights->GetLength(), 16u);
    EXPECT_EQ(weights->Data<BoneWeight>()[0].m_BoneIndex0, 1);
    EXPECT_EQ(weights->Data<BoneWeight>()[4].m_BoneIndex0, 2);
    EXPECT_EQ(weights->Data<BoneWeight>()[8].m_BoneIndex0, 4);
    EXPECT_EQ(weights->Data<BoneWeight>()[12].m_BoneIndex0, 3);
    EXPECT_EQ(BonesOf(renderer.Get()).size(), 5u);
    managed::Ref<managed::Array> poses(Call<managed::Array* (*)(MObj*)>("QuarnEngine.Mesh::get_bindposes")(mesh.Get()));
    EXPECT_EQ(poses->GetLength(), 5u);

    // The atlas and the rectangle of each name, as the cache answers in either order.
    managed::Ref<QuarnEngine::Texture2D> atlas;
    std::vector<QuarnEngine::Rect> rects;
    ASSERT_TRUE(TextureAtlasCache::Instance()->Pack({cloth.Get(), skin.Get()}, atlas, rects));
    const QuarnEngine::Rect clothRect = rects[0], skinRect = rects[1];
    std::vector<QuarnEngine::Rect> again;
    managed::Ref<QuarnEngine::Texture2D> same;
    ASSERT_TRUE(TextureAtlasCache::Instance()->Pack({skin.Get(), cloth.Get()}, same, again));
    EXPECT_EQ(same.Get(), atlas.Get());
    EXPECT_EQ(again[0].m_XMin, skinRect.m_XMin);
    EXPECT_EQ(again[1].m_XMin, clothRect.m_XMin);
    EXPECT_NE(skinRect.m_XMin == clothRect.m_XMin && skinRect.m_YMin == clothRect.m_YMin, true);
    EXPECT_EQ(SceneCalls::MainTexture(SceneCalls::SharedMaterial(renderer.Get()).Get()).Get(), static_cast<managed::Object*>(atlas.Get()));

    managed::Ref<managed::Array> uv = mesh->get_uv();
    const Vector2* c = uv->Data<Vector2>();
    auto expectIn = [&](size_t vertex, const QuarnEngine::Rect& r, Vector2 old) {
        EXPECT_NEAR(c[vertex].x, old.x * r.m_Width + r.m_XMin, 1e-6f) << vertex;
        EXPECT_NEAR(c[vertex].y, old.y * r.m_Height + r.m_YMin, 1e-6f) << vertex;
    };
    expectIn(3, skinRect, Vector2(1, 1));
    expectIn(7, skinRect, Vector2(1, 1));
    EXPECT_EQ(c[11].x, 1.0f); // the untextured part keeps (1, 1)
    EXPECT_EQ(c[11].y, 1.0f);
    expectIn(15, clothRect, Vector2(1, 1));
    expectIn(12, clothRect, Vector2(0, 0));

    // The cache holds its atlas weakly: once it is gone a new one is packed.
    const size_t entries = TextureAtlasCache::Instance()->EntryCount();
    SceneCalls::DestroyImmediate(atlas.Get());
    managed::Ref<QuarnEngine::Texture2D> remade;
    ASSERT_TRUE(TextureAtlasCache::Instance()->Pack({skin.Get(), cloth.Get()}, remade, again));
    EXPECT_TRUE(SceneCalls::IsAlive(remade.Get()));
    EXPECT_NE(remade.Get(), atlas.Get());
    EXPECT_EQ(TextureAtlasCache::Instance()->EntryCount(), entries);
    EXPECT_EQ(SceneCalls::Name(remade.Get()), TextureAtlasCache::kAtlasName);
    EXPECT_FALSE(TextureAtlasCache::Instance()->Pack({}, remade, again));
}

TEST_F(SkinnedMeshCombinerTest, APartWithAnUnknownAnchorIsLeftOutWholeAndKept)
{
    Skeleton rig = MakeSkeleton("rig", 0);
    GameObject* elsewhere = w.Make("hand", Vector3f(0, 0, 0));
    QuarnEngine::SkinnedMeshRenderer* body = Part("body", {rig.hips}, Texture("a").Get());
    QuarnEngine::SkinnedMeshRenderer* sword = Part("sword", {rig.spine, rig.head}, Texture("b").Get());
    QuarnEngine::SkinnedMeshRenderer* hat = Part("hat", {rig.head}, nullptr);
    SkinnedMeshCombiner combiner;
    combiner.Combine(nullptr);
    ASSERT_EQ(lines->lines.size(), 1u);
    EXPECT_EQ(lines->lines[0], "3:Combine needs a Rebind first");
    combiner.AddPart(body, nullptr);
    combiner.AddPart(sword, T(elsewhere));
    combiner.AddPart(hat, T(rig.head));
    combiner.Rebind(T(rig.root));
    GameObject* target = w.Make("character");
    combiner.Combine(static_cast<QuarnEngine::Object*>(sceneworld::SceneWorld::Wrap(target)));
    w.Frame();
    ASSERT_EQ(lines->lines.size(), 2u);
    EXPECT_EQ(lines->lines[1], "3:Anchor not found in the skeleton: hand");
    EXPECT_TRUE(SceneCalls::IsAlive(sword));
    EXPECT_FALSE(SceneCalls::IsAlive(hat));
    managed::Ref<QuarnEngine::Mesh> mesh = CombinedMesh(CombinedRenderer(target).Get());
    ASSERT_EQ(SceneCalls::VertexCount(mesh.Get()), 8);
    managed::Ref<managed::Array> weights(Call<managed::Array* (*)(MObj*)>("QuarnEngine.Mesh::get_boneWeights")(mesh.Get()));
    ASSERT_EQ(weights->GetLength(), 8u);
    EXPECT_EQ(weights->Data<BoneWeight>()[4].m_BoneIndex0, 3); // the hat's head
    // The hat sits at its anchor: its first corner (0, 0, 0) moved to the head at (0, 2, 0).
    const Vector3* v = mesh->get_vertices()->Data<Vector3>();
    EXPECT_NEAR(v[4].y, 2.0f, 1e-5f);
    // Only the body's texture went into the atlas: the hat keeps its coordinates.
    EXPECT_EQ(mesh->get_uv()->Data<Vector2>()[7].x, 1.0f);
}
} // namespace skinnedmeshcombiner_tests
