// Graphic on canvases of the object model: dirty marking and queuing, the rebuild into the canvas
// renderer (mesh, material, modifiers), the graphic table, canvas finding, hit tests through
// canvas groups and filters, and colour fades on the engine's clocks.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/TimeManager.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/effects/MeshEffects.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/masking/UIMasking.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace graphictests
{
using uicoretest::PlainGraphic;
using UICore::CanvasRebuildRegistry;

int g_VerticesHeard = 0;
void HearVertices()
{
    ++g_VerticesHeard;
}

managed::Ref<managed::Delegate> StaticListener(void (*function)(), const char* name)
{
    managed::Image* image = managed::GetOrCreateImage("UICoreTests.dll");
    managed::Class* holder = image->FindClass("UITests", "Listeners");
    if (holder == nullptr)
    {
        holder = managed::CreateClass(image, "UITests", "Listeners");
        holder->parent = managed::Corlib().object;
    }
    managed::Method* method = managed::FindMethod(holder, name, 0);
    if (method == nullptr)
        method = managed::AddMethod(holder, name, function);
    return managed::Delegate::Create(nullptr, method);
}

uint32_t MeshVertexCount(UI::CanvasRenderer* renderer)
{
    return renderer->GetMeshData() != nullptr ? renderer->GetMeshData()->GetVertexCount() : 0u;
}

class GraphicTest : public ::testing::Test
{
protected:
    // A root canvas with one graphic child of 40 x 20.
    PlainGraphic* MakeGraphic(const char* name, GameObject* parent)
    {
        GameObject* go = ui.MakeUIObject(name, parent, true);
        PlainGraphic* g = ui.Add<PlainGraphic>(go);
        uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(40, 20));
        return g;
    }
    GameObject* MakeCanvasRoot(const char* name = "canvas")
    {
        GameObject* root = ui.MakeUIObject(name);
        canvas = ui.AddCanvas(root);
        return root;
    }
    QuarnEngine::Canvas* ManagedCanvas() { return dynamic_cast<QuarnEngine::Canvas*>(uicoretest::UIWorld::Wrap(canvas)); }
    CanvasRebuildRegistry* Registry() { return CanvasRebuildRegistry::GetInstance(); }

    uicoretest::UIWorld ui;
    UI::Canvas* canvas = nullptr;
};
} // namespace graphictests

using graphictests::GraphicTest;
using UICore::CanvasRebuildRegistry;
using UICore::CanvasGraphicTable;

// A graphic added from code through the engine's add-component path gets a canvas renderer with
// it (added first), and draws into it once its canvas is active.
TEST_F(GraphicTest, AGraphicAddedFromCodeGetsACanvasRenderer)
{
    GameObject* root = MakeCanvasRoot();
    GameObject* go = ui.MakeUIObject("code", root, false);
    ASSERT_EQ(uicoretest::UIWorld::RendererOf(go), nullptr);
    // The scripting side's answers to the add-component rules, as the runtime manager installs them
    // (then the behaviour's own, as after the script assemblies load).
    InstallScriptingManagerHooks();
    InstallManagedBehaviourHooks();
    core::string error;
    Component* added = AddComponent(*go, &TypeStorage::ManagedBehaviour, uicoretest::PlainGraphicClass(), &error);
    ASSERT_NE(added, nullptr) << error.c_str();
    UI::CanvasRenderer* renderer = uicoretest::UIWorld::RendererOf(go);
    ASSERT_NE(renderer, nullptr);
    EXPECT_LT(go->GetComponentIndex(renderer), go->GetComponentIndex(added));
    // Exactly one renderer: the requirement added it once.
    EXPECT_EQ(CountComponentsOfType(*go, &TypeStorage::CanvasRenderer), 1);
    uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(40, 20));
    root->Activate();
    auto* g = dynamic_cast<uicoretest::PlainGraphic*>(uicoretest::UIWorld::Wrap(added));
    ASSERT_NE(g, nullptr);
    Registry()->RunUpdate();
    EXPECT_EQ(graphictests::MeshVertexCount(renderer), 4u);
}

