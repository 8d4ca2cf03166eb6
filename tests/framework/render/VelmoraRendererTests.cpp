// The framework renderer on real mesh renderers and materials: origin materials kept without a
// queue or keyword, shared variants for equal (material, queue, keywords), the keyword index
// assertion, the property block kept after ClearPropertyBlock, culling registration exactly while
// enabled with boxes; the variant cache's weak entries and its copies (hide flags, queue,
// keywords in ascending bits); the keyword set and its enumerator; the modifier registries
// (stable modifiers cached per Cacheable renderer, changing ones asked every time, unregistered
// or destroyed ones never applied from a cached array) and registries finalised off the main
// thread while the main thread refreshes.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/graphics/renderer/bindings/RendererBindings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/bindings/ShaderBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/MaterialPropertyBlock.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "framework/render/CullingManager.h"
#include "framework/render/KeywordSet.h"
#include "framework/render/MaterialVariantCache.h"
#include "framework/render/RendererModifier.h"
#include "framework/render/VelmoraRenderer.h"
#include "framework/scheduling/Scheduler.h"
#include "game/GameNames.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace velmorarenderertests
{
typedef managed::Object MObj;
using VelmoraRuntime::KeywordSet;
using VelmoraRuntime::MaterialVariantCache;
using VelmoraRuntime::RendererModifier;
using VelmoraRuntime::RendererModifierRegistry;
using VelmoraRuntime::VelmoraRenderer;

// A registry that turns on its modifiers' bits and counts the questions.
class BitRegistry : public RendererModifierRegistry
{
public:
    std::vector<std::string> applied;

protected:
    void ApplyModifier(VelmoraRenderer* renderer, RendererModifier* modifier, KeywordSet& keywords,
                       managed::Ref<QuarnEngine::MaterialPropertyBlock>& block) override;
};

class BitModifier : public RendererModifier
{
    MANAGED_OBJECT(BitModifier)
public:
    static inline BitRegistry* registry = nullptr;
    bool stable = true;
    int32_t bit = 5;
    std::string name = "m";
    // Renderers it matches (empty: all); questions asked.
    VelmoraRenderer* only = nullptr;
    int asked = 0;
    bool IsStable() const override { return stable; }
    RendererModifierRegistry* GetRegistry() override { return registry; }
    bool Matches(VelmoraRenderer* r) override
    {
        ++asked;
        return only == nullptr || only == r;
    }
};

void BitRegistry::ApplyModifier(VelmoraRenderer*, RendererModifier* modifier, KeywordSet& keywords,
                                managed::Ref<QuarnEngine::MaterialPropertyBlock>&)
{
    auto* m = static_cast<BitModifier*>(modifier);
    applied.push_back(m->name);
    keywords.Set(m->bit);
}

managed::Class* BitModifierClass()
{
    static managed::Class* k = managed::ClassBuilder<BitModifier>(*managed::GetOrCreateImage(gamenames::kGameAssembly), "",
                                                                 "BitModifier")
                                   .Parent(VelmoraRuntime::RegisterRendererModifierClass())
                                   .Get();
    return k;
}

// The native classes of this program's suites: registered before any suite starts the scripting
// world (which numbers the classes it knows then), whichever suite runs first.
struct ShaderClassesEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        RegisterShaderClasses();
        RegisterMeshClass();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterCameraClass();
    }
};
const ::testing::Environment* const g_ShaderClasses = ::testing::AddGlobalTestEnvironment(new ShaderClassesEnvironment);

