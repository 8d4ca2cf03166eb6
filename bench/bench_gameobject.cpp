// Game objects: GetComponent by class on objects with 8 components; deactivation plus activation
// of a 10,000-object hierarchy; cloning a 1,000-object hierarchy (4,000 objects) against writing
// and reading the same objects through the binary transfers.
#include "bench/BenchPrograms.h"
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"

namespace
{
// A component with a reference and two values; each instance borrows one component class record.
template <Type* kType>
class BenchComponent : public Component
{
public:
    explicit BenchComponent(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return kType; }
    static const Type* GetTypeStatic() { return kType; }
    template <typename Kind>
    void Body(Kind& transfer)
    {
        Component::Transfer(transfer);
        PPtr<Object> ref(target);
        transfer.Transfer(ref, "target");
        target = ref.GetInstanceID();
        transfer.Transfer(a, "a");
        transfer.Transfer(b, "b");
    }
    void Transfer(BinaryWriteTransfer& t) override { Body(t); }
    void Transfer(BinaryReadTransfer& t) override { Body(t); }
    void Transfer(PPtrRemapTransfer& t) override { Body(t); }
    int32_t target = 0;
    float a = 1.0f;
    int32_t b = 2;
};

template <typename T>
Object* ProduceBench(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) T(label);
}

Type* const kClasses[] = {&TypeStorage::MeshFilter,    &TypeStorage::OcclusionArea, &TypeStorage::Rigidbody,
                          &TypeStorage::Tree,          &TypeStorage::LODGroup,      &TypeStorage::ParticleSystem,
                          &TypeStorage::CanvasRenderer};
template <Type* kType>
void SetBenchImplementation()
{
    ClassImplementation impl;
    impl.factory = ProduceBench<BenchComponent<kType>>;
    impl.size = int32_t(sizeof(BenchComponent<kType>));
    SetClassImplementation(*kType, impl);
}

void SetUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeObjectModelRuntime();
    SetTransformClassImplementations();
    SetBenchImplementation<&TypeStorage::MeshFilter>();
    SetBenchImplementation<&TypeStorage::OcclusionArea>();
    SetBenchImplementation<&TypeStorage::Rigidbody>();
    SetBenchImplementation<&TypeStorage::Tree>();
    SetBenchImplementation<&TypeStorage::LODGroup>();
    SetBenchImplementation<&TypeStorage::ParticleSystem>();
    SetBenchImplementation<&TypeStorage::CanvasRenderer>();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    RegisterBasicTypeConversions();
    InstallTransformTransfers();
    InstallGameObjectTransfers();
}

GameObject* MakeGO(GameObject* parent, int components)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
    go->SetName("node");
    Transform* t = static_cast<Transform*>(Object::Produce(TypeOf<Transform>(), 0, kMemBaseObject, 0));
    go->AddComponentNoNotify(t);
    for (int i = 0; i < components; ++i)
        go->AddComponentNoNotify(
            static_cast<Component*>(Object::Produce(kClasses[i % 7], 0, kMemBaseObject, 0)));
    if (parent != nullptr)
    {
        Transform* p = parent->QueryTransform();
        t->m_Father = p;
        p->m_Children.push_back(t);
    }
    go->SetSelfActive(true);
    return go;
}

// Root, `branches` children, each with `leaves` children; every object has a Transform and
// `components` more components.
GameObject* MakeTree(int branches, int leaves, int components, std::vector<GameObject*>* all)
{
    GameObject* root = MakeGO(nullptr, components);
    if (all)
        all->push_back(root);
    for (int i = 0; i < branches; ++i)
    {
        GameObject* b = MakeGO(root, components);
        if (all)
            all->push_back(b);
        for (int j = 0; j < leaves; ++j)
        {
            GameObject* l = MakeGO(b, components);
            if (all)
                all->push_back(l);
        }
    }
    Transform::BuildHierarchyForRoot(root->QueryTransform());
    root->Activate();
    return root;
}