TEST_F(GraphicTest, AnEnabledGraphicRebuildsItsQuadIntoItsRenderer)
{
    GameObject* root = MakeCanvasRoot();
    uicoretest::PlainGraphic* g = MakeGraphic("g", root);
    root->Activate();
    GameObject* go = ui.objects.back();
    UI::CanvasRenderer* renderer = uicoretest::UIWorld::RendererOf(go);
    EXPECT_TRUE(Registry()->InGraphicQueue(g));
    EXPECT_TRUE(g->m_VerticesDirty);
    EXPECT_TRUE(g->m_MaterialDirty);
    EXPECT_EQ(g->GetCanvas().Get(), ManagedCanvas());
    const CanvasGraphicTable::GraphicList& list = CanvasGraphicTable::GetGraphics(ManagedCanvas());
    ASSERT_EQ(1, list.Count());
    EXPECT_EQ(g, list[0].Get());

    Registry()->RunUpdate();
    EXPECT_FALSE(g->m_VerticesDirty);
    EXPECT_FALSE(g->m_MaterialDirty);
    EXPECT_EQ(4u, graphictests::MeshVertexCount(renderer));
    EXPECT_EQ(1, renderer->GetMaterialCount());
    // The quad spans the centred 40 x 20 rect.
    const MinMaxAABB& bounds = renderer->GetMeshBounds();
    EXPECT_FLOAT_EQ(-20.0f, bounds.min.x);
    EXPECT_FLOAT_EQ(20.0f, bounds.max.x);
    EXPECT_FLOAT_EQ(-10.0f, bounds.min.y);
    EXPECT_FLOAT_EQ(10.0f, bounds.max.y);
}

TEST_F(GraphicTest, ColourChangesQueueOnlyRealChangesAndOnlyWhileActive)
{
    GameObject* root = MakeCanvasRoot();
    uicoretest::PlainGraphic* g = MakeGraphic("g", root);
    root->Activate();
    Registry()->RunUpdate();
    graphictests::g_VerticesHeard = 0;
    g->AddVerticesDirtyListener(graphictests::StaticListener(&graphictests::HearVertices, "HearVertices").Get());

    g->SetColor(QuarnEngine::Color(1, 1, 1, 1));
    EXPECT_FALSE(Registry()->InGraphicQueue(g));
    EXPECT_EQ(0, graphictests::g_VerticesHeard);
    g->SetColor(QuarnEngine::Color(1, 0, 0, 1));
    EXPECT_TRUE(Registry()->InGraphicQueue(g));
    EXPECT_TRUE(g->m_VerticesDirty);
    EXPECT_FALSE(g->m_MaterialDirty);
    EXPECT_EQ(1, graphictests::g_VerticesHeard);
    Registry()->RunUpdate();

    // Disabled: out of the table and the queues, renderer cleared, nothing marked.
    static_cast<Behaviour*>(static_cast<Object*>(g->m_CachedPtr))->SetEnabled(false);
    EXPECT_EQ(0, CanvasGraphicTable::GetGraphics(ManagedCanvas()).Count());
    EXPECT_EQ(0u, graphictests::MeshVertexCount(uicoretest::UIWorld::RendererOf(ui.objects.back())));
    g->SetColor(QuarnEngine::Color(0, 1, 0, 1));
    g->MarkMaterialDirty();
    EXPECT_FALSE(Registry()->InGraphicQueue(g));
    EXPECT_FALSE(g->m_VerticesDirty);
    EXPECT_FALSE(g->m_MaterialDirty);
    EXPECT_EQ(1, graphictests::g_VerticesHeard);
}

