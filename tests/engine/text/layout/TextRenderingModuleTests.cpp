// The generated-text-mesh cache (sharing, the five-frame purge, clearing on scene load, static
// font overrides), the generated meshes, cursor queries, and the TextMesh component over it
// (placement by pixel scale and anchor, regeneration only on change, the renderer wiring).
#include <gtest/gtest.h>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/utility/UTF16String.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/PluginInterfaceRegistry.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontServices.h"
#include "engine/text/layout/TextComponents.h"
#include "engine/text/layout/TextRenderingModule.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/text/FontTestSupport.h"
#include "tests/engine/text/layout/TextLayoutTestSupport.h"

namespace textrenderingmoduletests
{
using TextRendering::GeneratedTextMesh;
using TextRendering::TextRenderingModule;

class TextRenderingModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TextRendering::InitializeTextRenderingModule();
        module = TextRendering::GetTextRenderingModule();
        font = textlayouttestsupport::MakeGridFont();
    }
    void TearDown() override
    {
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        TextRendering::CleanupTextRenderingModule();
        fonttestsupport::DestroyFont(font);
    }
    GeneratedTextMesh* Get(const char* text, int32_t anchor = 0, int32_t alignment = 0, int32_t fontSize = 0,
                           ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255))
    {
        const std::u16string units = textlayouttestsupport::U(text);
        return module->GetGenerator(reinterpret_cast<const uint16_t*>(units.data()), int32_t(units.size()), font,
                                    anchor, alignment, true, true, color, 0.0f, 4.0f, 1.0f, 1.0f, fontSize, 0);
    }
    TextRenderingPrivate::TextMesh* MakeTextMesh(bool withRenderer)
    {
        GameObject* go = withRenderer ? CreateGameObjectWithComponents("Label", "Transform", "MeshRenderer", nullptr)
                                      : CreateGameObjectWithComponents("Label", "Transform", nullptr);
        objects.push_back(go);
        return static_cast<TextRenderingPrivate::TextMesh*>(AddComponentOfType(*go, &TypeStorage::TextMesh));
    }
    TextRenderingModule* module = nullptr;
    TextRendering::Font* font = nullptr;
    std::vector<GameObject*> objects;
};
} // namespace textrenderingmoduletests

using textrenderingmoduletests::TextRenderingModuleTest;
using TextRendering::GeneratedTextMesh;

TEST_F(TextRenderingModuleTest, EqualSettingsShareOneEntryAndAnyDifferenceMakesAnother)
{
    GeneratedTextMesh* first = Get("Hi");
    EXPECT_EQ(Get("Hi"), first);
    EXPECT_NE(Get("Hi", 0, 0, 0, ColorRGBA32(255, 0, 0, 255)), first);
    EXPECT_NE(Get("Ho"), first);
    EXPECT_NE(Get("Hi", 4), first);
    // Alignment 3 follows the anchor: anchor 4 centres.
    GeneratedTextMesh* centred = Get("Hi", 4, 3);
    EXPECT_EQ(centred->alignment, 1);
    EXPECT_EQ(Get("Hi", 4, 1), centred);
    EXPECT_EQ(module->GetCacheSize(), 5u);
}

TEST_F(TextRenderingModuleTest, EntriesUnusedForMoreThanFiveFramesArePurged)
{
    Get("old");            // stamped at frame 0 (no time manager)
    module->PurgeUnused(5); // five frames later: kept
    EXPECT_EQ(module->GetCacheSize(), 1u);
    module->PurgeUnused(6);
    EXPECT_EQ(module->GetCacheSize(), 0u);
}