template <typename F>
F VRCall(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

// The shader, material and renderer bindings the render tests of this program share.
void EnsureRenderBindings()
{
    static bool started = [] {
        RegisterShaderClasses();
        RegisterMeshClass();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        bindingstest::EnsureBindings();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        if (GetShaderTagCount() == 0)
            InitShaderTags();
        SetScriptingClassForRuntimeType(TypeOf<::Shader>()->GetRuntimeTypeIndex(), QuarnEngine::Shader::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::Material>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::Material::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::MeshRenderer>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::MeshRenderer::StaticClass());
        RegisterShaderScriptingCalls();
        RegisterRendererScriptingCalls();
        RegisterMeshRendererScriptingCalls();
        VelmoraRuntime::RegisterVelmoraRendererClass();
        BitModifierClass();
        for (int i = 0; i < 32; ++i)
            KeywordSet::SetKeywordName(i, "TEST_KEYWORD_" + std::to_string(i));
        return true;
    }();
    (void)started;
}

class VelmoraRendererTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureRenderBindings(); }
    void SetUp() override
    {
        m_Shader = static_cast<::Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        SerializedShader& form = *m_Shader->GetParsedForm();
        form.m_Name = "Test/Variant";
        SerializedPass pass;
        pass.m_ProgramMask = 6;
        pass.m_Programs[1].m_SubPrograms.resize(1);
        pass.m_Programs[2].m_SubPrograms.resize(1);
        SerializedSubShader sub;
        sub.m_Passes.push_back(pass);
        form.m_SubShaders.push_back(sub);
        m_Shader->PostLoad(0);
        m_Material = Material::CreateMaterial(m_Shader, 0);
        origin = Wrap<QuarnEngine::Material>(m_Material);
    }
    void TearDown() override
    {
        for (GameObject* o : objects)
            DestroyObjectImmediate(o, true);
        objects.clear();
        origin = nullptr;
        DeleteObject(m_Material);
        DeleteObject(m_Shader);
    }
    template <typename T>
    static managed::Ref<T> Wrap(::Object* o)
    {
        return managed::Ref<T>(static_cast<T*>(static_cast<MObj*>(GetScriptingWrapperForObject(o))));
    }
    // An active object with a mesh renderer and the framework renderer, its origin materials set.
    VelmoraRenderer* Make(const char* name, bool enabled = true, ::MeshRenderer** rendererOut = nullptr)
    {
        GameObject* go = world.MakeGameObject(name, true);
        auto* r = static_cast<::MeshRenderer*>(
            Object::Produce(::MeshRenderer::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
        r->Reset();
        r->ResetToContext();
        go->AddComponentInternal(r);
        ManagedBehaviour* b = world.AddScript(*go, VelmoraRuntime::RegisterVelmoraRendererClass(), enabled);
        auto* v = dynamic_cast<VelmoraRenderer*>(static_cast<MObj*>(GetScriptingWrapperForObject(b)));
        go->Activate();
        managed::Ref<managed::Array> materials = managed::Array::New(QuarnEngine::Material::StaticClass(), 1);
        materials->SetRef(0, origin.Get());
        v->SetOriginMaterials(materials.Get());
        objects.push_back(go);
        if (rendererOut != nullptr)
            *rendererOut = r;
        return v;
    }
    BitModifier* AddModifier(const char* name, bool stable, int32_t bit)
    {
        GameObject* go = world.MakeGameObject(name, true);
        // Registered at enable: the fields are set before the object is activated.
        ManagedBehaviour* b = world.AddScript(*go, BitModifierClass(), false);
        auto* m = dynamic_cast<BitModifier*>(static_cast<MObj*>(GetScriptingWrapperForObject(b)));
        m->stable = stable;
        m->bit = bit;
        m->name = name;
        go->Activate();
        SetEnabled(m, true);
        objects.push_back(go);
        return m;
    }
    static managed::Ref<managed::Array> Shared(VelmoraRenderer* v)
    {
        static auto get = VRCall<managed::Array* (*)(MObj*)>("QuarnEngine.Renderer::get_sharedMaterials");
        return managed::Ref<managed::Array>(get(v->GetRenderer().Get()));
    }
    static MObj* First(VelmoraRenderer* v) { return Shared(v)->GetRef(0); }
    static bool KeywordOn(MObj* m, const std::string& name)
    {
        static auto call = VRCall<bool (*)(MObj*, managed::String*)>("QuarnEngine.Material::IsKeywordEnabled");
        managed::Ref<managed::String> s = managed::String::NewUTF8(name.c_str());
        return call(m, s.Get());
    }
    static int32_t Queue(MObj* m) { return VRCall<int32_t (*)(MObj*)>("QuarnEngine.Material::get_renderQueue")(m); }
    static int32_t HideFlags(MObj* m) { return VRCall<int32_t (*)(MObj*)>("QuarnEngine.Object::get_hideFlags")(m); }
    static void SetEnabled(MObj* b, bool on) { VRCall<void (*)(MObj*, bool)>("QuarnEngine.Behaviour::set_enabled")(b, on); }
    static int32_t Id(MObj* o) { return QuarnEngine::ObjectIdentity::GetInstanceID(static_cast<QuarnEngine::Object*>(o)); }

    behaviourtest::World world;
    ::Shader* m_Shader = nullptr;
    ::Material* m_Material = nullptr;
    managed::Ref<QuarnEngine::Material> origin;
    std::vector<GameObject*> objects;
};
} // namespace velmorarenderertests