TEST_F(GraphicTest, MeshModifiersRunOnTheBuilderAndNegativeRectsGiveEmptyMeshes)
{
    GameObject* root = MakeCanvasRoot();
    uicoretest::PlainGraphic* g = MakeGraphic("g", root);
    GameObject* go = ui.objects.back();
    ui.Add<uicoretest::QuadAdder>(go);
    g->SetUseLegacyMeshGeneration(false);
    root->Activate();
    uicoretest::Trace().clear();
    Registry()->RunUpdate();
    EXPECT_EQ("modify:helper", uicoretest::TraceText());
    UI::CanvasRenderer* renderer = uicoretest::UIWorld::RendererOf(go);
    EXPECT_EQ(8u, graphictests::MeshVertexCount(renderer));

    // A negative width: the builder is cleared, the modifier still runs on the empty builder.
    static_cast<Behaviour*>(go->QueryComponentByType(TypeOf<ManagedBehaviour>()))->SetEnabled(false);
    uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(-5, 20));
    g->MarkVerticesDirty();
    Registry()->RunUpdate();
    EXPECT_EQ(0u, graphictests::MeshVertexCount(renderer));
}

// The graphic remembers its modifiers between rebuilds; one added or destroyed later is seen by
// the next rebuild.
TEST_F(GraphicTest, ModifiersAddedOrDestroyedLaterReachTheNextRebuild)
{
    GameObject* root = MakeCanvasRoot();
    uicoretest::PlainGraphic* g = MakeGraphic("g", root);
    GameObject* go = ui.objects.back();
    g->SetUseLegacyMeshGeneration(false);
    root->Activate();
    Registry()->RunUpdate();
    UI::CanvasRenderer* renderer = uicoretest::UIWorld::RendererOf(go);
    EXPECT_EQ(4u, graphictests::MeshVertexCount(renderer));

    uicoretest::QuadAdder* adder = ui.Add<uicoretest::QuadAdder>(go);
    uicoretest::Trace().clear();
    g->MarkVerticesDirty();
    Registry()->RunUpdate();
    EXPECT_EQ("modify:helper", uicoretest::TraceText());
    EXPECT_EQ(8u, graphictests::MeshVertexCount(renderer));

    DestroyObjectImmediate(static_cast<Object*>(adder->m_CachedPtr), true);
    uicoretest::Trace().clear();
    g->MarkVerticesDirty();
    Registry()->RunUpdate();
    EXPECT_EQ("", uicoretest::TraceText());
    EXPECT_EQ(4u, graphictests::MeshVertexCount(renderer));
}

TEST_F(GraphicTest, TheTableFollowsEnablingAndTheNearestEnabledCanvasIsFound)
{
    GameObject* root = MakeCanvasRoot("outer");
    UI::Canvas* outer = canvas;
    GameObject* innerGo = ui.MakeUIObject("inner", root);
    UI::Canvas* inner = ui.AddCanvas(innerGo);
    uicoretest::PlainGraphic* a = MakeGraphic("a", innerGo);
    uicoretest::PlainGraphic* b = MakeGraphic("b", innerGo);
    root->Activate();
    QuarnEngine::Canvas* innerManaged = dynamic_cast<QuarnEngine::Canvas*>(uicoretest::UIWorld::Wrap(inner));
    QuarnEngine::Canvas* outerManaged = dynamic_cast<QuarnEngine::Canvas*>(uicoretest::UIWorld::Wrap(outer));
    EXPECT_EQ(2, CanvasGraphicTable::GetGraphics(innerManaged).Count());
    static_cast<Behaviour*>(static_cast<Object*>(a->m_CachedPtr))->SetEnabled(false);
    const CanvasGraphicTable::GraphicList& left = CanvasGraphicTable::GetGraphics(innerManaged);
    ASSERT_EQ(1, left.Count());
    EXPECT_EQ(b, left[0].Get());
    static_cast<Behaviour*>(static_cast<Object*>(b->m_CachedPtr))->SetEnabled(false);
    EXPECT_EQ(0, CanvasGraphicTable::GetGraphics(innerManaged).Count());

    // With the nearest canvas disabled, the enabled one above is chosen.
    inner->SetEnabled(false);
    b->FindCanvas();
    EXPECT_EQ(outerManaged, b->GetCanvas().Get());
}