TEST_F(TextRenderingModuleTest, AMeshDestroyedElsewhereIsNeitherDestroyedAgainNorReused)
{
    // Shutdown destroys every object before the module lets go of its cache.
    GeneratedTextMesh* entry = Get("gone");
    ASSERT_NE(entry->mesh, nullptr);
    const int32_t first = entry->meshInstanceID;
    DestroyObjectImmediate(entry->mesh, true);
    module->ClearCache(); // must not destroy the freed mesh again
    EXPECT_EQ(module->GetCacheSize(), 0u);
    // The same through the purge of unused entries.
    GeneratedTextMesh* old = Get("old");
    ASSERT_NE(old->mesh, nullptr);
    DestroyObjectImmediate(old->mesh, true);
    module->PurgeUnused(100);
    EXPECT_EQ(module->GetCacheSize(), 0u);
    EXPECT_NE(first, 0);
}

TEST_F(TextRenderingModuleTest, LoadingASceneEmptiesTheCache)
{
    Get("a");
    Get("b");
    EngineCallbacks::Get().At(kSceneLoadedCallbacks).Invoke<>();
    EXPECT_EQ(module->GetCacheSize(), 0u);
    EXPECT_NE(Get("a"), nullptr);
    EXPECT_EQ(module->GetCacheSize(), 1u);
}

TEST_F(TextRenderingModuleTest, DeviceResourceLossEmptiesTheCache)
{
    Get("a");
    DispatchGraphicsDeviceEvent(11, 2); // before a reset
    EXPECT_EQ(module->GetCacheSize(), 0u);
    Get("a");
    DispatchGraphicsDeviceEvent(11, 1); // shutdown
    EXPECT_EQ(module->GetCacheSize(), 0u);
}

TEST_F(TextRenderingModuleTest, AFontTextureRebuildClearsTheCacheAndRegeneratesTextMeshes)
{
    TextRenderingPrivate::TextMesh* text = MakeTextMesh(false);
    text->SetFontID(font->GetInstanceID());
    text->SetText(core::string("mesh"));
    Get("other");
    EXPECT_EQ(module->GetCacheSize(), 3u); // "", then "mesh" for the text mesh; "other"

    const int applied = text->GetApplyCount();
    TextRendering::RefreshAllTextMeshes(); // the font module's hook after a rebuild
    EXPECT_EQ(text->GetApplyCount(), applied + 1);
    ASSERT_EQ(module->GetCacheSize(), 1u); // only the text mesh's entry, made again
    EXPECT_EQ(module->GetCache()[0]->text.size(), 4u);
}

TEST_F(TextRenderingModuleTest, StaticFontOverridesWarnOnceAndAreDropped)
{
    graphics_tests::GfxLogCapture log;
    GeneratedTextMesh* entry = Get("ab", 0, 0, 20);
    EXPECT_EQ(entry->fontSize, 0);
    EXPECT_EQ(Get("ab", 0, 0, 20), entry);
    EXPECT_EQ(log.Count("Font size and style overrides are only supported for dynamic fonts."), 1);
}

TEST_F(TextRenderingModuleTest, GeneratedMeshHoldsAQuadPerCharacterAndASubMeshPerMaterial)
{
    GeneratedTextMesh* entry = Get("ab<material=2>c</material>");
    ASSERT_NE(entry->mesh, nullptr);
    EXPECT_EQ(entry->mesh->GetVertexCount(), (26u + 1u) * 4u);
    EXPECT_EQ(entry->mesh->GetSubMeshCount(), 3);
    dynamic_array<int32_t> slot0(kMemTempAlloc), slot2(kMemTempAlloc);
    entry->mesh->GetTriangles(slot0, 0);
    entry->mesh->GetTriangles(slot2, 2);
    EXPECT_EQ(slot0.size(), 12u);
    EXPECT_EQ(slot2.size(), 6u);
    EXPECT_EQ(entry->mesh->GetHideFlags(), 61u);
    // Bounds: the text rectangle (two glyphs of 10 and one, 10 high, from y 0 down).
    EXPECT_EQ(entry->textRect, Rectf(0.0f, 0.0f, 30.0f, 10.0f));
    const AABB& bounds = entry->mesh->GetLocalAABB();
    EXPECT_FLOAT_EQ(bounds.center.x, 15.0f);
    EXPECT_FLOAT_EQ(bounds.extent.y, 5.0f);
    EXPECT_EQ(entry->positions.size(), 27u);
}