using namespace velmorarenderertests;

TEST_F(VelmoraRendererTest, WithoutQueueOrKeywordTheRendererDrawsTheOriginMaterials)
{
    VelmoraRenderer* v = Make("plain");
    const size_t entries = MaterialVariantCache::Instance().EntryCount();
    v->Refresh();
    EXPECT_EQ(First(v), origin.Get());
    // The cache was not asked.
    EXPECT_EQ(MaterialVariantCache::Instance().EntryCount(), entries);
    // Null origin materials: nothing happens (the renderer keeps what it had).
    v->SetOriginMaterials(nullptr);
    v->Refresh();
    EXPECT_EQ(First(v), origin.Get());
}

TEST_F(VelmoraRendererTest, EqualMaterialQueueAndKeywordsShareOneVariant)
{
    struct Case
    {
        int32_t queue;
        std::vector<int32_t> bits;
    };
    const Case cases[] = {{-1, {3}}, {3000, {1, 4}}, {2500, {}}};
    for (const Case& c : cases)
    {
        VelmoraRenderer* a = Make("a");
        VelmoraRenderer* b = Make("b");
        for (VelmoraRenderer* v : {a, b})
        {
            v->SetRenderQueue(c.queue);
            for (int32_t bit : c.bits)
                v->EnableKeyword(bit);
            v->Refresh();
        }
        MObj* variant = First(a);
        ASSERT_NE(variant, nullptr);
        EXPECT_NE(variant, origin.Get()) << c.queue;
        EXPECT_EQ(First(b), variant) << c.queue;
        EXPECT_EQ(HideFlags(variant), 52);
        EXPECT_EQ(Queue(variant), c.queue == -1 ? Queue(origin.Get()) : c.queue);
        for (int32_t bit = 0; bit < 32; ++bit)
        {
            const bool wanted = std::find(c.bits.begin(), c.bits.end(), bit) != c.bits.end();
            EXPECT_EQ(KeywordOn(variant, KeywordSet::GetKeywordName(bit)), wanted) << bit;
        }
        // The origin is left alone.
        EXPECT_FALSE(KeywordOn(origin.Get(), KeywordSet::GetKeywordName(3)));
        // Back to no keyword and no queue: the origin again.
        a->SetKeywords(KeywordSet());
        a->SetRenderQueue(-1);
        a->Refresh();
        EXPECT_EQ(First(a), origin.Get());
    }
}

// A refresh whose choice is what the renderer was last given writes nothing: a material put on
// the engine renderer from elsewhere stays until the framework renderer's choice changes.
TEST_F(VelmoraRendererTest, AnUnchangedRefreshWritesNoMaterials)
{
    VelmoraRenderer* v = Make("steady");
    v->Refresh();
    ASSERT_EQ(First(v), origin.Get());
    ::Material* other = Material::CreateMaterial(m_Shader, 0);
    managed::Ref<QuarnEngine::Material> otherRef = Wrap<QuarnEngine::Material>(other);
    managed::Ref<managed::Array> outside = managed::Array::New(QuarnEngine::Material::StaticClass(), 1);
    outside->SetRef(0, otherRef.Get());
    static auto set = VRCall<void (*)(MObj*, managed::Array*)>("QuarnEngine.Renderer::set_sharedMaterials");
    set(v->GetRenderer().Get(), outside.Get());
    v->Refresh();
    EXPECT_EQ(First(v), otherRef.Get()) << "nothing changed: not written again";
    // A new array of the same materials is no change either.
    managed::Ref<managed::Array> again = managed::Array::New(QuarnEngine::Material::StaticClass(), 1);
    again->SetRef(0, origin.Get());
    v->SetOriginMaterials(again.Get());
    v->Refresh();
    EXPECT_EQ(First(v), otherRef.Get());
    // A keyword is: the variant goes on, and stays without another write.
    v->EnableKeyword(2);
    v->Refresh();
    MObj* variant = First(v);
    EXPECT_NE(variant, origin.Get());
    EXPECT_NE(variant, static_cast<MObj*>(otherRef.Get()));
    v->Refresh();
    EXPECT_EQ(First(v), variant);
    v->DisableKeyword(2);
    v->Refresh();
    EXPECT_EQ(First(v), origin.Get());
    // Another material in a slot of the same array is a change too.
    again->SetRef(0, otherRef.Get());
    v->Refresh();
    EXPECT_EQ(First(v), otherRef.Get());
    again->SetRef(0, origin.Get());
    v->Refresh();
    EXPECT_EQ(First(v), origin.Get());
    // Switched off and on again (a pooled object), the first refresh writes them once more.
    set(v->GetRenderer().Get(), outside.Get());
    SetEnabled(v, false);
    SetEnabled(v, true);
    v->Refresh();
    EXPECT_EQ(First(v), origin.Get());
}

