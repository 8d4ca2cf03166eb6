// UI image meshes: 500 sliced and 500 tiled sprite images rebuilt in one update of the rebuild
// registry (nine-slice and tile quads through the shared builder, the work mesh and each canvas
// renderer) against a hand loop writing the same quads into plain arrays and one mesh. Both sides
// are timed in the same run; "ratio" is registry / hand. Before timing, every image's mesh is
// compared with the quads the hand loop writes ("same_output" is 1, else the run stops with an
// error). The engine's meshes also carry the builder's other five channels, which the hand
// loop's mesh (what the draw reads) leaves out.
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
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/images/UIImages.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/bindings/SpriteBindings.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"

namespace benchuiimagemesh
{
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
        RegisterTextureClasses();
        RegisterSpriteClasses();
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
        RegisterSpriteScriptingCalls();
        UICore::RegisterUICoreScripting();
        managed::OpenAssembly("QuarnEngine.dll");
        managed::OpenAssembly(UICore::kUIAssemblyName);
        QuarnEngine::RegisterSpriteScriptingClasses();
        SetScriptingClassForRuntimeType(TypeOf<Texture2D>()->GetRuntimeTypeIndex(), QuarnEngine::Texture::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::Sprite>()->GetRuntimeTypeIndex(), QuarnEngine::Sprite::StaticClass());
        CreateManagedScriptForClass(UICore::Image::StaticClass());
        GetMessageHandler().ResolveCallbacks();
        if (!BehaviourManagersExist())
            CreateBehaviourManagers();
        return true;
    }();
    (void)started;
}

// A 64 x 64 texture and a sprite of it with 8-pixel borders (100 pixels per unit, as the canvas).
struct SpriteSource
{
    Texture2D* texture = nullptr;
    ::Sprite* sprite = nullptr;
    SpriteSource()
    {
        texture = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        texture->Reset();
        texture->InitTexture(64, 64, kTexFormatRGBA32, 0, 1, -1, 0);
        sprite = static_cast<::Sprite*>(Object::Produce(&TypeStorage::Sprite, 0, kMemBaseObject, kCreateObjectDefault));
        sprite->Reset();
        sprite->SetRect(Rectf(0, 0, 64, 64));
        sprite->SetPixelsToUnits(100);
        sprite->SetPivot(Vector2f(0.5f, 0.5f));
        sprite->SetBorder(Vector4f(8, 8, 8, 8));
        sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
        sprite->GetRenderData().textureRect = Rectf(0, 0, 64, 64);
    }
    ~SpriteSource()
    {
        DestroyObjectImmediate(sprite, true);
        DestroyObjectImmediate(texture, true);
    }
};

struct Population
{
    std::vector<UICore::Image*> images;
    std::vector<GameObject*> objects;
    GameObject* root = nullptr;
    Population(int count, ::Sprite* sprite)
    {
        root = CreateGameObjectWithComponents("Canvas", "RectTransform", nullptr);
        root->Deactivate();
        UI::Canvas* canvas =
            static_cast<UI::Canvas*>(Object::Produce(&TypeStorage::Canvas, 0, kMemBaseObject, kCreateObjectDefault));
        canvas->Reset();
        root->AddComponentInternal(canvas);
        QuarnEngine::Object* wrapped = static_cast<QuarnEngine::Object*>(
            static_cast<managed::Object*>(GetScriptingWrapperForObject(sprite)));
        for (int i = 0; i < count; ++i)
        {
            GameObject* go = CreateGameObjectWithComponents("Image", "RectTransform", "CanvasRenderer", nullptr);
            go->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
            ManagedBehaviour* b = static_cast<ManagedBehaviour*>(
                Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
            go->AddComponentInternal(b);
            b->SetClass(UICore::Image::StaticClass(), nullptr);
            UICore::Image* image =
                static_cast<UICore::Image*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(b)));
            image->m_SourceSprite = wrapped;
            // Half sliced, half tiled (a 100 x 60 rect: 84 x 44 of 48 x 48 tiles inside the borders).
            image->m_DrawMode = i % 2 == 0 ? UICore::kImageSliced : UICore::kImageTiled;
            images.push_back(image);
            objects.push_back(go);
            static_cast<UI::RectTransform&>(go->GetTransform()).SetSizeDelta(Vector2f(100, 60));
        }
        root->Activate();
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    }
    ~Population() { DestroyObjectImmediate(root, true); }
};