TEST_F(TextRenderingModuleTest, CursorQueriesClampAndFindTheCharacterUnderAPoint)
{
    GeneratedTextMesh* entry = Get("abc\nde");
    const Rectf rect(100.0f, 50.0f, 0.0f, 0.0f);
    // Anchor 0: the offset is the rect's corner.
    const Vector2f first = module->GetCursorPosition(*entry, rect, -3);
    EXPECT_EQ(first, Vector2f(100.0f, 50.0f));
    const Vector2f end = module->GetCursorPosition(*entry, rect, 99);
    EXPECT_EQ(end, entry->positions.back() + Vector2f(100.0f, 50.0f));
    // Line 1 tops at y 0, line 2 at 12; characters 10 wide.
    EXPECT_EQ(module->GetCursorIndexAtPosition(*entry, rect, Vector2f(112.0f, 55.0f)), 1);
    EXPECT_EQ(module->GetCursorIndexAtPosition(*entry, rect, Vector2f(100.0f, 55.0f)), 0);
    EXPECT_EQ(module->GetCursorIndexAtPosition(*entry, rect, Vector2f(111.0f, 68.0f)), 5);
    EXPECT_EQ(module->GetCursorIndexAtPosition(*entry, rect, Vector2f(500.0f, 500.0f)), 6);
}

TEST_F(TextRenderingModuleTest, TextOffsetFollowsTheAnchor)
{
    struct Case
    {
        int anchor;
        Vector2f offset;
    };
    // The components' rect (0, 0, -w, 2h) for a text 20 wide and 10 high.
    const Case cases[] = {{0, {0, 0}}, {1, {-10, 0}}, {2, {-20, 0}}, {4, {-10, 5}}, {8, {-20, 10}}, {9, {0, 0}}};
    for (const Case& c : cases)
    {
        GeneratedTextMesh* entry = Get("ab", c.anchor);
        EXPECT_EQ(TextRendering::GetTextOffset(*entry, Rectf(0.0f, 0.0f, -20.0f, 20.0f)), c.offset) << c.anchor;
    }
}

