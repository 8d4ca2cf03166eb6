// The effect material cache on real materials of a shader found by name: equal keys share one
// material until the last release destroys it, a partial fade's keyword and property, the
// all-off key storing nothing, keys differing only in the offset, the 397 hash with a missing
// texture skipping its step, and the logged failures (missing shader, unknown materials).
#include <gtest/gtest.h>
#include <cstring>
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "framework/render/EffectMaterialCache.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace velmorarenderertests
{
void EnsureRenderBindings();
}

namespace effectmaterialcachetests
{
typedef managed::Object MObj;
using VelmoraRuntime::EffectMaterialCache;
using VelmoraRuntime::MaterialKey;
typedef VelmoraRuntime::EffectShaderNames N;

bool KeywordOn(MObj* m, const char* name)
{
    static managed::InternalCall<bool (*)(MObj*, managed::String*)> call("QuarnEngine.Material::IsKeywordEnabled");
    managed::Ref<managed::String> s = managed::String::NewUTF8(name);
    return call(m, s.Get());
}

float FloatOf(MObj* m, const char* name)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(name);
    return QuarnEngine::MaterialMembers::GetFloat(m, s.Get());
}

bool Alive(MObj* m)
{
    return QuarnEngine::ObjectIdentity::IsAlive(static_cast<QuarnEngine::Object*>(m));
}

bool Logged(const char* text)
{
    return behaviourtest::LogContains(text);
}

// The behaviour world and the shader classes come with the renderer tests of this program.
class EffectMaterialCacheTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { velmorarenderertests::EnsureRenderBindings(); }
    void SetUp() override
    {
        m_Mapper = static_cast<ScriptMapper*>(
            Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerPtr(kScriptMapperSlot, m_Mapper);
        m_Shader = static_cast<::Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        SerializedShader& form = *m_Shader->GetParsedForm();
        form.m_Name = N::kShader;
        SerializedPass pass;
        pass.m_ProgramMask = 6;
        pass.m_Programs[1].m_SubPrograms.resize(1);
        pass.m_Programs[2].m_SubPrograms.resize(1);
        SerializedSubShader sub;
        sub.m_Passes.push_back(pass);
        form.m_SubShaders.push_back(sub);
        m_Shader->PostLoad(0);
        m_Mapper->AddShader(m_Shader);
        behaviourtest::Logged().clear();
    }
    void TearDown() override
    {
        DeleteObject(m_Shader);
        SetManagerPtr(kScriptMapperSlot, nullptr);
        DeleteObject(m_Mapper);
    }
    ScriptMapper* m_Mapper = nullptr;
    ::Shader* m_Shader = nullptr;
    behaviourtest::World world;
};
} // namespace effectmaterialcachetests

using namespace effectmaterialcachetests;

TEST_F(EffectMaterialCacheTest, EqualKeysShareOneMaterialUntilTheLastRelease)
{
    const int32_t entries = EffectMaterialCache::EntryCount();
    MaterialKey key;
    key.Strength = 0.2f;
    managed::Ref<QuarnEngine::Material> a = EffectMaterialCache::Get(key);
    managed::Ref<QuarnEngine::Material> b = EffectMaterialCache::Get(key);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(EffectMaterialCache::UserCount(a.Get()), 2);
    EXPECT_TRUE(KeywordOn(a.Get(), N::kStrengthKeyword));
    EXPECT_FLOAT_EQ(FloatOf(a.Get(), N::kStrengthProperty), 0.2f);
    EffectMaterialCache::Release(a.Get());
    EXPECT_TRUE(Alive(a.Get()));
    EffectMaterialCache::Release(b.Get());
    // Destroyed (while playing, at the end of the frame) and forgotten at once.
    EXPECT_EQ(EffectMaterialCache::UserCount(a.Get()), 0);
    world.Frame();
    EXPECT_FALSE(Alive(a.Get()));
    EXPECT_EQ(EffectMaterialCache::EntryCount(), entries);
    // Released once more: unknown now, logged, nothing changes.
    EffectMaterialCache::Release(a.Get());
    EXPECT_TRUE(Logged("EffectMaterialCache: releasing a material the cache does not know"));
}