TEST_F(VelmoraRendererTest, AnIndexOutsideTheBitsAssertsAndUsesItModulo32)
{
    VelmoraRenderer* v = Make("modulo");
    behaviourtest::Logged().clear();
    v->EnableKeyword(35);
    EXPECT_TRUE(v->GetKeywords().Has(3));
    EXPECT_EQ(v->GetKeywords().Bits, 1u << 3);
    ASSERT_FALSE(behaviourtest::Logged().empty());
    EXPECT_NE(behaviourtest::Logged().back().message.find("Keyword index 35 is outside 0 to 31"), std::string::npos);
    v->DisableKeyword(-29); // -29 & 31 == 3
    EXPECT_TRUE(v->GetKeywords().IsEmpty());
    // The name table refuses an index outside it.
    EXPECT_THROW(KeywordSet::GetKeywordName(32), managed::ManagedExceptionThrow);
}

TEST_F(VelmoraRendererTest, DestroyedOriginMaterialsGiveEmptySlots)
{
    VelmoraRenderer* v = Make("gone");
    ::Material* second = Material::CreateMaterial(m_Shader, 0);
    managed::Ref<managed::Array> materials = managed::Array::New(QuarnEngine::Material::StaticClass(), 2);
    materials->SetRef(0, origin.Get());
    materials->SetRef(1, Wrap<QuarnEngine::Material>(second).Get());
    v->SetOriginMaterials(materials.Get());
    v->EnableKeyword(2);
    DestroyObjectImmediate(second);
    v->Refresh();
    managed::Ref<managed::Array> shared = Shared(v);
    ASSERT_EQ(shared->GetLength(), 2u);
    EXPECT_NE(shared->GetRef(0), nullptr);
    EXPECT_EQ(shared->GetRef(1), nullptr);
}

TEST_F(VelmoraRendererTest, ClearPropertyBlockLeavesTheRendererWithTheLastBlock)
{
    ::MeshRenderer* renderer = nullptr;
    VelmoraRenderer* v = Make("block", true, &renderer);
    managed::Ref<managed::String> name = managed::String::NewUTF8("_Strength");
    const int32_t id = QuarnEngine::ShaderMembers::PropertyToID(name.Get());
    v->GetPropertyBlock()->SetFloat(id, 0.75f);
    v->Refresh();
    v->ClearPropertyBlock();
    EXPECT_FALSE(v->HasPropertyBlock());
    v->Refresh();
    ShaderPropertySheet* kept = renderer->GetCustomProperties();
    ASSERT_NE(kept, nullptr);
    const int32_t offset = kept->FindFloat(id);
    ASSERT_GE(offset, 0);
    EXPECT_FLOAT_EQ(*kept->GetFloatAt(offset), 0.75f);
    // A new request makes a new, empty block.
    EXPECT_TRUE(v->GetPropertyBlock());
}

TEST_F(VelmoraRendererTest, CullingRegistrationHoldsExactlyWhileEnabledWithBoxes)
{
    VelmoraRuntime::CullingManager& manager = VelmoraRuntime::CullingManager::Instance();
    const size_t before = manager.Count();
    VelmoraRenderer* v = Make("culled", false);
    EXPECT_FALSE(v->IsCullingRegistered());
    v->SetCullBounds({QuarnEngine::Bounds(QuarnEngine::Vector3(0, 0, 0), QuarnEngine::Vector3(1, 1, 1))});
    EXPECT_TRUE(v->IsCullingRegistered());
    EXPECT_EQ(manager.Count(), before + 1);
    EXPECT_EQ(v->CullRenderer(), v->GetRenderer().Get());
    SetEnabled(v, true);
    SetEnabled(v, false);
    EXPECT_FALSE(v->IsCullingRegistered());
    SetEnabled(v, true);
    EXPECT_TRUE(v->IsCullingRegistered());
    EXPECT_EQ(manager.Count(), before + 1);
    ASSERT_TRUE(v->GetCullBoundsArray());
    EXPECT_EQ(v->GetCullBoundsArray()->GetLength(), 1u);
    v->ClearCullBounds();
    EXPECT_FALSE(v->GetCullBoundsArray());
    EXPECT_EQ(manager.Count(), before);
    // Enabling without boxes registers nothing; destroying a registered one unregisters it.
    SetEnabled(v, false);
    SetEnabled(v, true);
    EXPECT_EQ(manager.Count(), before);
    v->SetCullBounds({});
    EXPECT_EQ(manager.Count(), before + 1);
    DestroyObjectImmediate(objects.back(), true);
    objects.pop_back();
    EXPECT_EQ(manager.Count(), before);
}