TEST_F(TextRenderingModuleTest, TextMeshScalesFontPixelsByPixelScaleAndHangsFromItsOrigin)
{
    font->Impl().m_PixelScale = 0.1f;
    TextRenderingPrivate::TextMesh* text = MakeTextMesh(true);
    text->SetFontID(font->GetInstanceID());
    text->SetText(core::string("Hi"));
    Mesh* mesh = text->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetVertexCount(), 12u);
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    positions.resize_uninitialized(mesh->GetVertexCount());
    mesh->ExtractVertexArray(positions.data());
    // 'H': x 0..10 pixels, y 0..10 pixels down: 0..1 and 0..-1 units.
    EXPECT_NEAR(positions[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(positions[0].y, 0.0f, 1e-5f);
    EXPECT_NEAR(positions[2].x, 1.0f, 1e-5f);
    EXPECT_NEAR(positions[2].y, -1.0f, 1e-5f);
    MeshRenderer* renderer = text->GetGameObject().QueryComponent<MeshRenderer>();
    EXPECT_EQ(renderer->GetSharedMeshID(), mesh->GetInstanceID());

    // Middle centre with centre alignment: the block straddles the origin.
    text->SetAnchor(4);
    text->SetAlignment(1);
    mesh->ExtractVertexArray(positions.data());
    EXPECT_NEAR(positions[0].x, -1.0f, 1e-5f);
    EXPECT_NEAR(positions[0].y, 0.5f, 1e-5f);
    EXPECT_NEAR(positions[6].x, 1.0f, 1e-5f);
    EXPECT_NEAR(positions[6].y, -0.5f, 1e-5f);
}

TEST_F(TextRenderingModuleTest, TextMeshRegeneratesOnlyOnChange)
{
    TextRenderingPrivate::TextMesh* text = MakeTextMesh(false);
    text->SetFontID(font->GetInstanceID());
    const int before = text->GetApplyCount();
    text->SetColor(ColorRGBA32(10, 20, 30, 40));
    text->SetColor(ColorRGBA32(10, 20, 30, 40));
    text->SetText(core::string("same"));
    text->SetText(core::string("same"));
    EXPECT_EQ(text->GetApplyCount(), before + 2);
}

TEST_F(TextRenderingModuleTest, AddingAMeshRendererLaterWiresTheMeshAndTheFontMaterial)
{
    Material* material =
        static_cast<Material*>(Object::Produce(&TypeStorage::Material, 0, kMemBaseObject, kCreateObjectDefault));
    material->Reset();
    font->SetMaterial(PPtr<Material>(material));
    TextRenderingPrivate::TextMesh* text = MakeTextMesh(false);
    text->SetFontID(font->GetInstanceID());
    text->SetText(core::string("x"));
    MeshRenderer* renderer =
        static_cast<MeshRenderer*>(AddComponentOfType(text->GetGameObject(), &TypeStorage::MeshRenderer));
    ASSERT_NE(renderer, nullptr);
    // The message the component rules send after an addition hands the renderer the mesh.
    MessageData added;
    text->GetGameObject().SendMessage(Messages::kOnDidAddComponent, added);
    EXPECT_EQ(renderer->GetSharedMeshID(), text->GetMesh()->GetInstanceID());
    renderer->SetMaterialCount(1);
    text->SetupMeshRenderer();
    EXPECT_EQ(renderer->GetSharedMeshID(), text->GetMesh()->GetInstanceID());
    EXPECT_EQ(renderer->GetMaterial(0), material->GetInstanceID());
    DestroyObjectImmediate(material, true);
}

TEST_F(TextRenderingModuleTest, TextMeshWithoutAnyFontStaysEmpty)
{
    graphics_tests::GfxLogCapture log;
    TextRenderingPrivate::TextMesh* text = MakeTextMesh(false);
    text->SetText(core::string("no font")); // no built-in resources in this world
    EXPECT_EQ(text->GetMesh()->GetVertexCount(), 0u);
    text->SetText(core::string("still none"));
    EXPECT_LE(log.Count("Couldn't load default font!"), 1);
}

TEST_F(TextRenderingModuleTest, GUITextScreenRectHangsFromItsPixelAnchor)
{
    GameObject* go = CreateGameObjectWithComponents("Label", "Transform", nullptr);
    ASSERT_NE(go, nullptr);
    objects.push_back(go);
    go->QueryComponent<Transform>()->SetPosition(Vector3f(0.5f, 0.5f, 0.0f));
    auto* text = static_cast<TextRenderingPrivate::GUIText*>(AddComponentOfType(*go, &TypeStorage::GUIText));
    ASSERT_NE(text, nullptr);
    text->m_Font = font->GetInstanceID();
    EXPECT_EQ(text->GetScreenRect(Rectf()), Rectf()); // empty text
    text->m_Text = core::string("abc");
    text->m_Anchor = 4;
    // No screen in this world: the anchor point is the pixel offset alone.
    text->m_PixelOffset = Vector2f(100.2f, 49.7f);
    const Rectf rect = text->GetScreenRect(Rectf());
    // "abc" is 30 x 10: centred on (100, 50), the rectangle's y is its bottom edge.
    EXPECT_EQ(rect, Rectf(85.0f, 45.0f, 30.0f, 10.0f));

    Material* material =
        static_cast<Material*>(Object::Produce(&TypeStorage::Material, 0, kMemBaseObject, kCreateObjectDefault));
    material->Reset();
    font->SetMaterial(PPtr<Material>(material));
    TextRendering::Font* usedFont = nullptr;
    Material* usedMaterial = nullptr;
    EXPECT_TRUE(text->GetFontAndMaterial(usedFont, usedMaterial));
    EXPECT_EQ(usedFont, font);
    EXPECT_EQ(usedMaterial, material); // the font's own material when none is set
    DestroyObjectImmediate(material, true);
}
