// Materials on shaders built without a device: building the live sheet from defaults and saved
// values, copy on write against held snapshots, setters and getters with their messages, the
// hashes marked dirty only by properties that matter, keywords, tags, disabled passes, the
// per-renderer instance, the cached materials, the content hash and the stored form.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace material_tests
{
using namespace shaderobject_tests;

// A material as the root value of the serialization helpers.
struct MaterialBox
{
    Material* material;
    static const char* GetTypeString() { return "Material"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        material->Transfer(transfer);
    }
};

class MaterialTest : public ShaderObjectTest
{
protected:
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        shader = MakeShader("Test/Lit", [](SerializedShader& form) {
            SerializedPass pass = MakePass("FORWARD");
            // The depth write reads "_ZWrite": a property that matters to the state hash.
            pass.m_State.zWrite.name = FastPropertyName::FromName("_ZWrite");
            FillSimpleForm(form, "Test/Lit", pass);
            SerializedProperty color;
            color.m_Name = "_Color";
            color.m_Type = 0;
            for (float& v : color.m_DefValue)
                v = 1.0f;
            SerializedProperty zwrite;
            zwrite.m_Name = "_ZWrite";
            zwrite.m_Type = 2;
            zwrite.m_DefValue[0] = 1.0f;
            SerializedProperty gloss;
            gloss.m_Name = "_Gloss";
            gloss.m_Type = 3;
            gloss.m_DefValue[0] = 0.5f;
            SerializedProperty tex;
            tex.m_Name = "_MainTex";
            tex.m_Type = 4;
            tex.m_DefTexture.m_TexDim = 2;
            form.m_PropInfo.m_Props = {color, zwrite, gloss, tex};
            form.m_SubShaders[0].m_Tags.tags[GetShaderTagID(core::string("RenderType"))] =
                GetShaderTagID(core::string("Opaque"));
            form.m_SubShaders[0].m_Tags.tags[kShaderTagQueue] = GetShaderTagID(core::string("Geometry+10"));
        });
        shader->PostLoad(0);
        ASSERT_TRUE(shader->IsSupported());
        log.Clear();
    }
    Shader* shader = nullptr;
};