void BM_GetComponentByClass(benchmark::State& state)
{
    SetUpOnce();
    GameObject* go = MakeGO(nullptr, 7); // Transform + 7: eight components
    const Type* last = kClasses[6];
    const Type* first = TypeOf<Transform>();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(go->QueryComponentByType(last));
        benchmark::DoNotOptimize(go->QueryComponentByType(first));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    DestroyGameObjectHierarchyNative(go);
}
BENCHMARK(BM_GetComponentByClass);

// 1 + 99 + 99 x 100 = 10,000 game objects.
void BM_DeactivateActivate10000(benchmark::State& state)
{
    SetUpOnce();
    GameObject* root = MakeTree(99, 100, 1, nullptr);
    for (auto _ : state)
    {
        root->Deactivate();
        root->Activate();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
    DestroyGameObjectHierarchyNative(root);
}
BENCHMARK(BM_DeactivateActivate10000)->Unit(benchmark::kMillisecond);

// 1 + 9 + 9 x 110 = 1,000 game objects, each with a Transform and two components that refer to
// each other's objects.
struct CloneSet
{
    GameObject* root;
    std::vector<GameObject*> all;
    std::vector<Object*> objects;
    std::vector<Object*> copies;
    CloneSet()
    {
        root = MakeTree(9, 110, 2, &all);
        for (size_t i = 0; i < all.size(); ++i)
        {
            GameObject* go = all[i];
            auto* c = static_cast<BenchComponent<&TypeStorage::MeshFilter>*>(go->GetComponentPtrAtIndex(1));
            c->target = all[(i + 1) % all.size()]->GetInstanceID();
            for (int k = 0; k < go->GetComponentCount(); ++k)
                objects.push_back(go->GetComponentPtrAtIndex(k));
            objects.push_back(go);
        }
        for (Object* o : objects)
            copies.push_back(Object::Produce(o->GetTypeRecord(), 0, kMemBaseObject, 0));
    }
};
CloneSet& GetCloneSet()
{
    static CloneSet set;
    return set;
}

void BM_Clone1000(benchmark::State& state)
{
    SetUpOnce();
    CloneSet& set = GetCloneSet();
    for (auto _ : state)
    {
        Object* clone = CloneObject(*set.root);
        state.PauseTiming();
        DestroyGameObjectHierarchyNative(static_cast<GameObject*>(clone));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_Clone1000)->Unit(benchmark::kMillisecond);

// Baselines: every object of the same set written and read back through the binary transfers,
// over the same 256-byte blocks. "Load" reads each into a newly produced object of its class (as
// loading does, and as a clone must); "Into" reads into copies made beforehand (the transfers
// alone, a floor no copy reaches).
void WriteRead(CloneSet& set, std::vector<Object*>& into, bool produce)
{
    BlockMemoryCacheWriter writer(kMemTempAlloc, 256);
    for (size_t i = 0; i < set.objects.size(); ++i)
    {
        BinaryWriteTransfer write(kCopySerializedState);
        write.GetCachedWriter().InitWrite(writer);
        set.objects[i]->Transfer(write);
        write.GetCachedWriter().CompleteWriting();
        if (produce)
            into[i] = Object::Produce(set.objects[i]->GetTypeRecord(), 0, kMemBaseObject, 0);
        MemoryCacherReadBlocks reader(writer.GetBlocks(), writer.GetFileLength(), 256);
        BinaryReadTransfer read(kReadIntoClone | kCopySerializedState | kDontCallScriptCallbacks);
        read.GetCachedReader().InitRead(reader, 0, writer.GetFileLength());
        into[i]->Transfer(read);
        read.GetCachedReader().End();
    }
}

void BM_WriteReadLoad1000(benchmark::State& state)
{
    SetUpOnce();
    CloneSet& set = GetCloneSet();
    std::vector<Object*> made(set.objects.size(), nullptr);
    for (auto _ : state)
    {
        WriteRead(set, made, true);
        state.PauseTiming();
        for (Object* o : made)
            DeleteObject(o);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_WriteReadLoad1000)->Unit(benchmark::kMillisecond);

void BM_WriteReadInto1000(benchmark::State& state)
{
    SetUpOnce();
    CloneSet& set = GetCloneSet();
    for (auto _ : state)
        WriteRead(set, set.copies, false);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_WriteReadInto1000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