TEST_F(GraphicTest, HitTestsClimbThroughFiltersAndCanvasGroups)
{
    GameObject* root = MakeCanvasRoot();
    GameObject* outerGroupGo = ui.MakeUIObject("outerGroup", root);
    UI::CanvasGroup* outerGroup = ui.AddCanvasGroup(outerGroupGo);
    GameObject* innerGroupGo = ui.MakeUIObject("innerGroup", outerGroupGo);
    UI::CanvasGroup* innerGroup = ui.AddCanvasGroup(innerGroupGo);
    uicoretest::PlainGraphic* g = MakeGraphic("g", innerGroupGo);
    root->Activate();
    const QuarnEngine::Vector2 point(1, 1);
    outerGroup->SetBlocksRaycasts(false);
    innerGroup->SetBlocksRaycasts(true);
    innerGroup->SetIgnoreParentGroups(true);
    EXPECT_TRUE(g->HitTest(point, nullptr));
    innerGroup->SetIgnoreParentGroups(false);
    EXPECT_FALSE(g->HitTest(point, nullptr));

    // A refusing filter above an override-sorting canvas is never consulted.
    outerGroup->SetBlocksRaycasts(true);
    ui.Add<uicoretest::RefusingFilter>(root);
    static_cast<Behaviour*>(root->QueryComponentByType(TypeOf<ManagedBehaviour>()))->SetEnabled(true);
    uicoretest::Trace().clear();
    EXPECT_FALSE(g->HitTest(point, nullptr));
    EXPECT_EQ("filter", uicoretest::TraceText());
    UI::Canvas* nested = ui.AddCanvas(innerGroupGo);
    nested->SetOverrideSorting(true);
    uicoretest::Trace().clear();
    EXPECT_TRUE(g->HitTest(point, nullptr));
    EXPECT_EQ("", uicoretest::TraceText());
}

TEST_F(GraphicTest, FadeColorReachesTheHalfwayColourOnTheUnscaledClock)
{
    GameObject* root = MakeCanvasRoot();
    uicoretest::PlainGraphic* g = MakeGraphic("g", root);
    root->Activate();
    UI::CanvasRenderer* renderer = uicoretest::UIWorld::RendererOf(ui.objects.back());
    GetTimeManager().SetTimeScale(0.0f);
    ui.Frame(0.125);
    g->FadeColor(QuarnEngine::Color(0, 0, 1, 1), 0.5f, true, true);
    ui.Frame(0.125);
    const ColorRGBAf half = renderer->GetColor();
    EXPECT_NEAR(0.5f, half.r, 2.0f / 255.0f);
    EXPECT_NEAR(0.5f, half.g, 2.0f / 255.0f);
    EXPECT_NEAR(1.0f, half.b, 2.0f / 255.0f);
    EXPECT_NEAR(1.0f, half.a, 2.0f / 255.0f);
    for (int i = 0; i < 4; ++i)
        ui.Frame(0.125);
    EXPECT_NEAR(0.0f, renderer->GetColor().r, 1e-6f);
    EXPECT_NEAR(1.0f, renderer->GetColor().b, 1e-6f);
    // m_Color is untouched and nothing was marked.
    EXPECT_EQ(1.0f, g->m_Color.r);

    // On the scaled clock with time scale 0 the fade stands still; alpha-only fades keep RGB.
    g->FadeAlpha(0.5f, 0.5f, false);
    ui.Frame(0.125);
    ui.Frame(0.125);
    EXPECT_NEAR(1.0f, renderer->GetColor().a, 1e-6f);
    GetTimeManager().SetTimeScale(1.0f);
    for (int i = 0; i < 6; ++i)
        ui.Frame(0.125);
    EXPECT_NEAR(0.5f, renderer->GetColor().a, 1e-6f);
    EXPECT_NEAR(0.0f, renderer->GetColor().r, 1e-6f);
    EXPECT_NEAR(1.0f, renderer->GetColor().b, 1e-6f);

    // Fading to the current colour stops and starts nothing; no channel flags: nothing at all.
    g->FadeColor(QuarnEngine::Color(0, 0, 1, 0.5f), 1.0f, true, true);
    EXPECT_EQ(nullptr, g->GetColorTweenDriver().GetRunning());
    const ColorRGBAf before = renderer->GetColor();
    g->FadeColor(QuarnEngine::Color(1, 0, 0, 1), 1.0f, true, false, false);
    ui.Frame(0.125);
    EXPECT_EQ(before.r, renderer->GetColor().r);
}

