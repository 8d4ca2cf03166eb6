// UI effects: a row of 500 glyph-sized quads (also 100, 400 and 1,600) in the text corner order
// (the mesh of a 500-character text) with an OuterBevel and a UIGradient, rebuilt by the rebuild
// registry every frame, against a hand loop producing the same vertices (the bevel's five tinted
// copies, the per-quad gradient) into plain arrays and one mesh with the engine's channels, in the
// same run. "ratio" is with effects / hand; "ratio_vs_plain" is against the same graphic without
// effects (the bevel multiplies the vertex count by six). Text layout itself is left out of every
// side. Before timing, the hand loop's mesh is compared with the engine's, channel by channel and
// index by index ("same_output" is 1; the run stops with an error otherwise).
#include "bench/BenchPrograms.h"
#include <chrono>
#include <cstring>
#include <vector>
#include "BenchPair.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SetupCoroutine.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/CanvasScriptingCache.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"
#include "engine/ui/core/Graphic.h"
#include "platform/managed/Class.h"
#include "engine/ui/core/VertexHelper.h"
#include "framework/ui/effects/CopyEffects.h"
#include "framework/ui/effects/UIEffectRegistration.h"
#include "framework/ui/effects/UIGradient.h"
#include "platform/managed/ClassBuilder.h"

namespace benchuieffects
{
// The glyphs of the text row: 500, and 100, 400 and 1,600 for the pair's growth (the effects'
// triangle stream of 36 vertices a glyph stays under the UI mesh's 65,000 vertices up to 1,805
// glyphs), set by the case before it builds anything.
int g_Glyphs = 500;

// The glyph quads of a one-line text: 10 x 16 each, corners top-left, top-right, bottom-right,
// bottom-left.
class GlyphRow : public UICore::Graphic
{
    MANAGED_OBJECT(GlyphRow)
public:
    using UICore::Graphic::OnPopulateMesh;
    void OnPopulateMesh(UICore::VertexHelper* vh) override
    {
        vh->Clear();
        const QuarnEngine::Color32 white(255, 255, 255, 255);
        for (int i = 0; i < g_Glyphs; ++i)
        {
            const float x0 = float(i) * 10, x1 = x0 + 10;
            vh->AddVertex(QuarnEngine::Vector3(x0, 16, 0), white, QuarnEngine::Vector2(0, 1));
            vh->AddVertex(QuarnEngine::Vector3(x1, 16, 0), white, QuarnEngine::Vector2(1, 1));
            vh->AddVertex(QuarnEngine::Vector3(x1, 0, 0), white, QuarnEngine::Vector2(1, 0));
            vh->AddVertex(QuarnEngine::Vector3(x0, 0, 0), white, QuarnEngine::Vector2(0, 0));
            vh->AddTriangle(4 * i, 4 * i + 1, 4 * i + 2);
            vh->AddTriangle(4 * i + 2, 4 * i + 3, 4 * i);
        }
    }
};

void RegisterBenchClasses(managed::Image& image)
{
    managed::ClassBuilder<GlyphRow>(image, "Bench", "GlyphRow").Parent(UICore::Graphic::StaticClass());
}

void Start()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        UI::RegisterUIClasses();
        RegisterMeshClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterCoroutine();
        QuarnEngine::RegisterSetupCoroutine();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        BuildCoreScriptingClasses();
        InstallObjectModelTransfers();
        InstallManagedTransferCommandProvidersHook();
        ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
            Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll")};
        manager->PostLoad(0);
        QuarnEngine::RegisterCanvasScriptingClasses();
        SetScriptingClassForRuntimeType(TypeOf<Transform>()->GetRuntimeTypeIndex(), QuarnEngine::Transform::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<UI::RectTransform>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::RectTransform::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<UI::CanvasRenderer>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::CanvasRenderer::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<UI::Canvas>()->GetRuntimeTypeIndex(), QuarnEngine::Canvas::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<Mesh>()->GetRuntimeTypeIndex(), QuarnEngine::Mesh::StaticClass());
        UI::BuildUIScriptingClasses();
        RegisterObjectBindings();
        RegisterTransformBindings();
        RegisterRuntimeBindings();
        RegisterMeshScriptingCalls();
        UICore::RegisterUICoreScripting();
        managed::OpenAssembly("QuarnEngine.dll");
        managed::OpenAssembly(UICore::kUIAssemblyName);
        RegisterBenchClasses(*managed::GetOrCreateImage("UIEffectsBench.dll"));
        VelmoraRuntime::RegisterUIEffectClasses();
        for (managed::Class* klass : {GlyphRow::StaticClass(), VelmoraRuntime::UIGradient::StaticClass(),
                                      VelmoraRuntime::OuterBevel::StaticClass()})
            CreateManagedScriptForClass(klass);
        GetMessageHandler().ResolveCallbacks();
        if (!BehaviourManagersExist())
            CreateBehaviourManagers();
        return true;
    }();
    (void)started;
}