// The quads of one image: corners and texture coordinates, as the hand loop writes them.
struct QuadRecord
{
    float x0, y0, x1, y1, u0, v0, u1, v1;
};

void BM_RebuildImagesVsHandLoop(benchmark::State& state)
{
    Start();
    const int kCount = int(state.range(0));
    SpriteSource source;
    Population population(kCount, source.sprite);
    UICore::CanvasRebuildRegistry* registry = UICore::CanvasRebuildRegistry::GetInstance();
    // The quads each image makes, read once from the builder: the hand loop writes the same.
    std::vector<QuadRecord> quads;
    size_t quadsOf[2] = {0, 0};
    for (int m = 0; m < 2; ++m)
    {
        UICore::VertexHelper* vh = UICore::Graphic::GetSharedVertexHelper();
        population.images[size_t(m)]->OnPopulateMesh(vh);
        for (int32_t q = 0; q + 3 < vh->GetVertexCount(); q += 4)
        {
            QuarnEngine::UIVertex a, c;
            vh->ReadVertex(a, q);
            vh->ReadVertex(c, q + 2);
            quads.push_back({a.position.x, a.position.y, c.position.x, c.position.y, a.uv0.x, a.uv0.y, c.uv0.x, c.uv0.y});
            ++quadsOf[m];
        }
    }
    const size_t quadsPerPair = quads.size();
    const size_t totalQuads = quadsPerPair * size_t(kCount / 2);
    std::vector<Vector3f> positions(4 * totalQuads);
    std::vector<ColorRGBA32> colours(4 * totalQuads);
    std::vector<Vector2f> uvs(4 * totalQuads);
    std::vector<int32_t> indices(6 * totalQuads);
    Mesh* handMesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    handMesh->Reset();
    // Fair only when both sides make the same meshes: after one update of each, every image's
    // block holds the positions, colours, first uvs and indices the hand loop wrote for it.
    bool same = true;
    {
        for (UICore::Image* image : population.images)
            image->MarkVerticesDirty();
        registry->RunUpdate();
        size_t k = 0;
        for (int i = 0; i < kCount / 2; ++i)
            for (size_t q = 0; q < quadsPerPair; ++q, ++k)
            {
                const QuadRecord& r = quads[q];
                const Vector3f p[4] = {Vector3f(r.x0, r.y0, 0), Vector3f(r.x0, r.y1, 0), Vector3f(r.x1, r.y1, 0),
                                       Vector3f(r.x1, r.y0, 0)};
                const Vector2f t[4] = {Vector2f(r.u0, r.v0), Vector2f(r.u0, r.v1), Vector2f(r.u1, r.v1),
                                       Vector2f(r.u1, r.v0)};
                const int m = q < quadsOf[0] ? 0 : 1;
                const SharedMeshData* data =
                    population.objects[size_t(2 * i + m)]->QueryComponent<UI::CanvasRenderer>()->GetMeshData();
                const uint32_t first = uint32_t(q < quadsOf[0] ? q : q - quadsOf[0]) * 4;
                if (data == nullptr || data->GetVertexCount() != 4 * quadsOf[m] || data->GetIndexCount() != 6 * quadsOf[m])
                {
                    same = false;
                    continue;
                }
                const ColorRGBA32 white(255, 255, 255, 255);
                for (uint32_t c = 0; c < 4; ++c)
                {
                    const VertexData& vd = data->vertexData;
                    same = same && std::memcmp(vd.GetChannelPointer(kShaderChannelVertex, first + c).data, &p[c], 12) == 0 &&
                           std::memcmp(vd.GetChannelPointer(kShaderChannelTexCoord0, first + c).data, &t[c], 8) == 0 &&
                           std::memcmp(vd.GetChannelPointer(kShaderChannelColor, first + c).data, &white, 4) == 0;
                }
                const uint16_t* x = data->GetIndices() + (first / 4) * 6;
                const uint16_t b = uint16_t(first);
                same = same && x[0] == b && x[1] == b + 1 && x[2] == b + 2 && x[3] == b + 2 && x[4] == b + 3 && x[5] == b;
            }
    }
    if (!same)
        state.SkipWithError("the hand loop's quads differ from the engine's");
    double viaRegistry = 0, viaHand = 0;
    for (auto _ : state)
    {
        for (UICore::Image* image : population.images)
            image->MarkVerticesDirty();
        auto start = std::chrono::steady_clock::now();
        registry->RunUpdate();
        viaRegistry += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        size_t k = 0;
        for (int i = 0; i < kCount / 2; ++i)
            for (size_t q = 0; q < quadsPerPair; ++q, ++k)
            {
                const QuadRecord& r = quads[q];
                Vector3f* p = &positions[k * 4];
                p[0] = Vector3f(r.x0, r.y0, 0);
                p[1] = Vector3f(r.x0, r.y1, 0);
                p[2] = Vector3f(r.x1, r.y1, 0);
                p[3] = Vector3f(r.x1, r.y0, 0);
                ColorRGBA32* c = &colours[k * 4];
                c[0] = c[1] = c[2] = c[3] = ColorRGBA32(255, 255, 255, 255);
                Vector2f* t = &uvs[k * 4];
                t[0] = Vector2f(r.u0, r.v0);
                t[1] = Vector2f(r.u0, r.v1);
                t[2] = Vector2f(r.u1, r.v1);
                t[3] = Vector2f(r.u1, r.v0);
                int32_t* x = &indices[k * 6];
                // Indices count from the image's own first vertex (one mesh per image).
                const int32_t b = int32_t(q < quadsOf[0] ? q : q - quadsOf[0]) * 4;
                x[0] = b;
                x[1] = b + 1;
                x[2] = b + 2;
                x[3] = b + 2;
                x[4] = b + 3;
                x[5] = b;
            }
        // One mesh fill per image, as each image fills the work mesh once.
        for (int i = 0; i < kCount / 2; ++i)
            for (int m = 0; m < 2; ++m)
            {
                const size_t firstQuad = size_t(i) * quadsPerPair + (m == 0 ? 0 : quadsOf[0]);
                const uint32_t n = uint32_t(quadsOf[m]);
                handMesh->Clear(true);
                handMesh->SetVertices(&positions[firstQuad * 4], n * 4);
                handMesh->SetColors32(&colours[firstQuad * 4], n * 4);
                handMesh->SetUVs(0, &uvs[firstQuad * 4].x, 2, n * 4);
                handMesh->SetSubMeshCount(1, false);
                handMesh->SetIndicesFrom32(&indices[firstQuad * 6], n * 6, 0, kMeshTopologyTriangles, true);
            }
        viaHand += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(handMesh);
    }
    DestroyObjectImmediate(handMesh, true);
    state.counters["sliced_quads"] = double(quadsOf[0]);
    state.counters["tiled_quads"] = double(quadsOf[1]);
    state.counters["registry_us_per_update"] = viaRegistry * 1e6 / double(state.iterations());
    state.counters["hand_us_per_update"] = viaHand * 1e6 / double(state.iterations());
    BenchRatio(state, "ratio", viaRegistry / viaHand, 3.0);
    state.counters["same_output"] = same ? 1 : 0;
    BenchWorkSize(state, double(kCount));
}
// 1,000, and a quarter and 4x of it for the pair's growth.
BENCHMARK(BM_RebuildImagesVsHandLoop)->Arg(1000)->Arg(250)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(30);
} // namespace benchuiimagemesh

BENCHMARK_MAIN();