// The internal calls the Lua wrappers of Graphic are generated against.
TEST_F(GraphicTest, TheWrapperCallsReachTheGraphic)
{
    GameObject* root = MakeCanvasRoot();
    uicoretest::PlainGraphic* g = MakeGraphic("g", root);
    root->Activate();
    Registry()->RunUpdate();
    typedef managed::Object MObj;
    auto setColor = reinterpret_cast<void (*)(MObj*, const QuarnEngine::Color*)>(const_cast<void*>(
        managed::ResolveInternalCall("QuarnEngine.UI.Graphic::INTERNAL_set_color",
                                     managed::InternalCallSignatureOf<void (*)(MObj*, const QuarnEngine::Color*)>())));
    auto getCanvas = reinterpret_cast<MObj* (*)(MObj*)>(const_cast<void*>(managed::ResolveInternalCall(
        "QuarnEngine.UI.Graphic::get_canvas", managed::InternalCallSignatureOf<MObj* (*)(MObj*)>())));
    auto setRaycast = reinterpret_cast<void (*)(MObj*, bool)>(const_cast<void*>(managed::ResolveInternalCall(
        "QuarnEngine.UI.Graphic::set_raycastTarget", managed::InternalCallSignatureOf<void (*)(MObj*, bool)>())));
    const QuarnEngine::Color green(0, 1, 0, 1);
    setColor(g, &green);
    EXPECT_EQ(1.0f, g->GetColor().g);
    EXPECT_TRUE(Registry()->InGraphicQueue(g));
    EXPECT_EQ(ManagedCanvas(), getCanvas(g));
    setRaycast(g, false);
    EXPECT_FALSE(g->GetRaycastTarget());
    // Another object as the receiver: the null-reference error, as a missing graphic gives.
    bool raised = false;
    try
    {
        setRaycast(ManagedCanvas(), true);
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        raised = std::string(thrown.exception->GetClass()->name) == "NullReferenceException";
    }
    EXPECT_TRUE(raised);
}

// The graphic's stored fields go through the managed field serializer: written and read back.
TEST_F(GraphicTest, StoredFieldsRoundTripThroughTheFieldSerializer)
{
    managed::Class* klass = uicoretest::PlainGraphic::StaticClass();
    managed::Field* material = UICore::Graphic::StaticClass()->GetFieldByName("m_Material");
    ASSERT_NE(nullptr, material);
    const char* former[2] = {};
    ASSERT_EQ(1, QuarnEngine::GetFormerFieldNames(material, former, 2));
    EXPECT_STREQ("m_Mat", former[0]);
    ASSERT_NE(nullptr, GetCoreScriptingClasses().SerializeField);
    EXPECT_TRUE(material->HasAttribute(GetCoreScriptingClasses().SerializeField));

    ManagedScriptCache entry;
    entry.klass = klass;
    managed::Ref<uicoretest::PlainGraphic> source = managed::New<uicoretest::PlainGraphic>();
    source->m_Color = QuarnEngine::Color(0.25f, 0.5f, 0.75f, 0.125f);
    source->m_RaycastTarget = false;
    dynamic_array<uint8_t> written(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(written);
        BinaryWriteTransfer transfer;
        transfer.GetCachedWriter().InitWrite(cacher);
        TransferManagedObject(kManagedTransferBinaryWrite, &transfer, source.Get(), klass, &entry);
        transfer.GetCachedWriter().CompleteWriting();
    }
    EXPECT_GT(written.size(), 20u);
    managed::Ref<uicoretest::PlainGraphic> read = managed::New<uicoretest::PlainGraphic>();
    {
        MemoryCacheReader cacher(written);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, written.size());
        TransferManagedObject(kManagedTransferBinaryRead, &transfer, read.Get(), klass, &entry);
        transfer.GetCachedReader().End();
    }
    EXPECT_EQ(0.75f, read->m_Color.b);
    EXPECT_EQ(0.125f, read->m_Color.a);
    EXPECT_FALSE(read->m_RaycastTarget);
}