managed::Object* AddScript(GameObject* go, managed::Class* klass)
{
    ManagedBehaviour* b =
        static_cast<ManagedBehaviour*>(Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    go->AddComponentInternal(b);
    b->SetClass(klass, nullptr);
    return static_cast<managed::Object*>(GetScriptingWrapperForObject(b));
}

struct TextRow
{
    GameObject* root = nullptr;
    GameObject* text = nullptr;
    GlyphRow* graphic = nullptr;
    explicit TextRow(bool withEffects)
    {
        root = CreateGameObjectWithComponents("Canvas", "RectTransform", nullptr);
        root->Deactivate();
        UI::Canvas* canvas =
            static_cast<UI::Canvas*>(Object::Produce(&TypeStorage::Canvas, 0, kMemBaseObject, kCreateObjectDefault));
        canvas->Reset();
        root->AddComponentInternal(canvas);
        GameObject* go = CreateGameObjectWithComponents("Text", "RectTransform", "CanvasRenderer", nullptr);
        text = go;
        go->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
        static_cast<UI::RectTransform&>(go->GetTransform()).SetSizeDelta(Vector2f(5000, 16));
        graphic = static_cast<GlyphRow*>(AddScript(go, GlyphRow::StaticClass()));
        if (withEffects)
        {
            AddScript(go, VelmoraRuntime::OuterBevel::StaticClass());
            AddScript(go, VelmoraRuntime::UIGradient::StaticClass());
        }
        root->Activate();
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    }
    ~TextRow() { DestroyObjectImmediate(root, true); }
    double Rebuild()
    {
        graphic->MarkVerticesDirty();
        const auto start = std::chrono::steady_clock::now();
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// The hand loop's arrays, kept across frames as a careful caller keeps them.
struct HandEffects
{
    std::vector<Vector3f> quadPositions, positions;
    std::vector<ColorRGBA32> quadColours, colours;
    std::vector<Vector2f> quadUvs, uvs, zeroUvs;
    std::vector<Vector3f> normals;
    std::vector<Vector4f> tangents;
    std::vector<int32_t> indices;
    Mesh* mesh = nullptr;
    HandEffects()
    {
        mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
    }
    ~HandEffects() { DestroyObjectImmediate(mesh, true); }

    // The same output as the two effects: the glyph quads as a triangle stream, five tinted and
    // offset copies of it before the original (bevel distance 1, 1; shadows black, highlights
    // white, alpha scaled by the glyph's), the per-quad vertical gradient (top corners white,
    // bottom black, replacing the colour, alpha scaled), and one mesh holding every channel the
    // engine's mesh holds (positions, colours, four uv sets, normals, tangents, indices, bounds).
    void Run()
    {
        const int n4 = 4 * g_Glyphs, n = 6 * g_Glyphs, total = 6 * n;
        quadPositions.resize(size_t(n4));
        quadColours.resize(size_t(n4));
        quadUvs.resize(size_t(n4));
        for (int i = 0; i < g_Glyphs; ++i)
        {
            const float x0 = float(i) * 10, x1 = x0 + 10;
            Vector3f* p = &quadPositions[size_t(i) * 4];
            p[0] = Vector3f(x0, 16, 0);
            p[1] = Vector3f(x1, 16, 0);
            p[2] = Vector3f(x1, 0, 0);
            p[3] = Vector3f(x0, 0, 0);
            ColorRGBA32* c = &quadColours[size_t(i) * 4];
            c[0] = c[1] = c[2] = c[3] = ColorRGBA32(255, 255, 255, 255);
            Vector2f* t = &quadUvs[size_t(i) * 4];
            t[0] = Vector2f(0, 1);
            t[1] = Vector2f(1, 1);
            t[2] = Vector2f(1, 0);
            t[3] = Vector2f(0, 0);
        }
        positions.resize(size_t(total));
        colours.resize(size_t(total));
        uvs.resize(size_t(total));
        static const int kCorner[6] = {0, 1, 2, 2, 3, 0};
        struct Copy
        {
            float x, y;
            ColorRGBA32 colour;
        };
        const ColorRGBA32 shadow(0, 0, 0, 255), highlight(255, 255, 255, 255);
        const Copy copies[6] = {{0.75f, -0.75f, shadow}, {1, 0.5f, shadow},   {-0.5f, -1, shadow},
                                {-1, 0.5f, highlight},   {-0.5f, 1, highlight}, {0, 0, ColorRGBA32(0, 0, 0, 0)}};
        for (int k = 0; k < 6; ++k)
        {
            for (int i = 0; i < n; ++i)
            {
                const int source = (i / 6) * 4 + kCorner[i % 6];
                const size_t out = size_t(k * n + i);
                const Vector3f& p = quadPositions[size_t(source)];
                positions[out] = Vector3f(p.x + copies[k].x, p.y + copies[k].y, p.z);
                const ColorRGBA32 own = quadColours[size_t(source)];
                ColorRGBA32 c = own;
                if (k < 5)
                {
                    c = copies[k].colour;
                    c.a = uint8_t(int32_t(c.a) * int32_t(own.a) / 255);
                }
                // The gradient: the graphic is no text, so the effect reads each quad in the image
                // corner order and gives stream places 1, 2 and 3 the first colour.
                const int place = i % 6;
                const bool top = place == 1 || place == 2 || place == 3;
                const uint8_t alpha = c.a; // the gradient colours are opaque: the alpha stays
                c = top ? ColorRGBA32(255, 255, 255, 255) : ColorRGBA32(0, 0, 0, 255);
                c.a = alpha;
                colours[out] = c;
                uvs[out] = quadUvs[size_t(source)];
            }
        }
        zeroUvs.assign(size_t(total), Vector2f(0, 0));
        normals.assign(size_t(total), Vector3f(0, 0, -1));
        tangents.assign(size_t(total), Vector4f(1, 0, 0, -1));
        indices.resize(size_t(total));
        for (int i = 0; i < total; ++i)
            indices[size_t(i)] = i;
        mesh->Clear(true);
        mesh->SetVertices(positions.data(), size_t(total));
        mesh->SetColors32(colours.data(), size_t(total));
        mesh->SetUVs(0, &uvs[0].x, 2, size_t(total));
        for (int set = 1; set < 4; ++set)
            mesh->SetUVs(set, &zeroUvs[0].x, 2, size_t(total));
        mesh->SetNormals(normals.data(), size_t(total));
        mesh->SetTangents(tangents.data(), size_t(total));
        mesh->SetSubMeshCount(1, false);
        mesh->SetIndicesFrom32(indices.data(), size_t(total), 0, kMeshTopologyTriangles, true);
    }
};

// Whether two blocks hold the same vertex count, the same bytes in every channel either has and
// the same indices: the check that the hand loop makes what the engine makes.
bool SameMeshData(const SharedMeshData& a, const SharedMeshData& b)
{
    const uint32_t n = a.GetVertexCount();
    if (n != b.GetVertexCount() || a.vertexData.GetChannelMask() != b.vertexData.GetChannelMask() ||
        a.GetIndexCount() != b.GetIndexCount())
        return false;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (!a.vertexData.HasChannel(c))
            continue;
        const uint32_t bytes = a.vertexData.GetChannelByteSize(c);
        if (bytes != b.vertexData.GetChannelByteSize(c))
            return false;
        for (uint32_t v = 0; v < n; ++v)
            if (std::memcmp(a.vertexData.GetChannelPointer(c, v).data, b.vertexData.GetChannelPointer(c, v).data, bytes) != 0)
                return false;
    }
    return std::memcmp(a.GetIndices(), b.GetIndices(), 2 * a.GetIndexCount()) == 0;
}

void BM_TextWithBevelAndGradientVsPlainText(benchmark::State& state)
{
    g_Glyphs = int(state.range(0));
    Start();
    TextRow plain(false), effected(true);
    HandEffects hand;
    // Fair only when both sides make the same mesh: compared once before timing.
    effected.Rebuild();
    hand.Run();
    const SharedMeshData* engineData = effected.text->QueryComponent<UI::CanvasRenderer>()->GetMeshData();
    const bool same = engineData != nullptr && SameMeshData(*engineData, hand.mesh->GetSharedData());
    if (!same)
        state.SkipWithError("the hand loop's mesh differs from the engine's");
    double withEffects = 0, without = 0, byHand = 0;
    for (auto _ : state)
    {
        without += plain.Rebuild();
        withEffects += effected.Rebuild();
        const auto start = std::chrono::steady_clock::now();
        hand.Run();
        byHand += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(hand.mesh);
    }
    state.counters["effects_us_per_rebuild"] = withEffects * 1e6 / double(state.iterations());
    state.counters["plain_us_per_rebuild"] = without * 1e6 / double(state.iterations());
    state.counters["hand_us_per_rebuild"] = byHand * 1e6 / double(state.iterations());
    // Against the hand loop doing the whole work (strict: it leaves out the registry's and the
    // canvas renderer's share, which "ratio_with_plain" counts twice instead).
    BenchRatio(state, "ratio", withEffects / byHand, 3.0);
    state.counters["ratio_with_plain"] = withEffects / (without + byHand);
    state.counters["ratio_vs_plain"] = withEffects / without;
    state.counters["same_output"] = same ? 1 : 0;
    BenchWorkSize(state, double(g_Glyphs));
}
BENCHMARK(BM_TextWithBevelAndGradientVsPlainText)
    ->Arg(500)
    ->Arg(100)
    ->Arg(400)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
} // namespace benchuieffects

BENCHMARK_MAIN();
