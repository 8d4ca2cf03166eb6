// Canvas renderer synchronisation: 5,000 renderers on one canvas, 10 % of them changing colour and
// position each frame. SyncDirtyRenderers against a hand loop that copies the same fields (colour,
// matrix, canvas bounds) of the same renderers into a flat array of entry-sized records; and
// CollectRenderers of the 5,000 against a plain depth-first walk of the same transforms that only
// counts the renderers, and against the same walk writing what the collection writes (a renderer
// list, one fresh entry each and the renderers to synchronise).
#include "bench/BenchPrograms.h"
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasManager.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/UIModule.h"

namespace
{
const int kRenderers = 5000;
const int kPerPanel = 100;

struct Scene
{
    UI::Canvas* canvas = nullptr;
    std::vector<UI::CanvasRenderer*> renderers;
    Mesh* mesh = nullptr;
    int frame = 0;
};

GameObject* MakeUIObject(const char* name, Transform* parent)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, 0));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::RectTransform, 0, kMemBaseObject, 0));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (parent != nullptr)
        t->SetParent(parent, WorldPositionStays);
    go->Activate();
    return go;
}

template <class T>
T* Add(GameObject* go, const Type* type)
{
    T* c = static_cast<T*>(Object::Produce(type, 0, kMemBaseObject, 0));
    c->Reset();
    go->AddComponentInternal(c);
    c->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (Behaviour* b = dynamic_cast<Behaviour*>(static_cast<Component*>(c)))
        b->UpdateManagerState(true);
    return c;
}

Scene& GetScene()
{
    static Scene scene = [] {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetBehaviourClassImplementation();
        SetTransformClassImplementations();
        UI::RegisterUIClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallBehaviourTransfers();
        Scene s;
        GameObject* root = MakeUIObject("Canvas", nullptr);
        s.canvas = Add<UI::Canvas>(root, &TypeStorage::Canvas);
        s.mesh = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
        const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(8, 0, 0), Vector3f(8, 8, 0), Vector3f(0, 8, 0)};
        s.mesh->SetVertices(v, 4);
        const int32_t tris[6] = {0, 1, 2, 2, 3, 0};
        s.mesh->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
        Transform* panel = nullptr;
        for (int i = 0; i < kRenderers; ++i)
        {
            if (i % kPerPanel == 0)
                panel = &MakeUIObject("Panel", &root->GetTransform())->GetTransform();
            GameObject* go = MakeUIObject("Graphic", panel);
            UI::CanvasRenderer* r = Add<UI::CanvasRenderer>(go, &TypeStorage::CanvasRenderer);
            r->SetMesh(s.mesh);
            r->SetMaterialCount(1);
            s.renderers.push_back(r);
        }
        UI::GetCanvasManager()->UpdateCanvas(s.canvas);
        return s;
    }();
    return scene;
}

// Ten per cent of the renderers change colour and position.
void Change(Scene& s)
{
    ++s.frame;
    for (int i = s.frame % 10; i < kRenderers; i += 10)
    {
        UI::CanvasRenderer* r = s.renderers[size_t(i)];
        r->SetColor(ColorRGBAf(float(s.frame & 255) / 255.0f, 0.5f, 0.5f, 1.0f));
        r->GetGameObject().GetTransform().SetLocalPosition(Vector3f(float(s.frame % 7), float(i % 13), 0.0f));
    }
}

void BM_SyncDirtyRenderers(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
    {
        state.PauseTiming();
        Change(s);
        state.ResumeTiming();
        UI::GetCanvasManager()->SyncDirtyRenderers(s.canvas);
    }
    state.SetItemsProcessed(state.iterations() * (kRenderers / 10));
}
BENCHMARK(BM_SyncDirtyRenderers);