// The engine's notifications reach the graphic by name: a resized rect queues it again, a new
// parent under another canvas moves it in the table.
TEST_F(GraphicTest, HierarchyNotificationsReachTheGraphic)
{
    GameObject* root = MakeCanvasRoot("first");
    QuarnEngine::Canvas* first = ManagedCanvas();
    GameObject* other = MakeCanvasRoot("second");
    QuarnEngine::Canvas* second = ManagedCanvas();
    uicoretest::PlainGraphic* g = MakeGraphic("g", root);
    GameObject* go = ui.objects.back();
    root->Activate();
    other->Activate();
    Registry()->RunUpdate();
    uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(60, 10));
    EXPECT_TRUE(Registry()->InGraphicQueue(g));
    EXPECT_TRUE(g->m_VerticesDirty);
    Registry()->RunUpdate();

    go->GetTransform().SetParent(&other->GetTransform(), WorldPositionStays);
    EXPECT_EQ(0, CanvasGraphicTable::GetGraphics(first).Count());
    ASSERT_EQ(1, CanvasGraphicTable::GetGraphics(second).Count());
    EXPECT_EQ(second, g->GetCanvas().Get());
    EXPECT_TRUE(Registry()->InGraphicQueue(g));
}

// A canvas destroyed before its graphic is disabled: the graphic still leaves the table.
TEST_F(GraphicTest, AGraphicLeavesTheTableWhenItsCanvasDiedFirst)
{
    GameObject* root = MakeCanvasRoot();
    uicoretest::PlainGraphic* g = MakeGraphic("g", root);
    const int32_t before = CanvasGraphicTable::GetInstance()->CanvasCount();
    root->Activate();
    managed::Ref<managed::Object> held(g);
    EXPECT_EQ(before + 1, CanvasGraphicTable::GetInstance()->CanvasCount());
    DestroyObjectImmediate(canvas, true);
    static_cast<Behaviour*>(static_cast<Object*>(g->m_CachedPtr))->SetEnabled(false);
    EXPECT_EQ(before, CanvasGraphicTable::GetInstance()->CanvasCount());
}

// A legacy rebuild hands helper-editing effects the content directly and fills the work mesh
// once; the result, and what a mesh-reading modifier between them sees, must be what filling and
// reading back the mesh around every effect gives.
namespace graphictests
{
void ExpectSameMesh(QuarnEngine::Mesh* expected, QuarnEngine::Mesh* actual, const char* label)
{
    managed::Ref<UICore::VertexHelper> a = managed::New<UICore::VertexHelper>(expected);
    managed::Ref<UICore::VertexHelper> b = managed::New<UICore::VertexHelper>(actual);
    ASSERT_EQ(a->GetVertexCount(), b->GetVertexCount()) << label;
    ASSERT_EQ(a->GetIndexCount(), b->GetIndexCount()) << label;
    for (int32_t i = 0; i < a->GetVertexCount(); ++i)
    {
        QuarnEngine::UIVertex x = QuarnEngine::UIVertex::Default(), y = QuarnEngine::UIVertex::Default();
        a->ReadVertex(x, i);
        b->ReadVertex(y, i);
        ASSERT_EQ(0, std::memcmp(&x, &y, sizeof(x))) << label << " vertex " << i;
    }
    for (int32_t i = 0; i < a->GetIndexCount(); ++i)
        ASSERT_EQ(a->m_Indices->Get(i), b->m_Indices->Get(i)) << label << " index " << i;
    a->Dispose();
    b->Dispose();
}
} // namespace graphictests