TEST_F(MaterialTest, BuildsFromDefaultsAndSavedValues)
{
    Material* m = MakeMaterial(shader);
    EXPECT_STREQ(m->GetName(), "Test/Lit");
    ASSERT_TRUE(m->IsPropertiesValid());
    EXPECT_FLOAT_EQ(m->GetFloat(Id("_Gloss")), 0.5f);
    EXPECT_FLOAT_EQ(m->GetColor(Id("_Color")).x, 1.0f);
    // The defaults joined the saved sheet.
    EXPECT_EQ(m->GetSavedProperties().m_Floats.size(), 2u);
    EXPECT_EQ(m->GetSavedProperties().m_Colors.size(), 1u);
    EXPECT_EQ(m->GetSavedProperties().m_TexEnvs.size(), 1u);
    EXPECT_EQ(m->GetActualRenderQueue(), 2010);
    m->SetCustomRenderQueue(0);
    EXPECT_EQ(m->GetActualRenderQueue(), 0);
    m->SetCustomRenderQueue(-1);
    EXPECT_EQ(m->GetActualRenderQueue(), 2010);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(MaterialTest, HeldSnapshotStaysWhileTheMaterialChanges)
{
    Material* m = MakeMaterial(shader);
    SharedMaterialData* held = m->AcquireSharedMaterialData();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetRefCount(), 2);
    m->SetColor(Id("_Color"), Vector4f(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_NE(m->GetSharedMaterialData(), held);
    EXPECT_EQ(held->GetRefCount(), 1);
    const int32_t index = held->properties.FindPropertyIndex(Id("_Color"), kShaderPropVector);
    EXPECT_FLOAT_EQ(held->properties.GetVectorAsSet(index).x, 1.0f);
    EXPECT_FLOAT_EQ(m->GetColor(Id("_Color")).x, 0.25f);
    held->Release();
    // Without holders the data is written in place.
    const SharedMaterialData* own = m->GetSharedMaterialData();
    m->SetFloat(Id("_Gloss"), 0.75f);
    EXPECT_EQ(m->GetSharedMaterialData(), own);
}

TEST_F(MaterialTest, SettersTouchOnlySavedEntriesThatExist)
{
    Material* m = MakeMaterial(shader);
    m->SetFloat(Id("_Gloss"), 0.9f);
    EXPECT_FLOAT_EQ(m->GetSavedProperties().m_Floats.at(Id("_Gloss")), 0.9f);
    // An undeclared property changes the live sheet only.
    m->SetFloat(Id("_Extra"), 2.0f);
    EXPECT_EQ(m->GetSavedProperties().m_Floats.count(Id("_Extra")), 0u);
    EXPECT_FLOAT_EQ(m->GetFloat(Id("_Extra")), 2.0f);
    m->SetColorIndexed(Id("_Color"), 2, 0.125f);
    EXPECT_FLOAT_EQ(m->GetSavedProperties().m_Colors.at(Id("_Color")).z, 0.125f);
    EXPECT_FLOAT_EQ(m->GetColor(Id("_Color")).z, 0.125f);
    const float scale[2] = {2.0f, 3.0f};
    const float offset[2] = {0.5f, 0.25f};
    m->SetTextureOffsetScale(Id("_MainTex"), scale, offset);
    Vector4f st = m->GetTextureScaleAndOffset(Id("_MainTex"));
    EXPECT_FLOAT_EQ(st.x, 2.0f);
    EXPECT_FLOAT_EQ(st.w, 0.25f);
    m->SetTextureScaleOffsetComponent(Id("_MainTex"), 2, 0.75f);
    EXPECT_FLOAT_EQ(m->GetSavedProperties().m_TexEnvs.at(Id("_MainTex")).m_Offset[0], 0.75f);
    EXPECT_FLOAT_EQ(m->GetTextureScaleAndOffset(Id("_MainTex")).z, 0.75f);
    Matrix4x4f matrix;
    matrix.SetIdentity();
    matrix.m_Data[12] = 5.0f;
    m->SetMatrix(Id("_Transform"), matrix);
    EXPECT_FLOAT_EQ(m->GetMatrix(Id("_Transform")).m_Data[12], 5.0f);
    EXPECT_TRUE(m->HasProperty(Id("_Transform")));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(MaterialTest, ScriptComponentsOutsideTheVectorAreRefused)
{
    Material* m = MakeMaterial(shader);
    for (int component : {-1, 4, 1000})
    {
        m->SetColorIndexed(Id("_Color"), component, 9.0f);
        m->SetTextureScaleOffsetComponent(Id("_MainTex"), component, 9.0f);
    }
    EXPECT_EQ(log.Entries().size(), 6u);
    const Vector4f c = m->GetColor(Id("_Color"));
    EXPECT_FLOAT_EQ(c.x + c.y + c.z + c.w, 4.0f);
    EXPECT_FLOAT_EQ(m->GetTextureScaleAndOffset(Id("_MainTex")).x, 1.0f);
}

TEST_F(MaterialTest, MissingPropertyMessagesAndTheirSilence)
{
    Material* m = MakeMaterial(shader);
    struct Case
    {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { EXPECT_EQ(m->GetFloat(Id("_Nope")), 0.0f); }, "Material doesn't have a float or range property '_Nope'"},
        {[&] { EXPECT_EQ(m->GetColor(Id("_Nope")).w, 0.0f); }, "Material doesn't have a color property '_Nope'"},
        {[&] { EXPECT_EQ(m->GetMatrix(Id("_Nope")).m_Data[0], 1.0f); }, "Material doesn't have a matrix property '_Nope'"},
        {[&] { EXPECT_EQ(m->GetTexture(Id("_Nope")), nullptr); }, "Material doesn't have a texture property '_Nope'"},
        {[&] { EXPECT_EQ(m->GetTextureScaleAndOffset(Id("_Nope")).x, 1.0f); },
         "Material doesn't have a texture property '_Nope'"},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        c.call();
        EXPECT_EQ(log.Count(c.message), 1) << c.message;
    }
    // No shader: the error shader answers, silently.
    Material* bare = MakeMaterial(nullptr);
    log.Clear();
    EXPECT_EQ(bare->GetFloat(Id("_Nope")), 0.0f);
    EXPECT_EQ(bare->GetPassCount(), 1);
    EXPECT_EQ(bare->GetActualRenderQueue(), 2000);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(MaterialTest, OnlyPropertiesThatMatterMarkTheHashesDirty)
{
    Material* m = MakeMaterial(shader);
    ASSERT_EQ(m->GetSharedMaterialData()->flags & kSharedMaterialHashesDirty, 0);
    const uint32_t before = m->GetSharedMaterialData()->stateHash;
    m->SetFloat(Id("_Gloss"), 0.1f);
    EXPECT_EQ(m->GetSharedMaterialData()->flags & kSharedMaterialHashesDirty, 0);
    SharedMaterialData* ready = m->TryAcquireSharedMaterialData();
    ASSERT_NE(ready, nullptr);
    ready->Release();
    m->SetFloat(Id("_ZWrite"), 0.0f);
    EXPECT_NE(m->GetSharedMaterialData()->flags & kSharedMaterialHashesDirty, 0);
    EXPECT_EQ(m->TryAcquireSharedMaterialData(), nullptr);
    SharedMaterialData* data = m->AcquireSharedMaterialData();
    EXPECT_EQ(data->flags & kSharedMaterialHashesDirty, 0);
    EXPECT_NE(data->stateHash, before);
    data->Release();
}

TEST_F(MaterialTest, KeywordsTagsAndPasses)
{
    Material* m = MakeMaterial(shader);
    m->EnableKeyword(core::string("MAT_B"));
    m->EnableKeyword(core::string("MAT_A"));
    EXPECT_EQ(m->GetShaderKeywordsString(), "MAT_A MAT_B");
    EXPECT_TRUE(m->IsKeywordEnabled(core::string("MAT_A")));
    m->DisableKeyword(core::string("MAT_B"));
    EXPECT_EQ(m->GetShaderKeywordsString(), "MAT_A");
    dynamic_array<core::string> names(kMemTempAlloc);
    names.push_back(core::string("MAT_Z"));
    names.push_back(core::string("MAT_C"));
    m->SetShaderKeywords(names);
    EXPECT_EQ(m->GetShaderKeywordsString(), "MAT_C MAT_Z");
    dynamic_array<core::string> got(kMemTempAlloc);
    m->GetShaderKeywords(got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "MAT_C");

    EXPECT_EQ(m->GetTag(core::string("RenderType"), false, core::string("none")), "Opaque");
    m->SetOverrideTag(core::string("RenderType"), core::string("Transparent"));
    EXPECT_EQ(m->GetTag(core::string("RenderType"), true, core::string("none")), "Transparent");
    EXPECT_EQ(m->GetTag(core::string("Missing"), false, core::string("none")), "none");
    // Setting the shader resets the queue and removes the override.
    m->SetCustomRenderQueue(3000);
    m->SetShader(shader);
    EXPECT_EQ(m->GetCustomRenderQueue(), -1);
    EXPECT_EQ(m->GetTag(core::string("RenderType"), false, core::string("none")), "Opaque");

    const ShaderTagID tag = GetShaderTagID(core::string("ShadowCaster"));
    m->SetShaderPassEnabled(tag, false);
    m->SetShaderPassEnabled(tag, false);
    EXPECT_EQ(m->GetSharedMaterialData()->disabledShaderPasses.size(), 1u);
    EXPECT_FALSE(m->GetShaderPassEnabled(tag));
    m->SetShaderPassEnabled(tag, true);
    EXPECT_TRUE(m->GetShaderPassEnabled(tag));

    EXPECT_EQ(m->GetPassCount(), 1);
    EXPECT_STREQ(m->GetPassName(0), "FORWARD");
    EXPECT_EQ(m->FindPass("FORWARD"), 0);
    EXPECT_EQ(m->FindPass("forward"), -1);
    log.Clear();
    EXPECT_STREQ(m->GetPassName(3), "");
    EXPECT_EQ(log.Count("Trying to access pass 3, but material 'Test/Lit' has only 1 passes."), 1);
}

TEST_F(MaterialTest, InstancesPerRendererAndCopies)
{
    Material* source = MakeMaterial(shader);
    source->SetFloat(Id("_Gloss"), 0.3f);
    Material* renderers[2] = {MakeMaterial(nullptr), MakeMaterial(nullptr)}; // stand-in objects with ids
    Material* first = Material::GetInstantiatedMaterial(source, *renderers[0], 1);
    made.push_back(first);
    EXPECT_NE(first, source);
    EXPECT_STREQ(first->GetName(), "Test/Lit (Instance)");
    EXPECT_EQ(first->GetOwnerRendererID(), renderers[0]->GetInstanceID());
    EXPECT_FLOAT_EQ(first->GetFloat(Id("_Gloss")), 0.3f);
    EXPECT_EQ(first->GetSharedMaterialData()->ownerMaterialID, first->GetInstanceID());
    EXPECT_EQ(Material::GetInstantiatedMaterial(first, *renderers[0], 1), first);
    Material* second = Material::GetInstantiatedMaterial(first, *renderers[1], 1);
    made.push_back(second);
    EXPECT_NE(second, first);
    // The edit-mode message without flag bit 0 (never while the world plays).
    log.Clear();
    Material* third = Material::GetInstantiatedMaterial(source, *renderers[1], 0);
    made.push_back(third);
    EXPECT_EQ(log.Count("Instantiating material due to calling renderer.material during edit mode. This will leak "
                        "materials into the scene. You most likely want to use renderer.sharedMaterial instead."),
              IsPlayMode() ? 0 : 1);
    first->SetFloat(Id("_Gloss"), 0.8f);
    EXPECT_FLOAT_EQ(source->GetFloat(Id("_Gloss")), 0.3f);

    Material* copy = Material::CreateMaterialCopy(*source, 0);
    made.push_back(copy);
    EXPECT_FLOAT_EQ(copy->GetFloat(Id("_Gloss")), 0.3f);
    EXPECT_EQ(copy->ComputeContentHash(), source->ComputeContentHash());
    copy->SetFloat(Id("_Gloss"), 0.4f);
    EXPECT_NE(copy->ComputeContentHash(), source->ComputeContentHash());
}

TEST_F(MaterialTest, CachedMaterials)
{
    Material* fallback = GetDefaultMaterial();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->GetShader(), errorShader); // no "Standard" shader in the map
    EXPECT_EQ(fallback->GetHideFlags(), 61u);
    EXPECT_EQ(GetDefaultMaterial(), fallback);
    Material* stencil = GetStencilWriteMaterial();
    ASSERT_NE(stencil, nullptr);
    Material* missing = GetMissingMaterial();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetShaderInstanceID(), 0);
    EXPECT_EQ(missing->GetShader(), errorShader);
}

TEST_F(MaterialTest, StoredFormRoundTripsThroughEveryReader)
{
    Material* m = MakeMaterial(shader);
    m->SetFloat(Id("_Gloss"), 0.2f);
    m->SetColor(Id("_Color"), Vector4f(0.25f, 0.5f, 0.75f, 1.0f));
    m->EnableKeyword(core::string("MAT_K"));
    m->SetOverrideTag(core::string("RenderType"), core::string("Cutout"));
    m->SetShaderPassEnabled(GetShaderTagID(core::string("Always")), false);
    m->SetCustomRenderQueue(2500);
    m->SetLightmapFlags(2);
    MaterialBox source{m};
    dynamic_array<uint8_t> written = WriteValue<BinaryWriteTransfer>(source);
    // Data written on a machine of the other byte order: the swapped readers.
    TypeTree sourceTree;
    BuildTree(source, sourceTree);
    dynamic_array<uint8_t> swapped = written;
    ASSERT_TRUE(SwapBytesWithTree(sourceTree, swapped));
    EXPECT_NE(std::memcmp(swapped.data(), written.data(), written.size()), 0);
    for (int kind = 0; kind < 4; ++kind)
    {
        const bool typeTree = (kind & 1) != 0;
        const bool swap = (kind & 2) != 0;
        SCOPED_TRACE(std::string(typeTree ? "TypeTree" : "Binary") + (swap ? " swapped" : ""));
        Material* read = MakeMaterial(nullptr);
        MaterialBox target{read};
        dynamic_array<uint8_t>& bytes = swap ? swapped : written;
        if (typeTree)
        {
            TypeTree tree;
            BuildTree(source, tree);
            ASSERT_TRUE(ReadWithTree(tree, bytes, target, swap ? kSwapEndianess : 0u));
        }
        else if (swap)
            ASSERT_TRUE(ReadValue<SwappedBinaryReadTransfer>(bytes, target, kSwapEndianess));
        else
            ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, target));
        read->PostLoad(0);
        EXPECT_EQ(read->GetShaderInstanceID(), m->GetShaderInstanceID());
        EXPECT_EQ(read->GetShaderKeywordsString(), "MAT_K");
        EXPECT_TRUE(read->IsKeywordEnabled(core::string("MAT_K")));
        EXPECT_EQ(read->GetCustomRenderQueue(), 2500);
        EXPECT_EQ(read->GetLightmapFlags(), 2u);
        EXPECT_EQ(read->GetTag(core::string("RenderType"), false, core::string()), "Cutout");
        EXPECT_FALSE(read->GetShaderPassEnabled(GetShaderTagID(core::string("Always"))));
        EXPECT_FLOAT_EQ(read->GetFloat(Id("_Gloss")), 0.2f);
        EXPECT_FLOAT_EQ(read->GetColor(Id("_Color")).y, 0.5f);
        EXPECT_EQ(read->ComputeContentHash(), m->ComputeContentHash());
    }
}