void BM_HandCopyLoop(benchmark::State& state)
{
    Scene& s = GetScene();
    std::vector<UI::CanvasRenderEntry> flat(static_cast<size_t>(kRenderers));
    std::vector<UI::CanvasRenderer*> changed;
    for (auto _ : state)
    {
        state.PauseTiming();
        Change(s);
        changed.clear();
        for (int i = s.frame % 10; i < kRenderers; i += 10)
            changed.push_back(s.renderers[size_t(i)]);
        UI::GetCanvasManager()->DropDirtyRenderers(s.canvas);
        state.ResumeTiming();
        const Matrix4x4f& root = s.canvas->GetRootWorldToLocal();
        for (UI::CanvasRenderer* r : changed)
        {
            UI::CanvasRenderEntry& e = flat[size_t(r->GetMainSlot().entryIndex)];
            e.color = r->GetColor();
            Matrix4x4f l2w;
            r->GetGameObject().GetTransform().CopyLocalToWorldMatrix(l2w);
            MultiplyMatrices3x4(root, l2w, e.matrix);
            e.localBounds = r->GetMeshBounds();
            UI::UpdateEntryCanvasBounds(e);
            r->ClearDirtyFlags();
        }
        benchmark::DoNotOptimize(flat.data());
    }
    state.SetItemsProcessed(state.iterations() * (kRenderers / 10));
}
BENCHMARK(BM_HandCopyLoop);

void BM_CollectRenderers(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
        UI::GetCanvasManager()->CollectRenderers(s.canvas);
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_CollectRenderers);

void Walk(Transform& t, int& found)
{
    GameObject* go = t.GetGameObjectPtr();
    if (go != nullptr && go->IsActive() && go->QueryComponent<UI::CanvasRenderer>() != nullptr)
        ++found;
    for (Transform* child : t.GetChildren())
        Walk(*child, found);
}

void BM_PlainDepthFirstWalk(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
    {
        int found = 0;
        Walk(s.canvas->GetGameObject().GetTransform(), found);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_PlainDepthFirstWalk);

// What CollectRenderers produces, by hand: the same depth-first walk writing, for every active
// renderer, its place in a flat renderer list, one fresh entry in a flat entry array and the
// renderer in a list of those to synchronise, each list emptied first (the fresh entries of the
// last collection hold no mesh data).
struct HandCollection
{
    struct Slot
    {
        UI::CanvasRenderer* renderer;
        int32_t entryIndex;
        int32_t depth;
    };
    std::vector<Slot> slots;
    std::vector<UI::CanvasRenderEntry> entries;
    std::vector<UI::CanvasRenderer*> toSync;
};

void HandCollect(Transform& t, HandCollection& c)
{
    GameObject* go = t.GetGameObjectPtr();
    if (go != nullptr && go->IsActive())
        if (UI::CanvasRenderer* r = go->QueryComponent<UI::CanvasRenderer>())
        {
            const int32_t index = int32_t(c.entries.size());
            c.entries.emplace_back();
            c.slots.push_back({r, index, index});
            c.toSync.push_back(r);
        }
    for (Transform* child : t.GetChildren())
        HandCollect(*child, c);
}

void RunHandCollection(Scene& s, HandCollection& c)
{
    c.slots.clear();
    c.entries.clear();
    c.toSync.clear();
    HandCollect(s.canvas->GetGameObject().GetTransform(), c);
}

void BM_HandCollectionWalk(benchmark::State& state)
{
    Scene& s = GetScene();
    HandCollection c;
    // Same output as the canvas: its renderers in the same order, one entry each.
    UI::GetCanvasManager()->CollectRenderers(s.canvas);
    RunHandCollection(s, c);
    const auto& slots = s.canvas->GetRendererSlots();
    bool same = slots.size() == c.slots.size() && s.canvas->GetEntries().size() == c.entries.size();
    for (size_t i = 0; same && i < slots.size(); ++i)
        same = slots[i] != nullptr && slots[i]->renderer == c.slots[i].renderer &&
               slots[i]->entryIndex == c.slots[i].entryIndex;
    if (!same)
    {
        state.SkipWithError("the hand collection differs from the canvas's");
        return;
    }
    for (auto _ : state)
    {
        RunHandCollection(s, c);
        benchmark::DoNotOptimize(c.entries.data());
    }
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_HandCollectionWalk);
} // namespace

BENCHMARK_MAIN();