TEST(KeywordSetTest, TheEnumeratorYieldsTheSetBitsInAscendingOrder)
{
    struct Case
    {
        uint32_t bits;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {{0u, {}}, {1u | (1u << 31), {0, 31}}, {0x12u, {1, 4}}, {0xFFFFFFFFu, {}}};
    for (const Case& c : cases)
    {
        KeywordSet::Enumerator e = KeywordSet(c.bits).GetEnumerator();
        EXPECT_EQ(e.Current(), -1);
        std::vector<int32_t> got;
        while (e.MoveNext())
            got.push_back(e.Current());
        if (c.bits == 0xFFFFFFFFu)
            EXPECT_EQ(got.size(), 32u);
        else
            EXPECT_EQ(got, c.expected) << c.bits;
        EXPECT_FALSE(e.MoveNext());
        e.Reset();
        EXPECT_EQ(e.Current(), -1);
        EXPECT_EQ(e.MoveNext(), c.bits != 0);
    }
    KeywordSet s;
    s.Toggle(7);
    s.Add(0x3u);
    EXPECT_TRUE(s.Has(7) && s.Has(0) && s.Has(1));
    s.Clear(0);
    EXPECT_EQ(s, (1u << 7) | 2u);
    EXPECT_EQ(s.GetHashCode(), int32_t((1u << 7) | 2u));
}

TEST_F(VelmoraRendererTest, TheCacheRemakesAGoneVariantAndCopiesKeywordsInAscendingOrder)
{
    MaterialVariantCache& cache = MaterialVariantCache::Instance();
    const KeywordSet ends(1u | (1u << 31));
    int32_t firstId = 0;
    {
        managed::Ref<QuarnEngine::Material> v = cache.GetMaterial(origin.Get(), -1, ends);
        ASSERT_TRUE(v);
        firstId = Id(v.Get());
        EXPECT_EQ(cache.GetMaterial(origin.Get(), -1, ends).Get(), v.Get());
        EXPECT_TRUE(KeywordOn(v.Get(), KeywordSet::GetKeywordName(0)));
        EXPECT_TRUE(KeywordOn(v.Get(), KeywordSet::GetKeywordName(31)));
        static auto keywords = VRCall<managed::Array* (*)(MObj*)>("QuarnEngine.Material::get_shaderKeywords");
        managed::Ref<managed::Array> names(keywords(v.Get()));
        ASSERT_EQ(names->GetLength(), 2u);
        // The variant's engine object goes (an engine object holds its wrapper, so a variant
        // dies with its native material): the next request makes a new one.
        DestroyObjectImmediate(static_cast<::Object*>(QuarnEngine::ObjectIdentity::GetCachedPtr(v.Get())));
    }
    managed::Ref<QuarnEngine::Material> again = cache.GetMaterial(origin.Get(), -1, ends);
    EXPECT_NE(Id(again.Get()), firstId);
    EXPECT_THROW(cache.GetMaterial(nullptr, -1, ends), managed::ManagedExceptionThrow);
    // The key's hash: ((id * 397) ^ queue) * 397 ^ bits, wrapping.
    VelmoraRuntime::MaterialVariantKey key;
    key.MaterialId = 123456789;
    key.RenderQueue = 3000;
    key.Keywords = ends;
    EXPECT_EQ(key.GetHashCode(), int32_t(((uint32_t(123456789) * 397u ^ 3000u) * 397u) ^ ends.Bits));
}

TEST_F(VelmoraRendererTest, RegistriesApplyStableModifiersCachedAndChangingOnesEveryTime)
{
    managed::Ref<BitRegistry> registry = managed::New<BitRegistry>();
    BitModifier::registry = registry.Get();
    VelmoraRenderer* cached = Make("cached");
    cached->SetCacheable(true);
    VelmoraRenderer* plain = Make("plain");
    BitModifier* stable = AddModifier("stable", true, 1);
    BitModifier* changing = AddModifier("changing", false, 2);
    ASSERT_EQ(registry->StableModifiers().size(), 1u);
    ASSERT_EQ(registry->ChangingModifiers().size(), 1u);

    cached->Refresh();
    plain->Refresh();
    // Both bits reached the variant; the component's own set is unchanged.
    EXPECT_TRUE(KeywordOn(First(cached), KeywordSet::GetKeywordName(1)));
    EXPECT_TRUE(KeywordOn(First(cached), KeywordSet::GetKeywordName(2)));
    EXPECT_TRUE(cached->GetKeywords().IsEmpty());
    EXPECT_EQ(First(cached), First(plain));
    EXPECT_TRUE(registry->HasCachedArray(cached));
    EXPECT_FALSE(registry->HasCachedArray(plain));

    // A stable modifier registered later is not seen by the cached renderer, only by the other.
    BitModifier* late = AddModifier("late", true, 6);
    registry->applied.clear();
    cached->Refresh();
    EXPECT_EQ(registry->applied, (std::vector<std::string>{"stable", "changing"}));
    registry->applied.clear();
    plain->Refresh();
    EXPECT_EQ(registry->applied, (std::vector<std::string>{"stable", "late", "changing"}));

    // An unregistered or destroyed modifier is never applied from the cached array.
    SetEnabled(stable, false);
    registry->applied.clear();
    const int askedBefore = stable->asked;
    cached->Refresh();
    EXPECT_EQ(registry->applied, (std::vector<std::string>{"changing"}));
    EXPECT_EQ(stable->asked, askedBefore);
    EXPECT_FALSE(KeywordOn(First(cached), KeywordSet::GetKeywordName(1)));
    (void)changing;

    // A modifier whose stability answer changed while registered leaves the list it went into.
    late->stable = false;
    SetEnabled(late, false);
    EXPECT_EQ(registry->StableModifiers().size(), 0u);
    EXPECT_EQ(registry->ChangingModifiers().size(), 1u);

    // A destroyed renderer leaves no cached array behind.
    DestroyObjectImmediate(objects[0], true);
    objects.erase(objects.begin());
    EXPECT_FALSE(registry->HasCachedArray(cached));
    BitModifier::registry = nullptr;
}

TEST_F(VelmoraRendererTest, ARegistryThatIsGoneIsNotAskedAndLeavesTheList)
{
    const size_t before = VelmoraRenderer::RegistryCount();
    managed::Ref<BitRegistry> registry = managed::New<BitRegistry>();
    BitModifier::registry = registry.Get();
    VelmoraRenderer* v = Make("r");
    BitModifier* m = AddModifier("m", false, 9);
    EXPECT_EQ(VelmoraRenderer::RegistryCount(), before + 1);
    // The modifier holds its registry: unregister it first, then drop the last reference.
    SetEnabled(m, false);
    BitModifier::registry = nullptr;
    registry = nullptr;
    EXPECT_EQ(VelmoraRenderer::RegistryCount(), before);
    v->Refresh();
    EXPECT_EQ(First(v), origin.Get());
}

// Registries whose last reference drops on another thread while the main thread refreshes: the
// registry is never asked after it died, and its entry leaves the list on the main thread.
TEST_F(VelmoraRendererTest, RegistriesFinalisedOffTheMainThreadWhileRefreshing)
{
    const size_t before = VelmoraRenderer::RegistryCount();
    VelmoraRenderer* v = Make("busy");
    std::vector<managed::Ref<BitRegistry>> registries;
    for (int i = 0; i < 16; ++i)
        registries.push_back(managed::New<BitRegistry>());
    std::atomic<bool> go{false};
    std::thread collector([&] {
        while (!go.load())
            std::this_thread::yield();
        for (managed::Ref<BitRegistry>& r : registries)
        {
            r = nullptr;
            std::this_thread::yield();
        }
    });
    go = true;
    for (int i = 0; i < 200; ++i)
        v->Refresh();
    collector.join();
    // Their finalisers were queued to the main thread; the collection runs them.
    managed::DrainMainThreadReleaseQueue();
    VelmoraRuntime::Scheduler::Drain();
    v->Refresh();
    EXPECT_EQ(VelmoraRenderer::RegistryCount(), before);
}