// A render thread holds snapshots while the main thread keeps setting properties.
TEST_F(MaterialTest, RenderThreadSnapshotsStayConsistent)
{
    Material* m = MakeMaterial(shader);
    std::atomic<SharedMaterialData*> published{m->AcquireSharedMaterialData()};
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    const int32_t colorId = Id("_Color");
    std::thread render([&] {
        while (!stop.load())
        {
            SharedMaterialData* data = published.exchange(nullptr);
            if (data == nullptr)
                continue;
            const int32_t index = data->properties.FindPropertyIndex(colorId, kShaderPropVector);
            const Vector4f c = data->properties.GetVectorAsSet(index);
            if (c.x != c.y)
                torn.fetch_add(1);
            data->Release();
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        const float v = float(i) / 2000.0f;
        m->SetColor(Id("_Color"), Vector4f(v, v, v, 1.0f));
        SharedMaterialData* next = m->AcquireSharedMaterialData();
        SharedMaterialData* old = published.exchange(next);
        if (old != nullptr)
            old->Release();
    }
    stop.store(true);
    render.join();
    if (SharedMaterialData* last = published.exchange(nullptr))
        last->Release();
    EXPECT_EQ(torn.load(), 0);
}

// The shared material and its copies as scripts make them: the per-renderer instance
// (renderer.material), a copy made from it (new Material(source)) and properties copied into a
// material already made. Each property kind set before the copy is carried over; after it, a
// write on either side stays on that side. Model: the values last written to each material; a
// copy made from the source is built from its saved (declared) properties, so a value the shader
// does not declare is not carried into it and reads 0 there.
TEST_F(MaterialTest, CopiesCarryEveryKindAndKeepTheirWritesApart)
{
    struct Kind
    {
        const char* name;
        void (*write)(Material&, float);
        float (*read)(Material&);
        bool declared = true;
    };
    const Kind kinds[] = {
        {"declared float", [](Material& m, float v) { m.SetFloat(Id("_Gloss"), v); },
         [](Material& m) { return m.GetFloat(Id("_Gloss")); }},
        {"undeclared float", [](Material& m, float v) { m.SetFloat(Id("_Extra"), v); },
         [](Material& m) { return m.GetFloat(Id("_Extra")); }, false},
        {"declared colour", [](Material& m, float v) { m.SetColor(Id("_Color"), Vector4f(v, 0.5f, v, 1.0f)); },
         [](Material& m) { return m.GetColor(Id("_Color")).z; }},
        {"undeclared colour", [](Material& m, float v) { m.SetColor(Id("_Tint"), Vector4f(v, v, 0.0f, 1.0f)); },
         [](Material& m) { return m.GetColor(Id("_Tint")).y; }, false},
        {"one colour component", [](Material& m, float v) { m.SetColorIndexed(Id("_Color"), 1, v); },
         [](Material& m) { return m.GetColor(Id("_Color")).y; }},
        {"matrix", [](Material& m, float v) {
             Matrix4x4f x;
             x.SetIdentity();
             x.m_Data[13] = v;
             m.SetMatrix(Id("_Transform"), x);
         },
         [](Material& m) { return m.GetMatrix(Id("_Transform")).m_Data[13]; }, false},
        {"texture scale and offset", [](Material& m, float v) {
             const float scale[2] = {v, 1.0f}, offset[2] = {0.0f, v};
             m.SetTextureOffsetScale(Id("_MainTex"), scale, offset);
         },
         [](Material& m) { return m.GetTextureScaleAndOffset(Id("_MainTex")).w; }},
        {"render queue", [](Material& m, float v) { m.SetCustomRenderQueue(int32_t(v * 1000.0f)); },
         [](Material& m) { return float(m.GetCustomRenderQueue()) / 1000.0f; }},
        {"keyword", [](Material& m, float v) {
             if (v > 0.45f)
                 m.EnableKeyword("WALK_ON");
             else
                 m.DisableKeyword("WALK_ON");
         },
         [](Material& m) { return m.IsKeywordEnabled("WALK_ON") ? 0.5f : 0.25f; }},
    };
    enum Copy
    {
        kRendererInstance,
        kCopyOfSource,
        kPropertiesCopiedIn
    };
    const char* const copyNames[] = {"renderer instance", "copy made from the source", "properties copied in"};
    for (const Kind& k : kinds)
        for (const Copy how : {kRendererInstance, kCopyOfSource, kPropertiesCopiedIn})
        {
            SCOPED_TRACE(std::string(k.name) + ", " + copyNames[how]);
            Material* source = MakeMaterial(shader);
            k.write(*source, 0.25f);
            Material* copy = nullptr;
            if (how == kRendererInstance)
            {
                Material* renderer = MakeMaterial(nullptr);  // a stand-in object with an id
                copy = Material::GetInstantiatedMaterial(source, *renderer, 1);
            }
            else if (how == kCopyOfSource)
                copy = Material::CreateMaterialCopy(*source, 0);
            else
            {
                copy = MakeMaterial(shader);
                copy->CopyPropertiesFromMaterial(*source);
            }
            ASSERT_NE(copy, nullptr);
            if (how != kPropertiesCopiedIn)
                made.push_back(copy);
            ASSERT_NE(copy, source);
            EXPECT_FLOAT_EQ(k.read(*copy), how == kCopyOfSource && !k.declared ? 0.0f : 0.25f) << "carried over";
            k.write(*copy, 0.5f);
            EXPECT_FLOAT_EQ(k.read(*copy), 0.5f);
            EXPECT_FLOAT_EQ(k.read(*source), 0.25f) << "the copy's write reached the source";
            k.write(*source, 0.1f);  // off again for the keyword
            EXPECT_FLOAT_EQ(k.read(*source), k.name == std::string("keyword") ? 0.25f : 0.1f);
            EXPECT_FLOAT_EQ(k.read(*copy), 0.5f) << "the source's write reached the copy";
        }
}
} // namespace material_tests