TEST_F(GraphicTest, LegacyRebuildsGiveEffectsWhatTheFilledMeshHeld)
{
    GameObject* root = MakeCanvasRoot();
    uicoretest::PlainGraphic* g = MakeGraphic("g", root);
    GameObject* go = ui.objects.back();
    UICore::Shadow* shadow = ui.Add<UICore::Shadow>(go);
    uicoretest::QuadAdder* reader = ui.Add<uicoretest::QuadAdder>(go);
    UICore::Outline* outline = ui.Add<UICore::Outline>(go);
    shadow->SetEffectColor(QuarnEngine::Color(1, 0, 0, 0.5f));
    outline->SetEffectDistance(QuarnEngine::Vector2(3, -2));
    ASSERT_TRUE(g->GetUseLegacyMeshGeneration());
    root->Activate();
    managed::Ref<QuarnEngine::Mesh> expected = QuarnEngine::Mesh::Construct();
    // The legacy rebuild's sequence, written out: fill, then each effect reads the mesh back and
    // fills it again.
    auto reference = [&](bool withOutline) {
        UICore::VertexHelper* vh = UICore::Graphic::GetSharedVertexHelper();
        g->OnPopulateMesh(vh);
        vh->FillMesh(expected.Get());
        shadow->ModifyMesh(expected.Get());
        if (withOutline)
            outline->ModifyMesh(expected.Get());
    };
    // Shadow, a modifier of the mesh itself (it gets the mesh filled), outline.
    uicoretest::Trace().clear();
    Registry()->RunUpdate();
    EXPECT_EQ("modify:mesh", uicoretest::TraceText());
    reference(true);
    graphictests::ExpectSameMesh(expected.Get(), UICore::Graphic::GetWorkMesh().Get(), "mixed chain");
    // The renderer took the filled mesh: the shadow doubled the quad's six stream vertices, the
    // outline made five of those.
    EXPECT_EQ(6u * 2 * 5, graphictests::MeshVertexCount(uicoretest::UIWorld::RendererOf(go)));

    // Helper effects only, rebuilt again over the larger mesh, then with fewer effects (a smaller
    // mesh over the same storage).
    DestroyObjectImmediate(static_cast<Object*>(reader->m_CachedPtr), true);
    g->MarkVerticesDirty();
    Registry()->RunUpdate();
    graphictests::ExpectSameMesh(expected.Get(), UICore::Graphic::GetWorkMesh().Get(), "helper chain");
    DestroyObjectImmediate(static_cast<Object*>(outline->m_CachedPtr), true);
    g->MarkVerticesDirty();
    Registry()->RunUpdate();
    reference(false);
    graphictests::ExpectSameMesh(expected.Get(), UICore::Graphic::GetWorkMesh().Get(), "one effect");
    EXPECT_EQ(6u * 2, graphictests::MeshVertexCount(uicoretest::UIWorld::RendererOf(go)));
}

// A graphic whose object carries a Mask tells the graphics below it that their stencil changed
// when it is enabled or disabled (they queue for a new material); one without a Mask tells none.
TEST_F(GraphicTest, AGraphicCarryingAMaskTellsTheGraphicsBelowWhenEnabledOrDisabled)
{
    for (const bool withMask : {true, false})
    {
        SCOPED_TRACE(withMask ? "with a mask" : "without");
        GameObject* root = MakeCanvasRoot(withMask ? "masked canvas" : "plain canvas");
        GameObject* holder = ui.MakeUIObject("holder", root, true);
        UICore::Image* image = ui.Add<UICore::Image>(holder);
        if (withMask)
            ui.Add<UICore::Mask>(holder);
        GameObject* below = ui.MakeUIObject("below", holder, true);
        UICore::Image* child = ui.Add<UICore::Image>(below);
        uicoretest::UIWorld::RectOf(below)->set_sizeDelta(QuarnEngine::Vector2(40, 20));
        root->Activate();
        Registry()->RunUpdate();
        ASSERT_FALSE(Registry()->InGraphicQueue(child));
        UICore::UIObjectCalls::SetEnabled(image, false);
        EXPECT_EQ(Registry()->InGraphicQueue(child), withMask);
        Registry()->RunUpdate();
        ASSERT_FALSE(Registry()->InGraphicQueue(child));
        UICore::UIObjectCalls::SetEnabled(image, true);
        EXPECT_EQ(Registry()->InGraphicQueue(child), withMask);
        Registry()->RunUpdate();
    }
}