TEST_F(EffectMaterialCacheTest, GroupsSwitchTheirKeywordsAndProperties)
{
    MaterialKey fade;
    fade.Fade = 128;
    managed::Ref<QuarnEngine::Material> partial = EffectMaterialCache::Get(fade);
    ASSERT_TRUE(partial);
    EXPECT_TRUE(KeywordOn(partial.Get(), N::kFadePartialKeyword));
    EXPECT_FALSE(KeywordOn(partial.Get(), N::kFadeKeyword));
    EXPECT_FALSE(KeywordOn(partial.Get(), N::kStrengthKeyword));
    EXPECT_FLOAT_EQ(FloatOf(partial.Get(), N::kFadeProperty), 1.0f - 128.0f / 255.0f);
    fade.Fade = 255;
    managed::Ref<QuarnEngine::Material> full = EffectMaterialCache::Get(fade);
    EXPECT_TRUE(KeywordOn(full.Get(), N::kFadeKeyword));

    MaterialKey pair;
    pair.PairEnabled = true;
    MaterialKey shifted = pair;
    shifted.Offset = QuarnEngine::Vector2(0.01f, 0);
    managed::Ref<QuarnEngine::Material> p1 = EffectMaterialCache::Get(pair);
    managed::Ref<QuarnEngine::Material> p2 = EffectMaterialCache::Get(shifted);
    ASSERT_TRUE(p1 && p2);
    EXPECT_NE(p1.Get(), p2.Get()) << "keys that differ only in the offset";
    EXPECT_TRUE(KeywordOn(p2.Get(), N::kPairKeyword));
    managed::Ref<managed::String> off = managed::String::NewUTF8(N::kOffsetProperty);
    EXPECT_FLOAT_EQ(QuarnEngine::MaterialMembers::GetVector(p2.Get(), off.Get()).x, 0.01f);
    for (QuarnEngine::Material* m : {partial.Get(), full.Get(), p1.Get(), p2.Get()})
        EffectMaterialCache::Release(m);
}

TEST_F(EffectMaterialCacheTest, AnAllOffKeyStoresNothingAndFailuresAreLogged)
{
    const int32_t entries = EffectMaterialCache::EntryCount();
    MaterialKey off;
    EXPECT_FALSE(EffectMaterialCache::Get(off));
    EXPECT_EQ(EffectMaterialCache::EntryCount(), entries);
    EffectMaterialCache::Release(nullptr);
    EXPECT_TRUE(Logged("EffectMaterialCache: releasing a material the cache does not know"));
    // Without the shader: logged, null, nothing stored.
    SetManagerPtr(kScriptMapperSlot, nullptr);
    MaterialKey on;
    on.Strength = 1;
    EXPECT_FALSE(EffectMaterialCache::Get(on));
    EXPECT_TRUE(Logged("EffectMaterialCache: the effect shader \"Velmora/UI/Effect\" is missing"));
    EXPECT_EQ(EffectMaterialCache::EntryCount(), entries);
    SetManagerPtr(kScriptMapperSlot, m_Mapper);
}

TEST(MaterialKeyTest, TheHashStepsBy397AndAMissingTextureSkipsItsStep)
{
    MaterialKey k;
    k.Strength = 0.5f;
    k.TextureMode = 2;
    k.FirstMode = 3;
    k.SecondMode = 4;
    k.Fade = 7;
    int32_t bits;
    float half = 0.5f;
    std::memcpy(&bits, &half, sizeof(bits));
    auto step = [](uint32_t h, int32_t f) { return (h * 397u) ^ uint32_t(f); };
    // Strength, [no texture], mode, strength 0, pair false, colour, mode, colour, mode, offset, fade.
    uint32_t h = uint32_t(bits);
    h = step(h, 2);
    h = step(h, 0);
    h = step(h, 0);
    h = step(h, k.FirstColor.GetHashCode());
    h = step(h, 3);
    h = step(h, k.SecondColor.GetHashCode());
    h = step(h, 4);
    h = step(h, k.Offset.GetHashCode());
    h = step(h, 7);
    EXPECT_EQ(k.GetHashCode(), int32_t(h));
    MaterialKey other = k;
    EXPECT_TRUE(other == k);
    other.TextureStrength = 0.25f;
    EXPECT_FALSE(other == k);
}
