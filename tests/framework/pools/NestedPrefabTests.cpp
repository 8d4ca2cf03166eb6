#include <gtest/gtest.h>
#include <map>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/pools/LayerUtility.h"
#include "framework/pools/NestedPrefab.h"
#include "framework/pools/PoolManager.h"
#include "framework/pools/PrefabPool.h"
#include "framework/scheduling/Scheduler.h"
#include "tests/framework/pools/PoolsTestSupport.h"

namespace nestedprefabtests
{
using poolstest::Id;
using poolstest::Loads;
using VelmoraRuntime::NestedPrefab;

struct FakeTree
{
    std::vector<std::string> calls;
    std::map<const void*, std::vector<managed::Ref<QuarnEngine::Object>>> children;
    std::map<const void*, int32_t> layers;
    bool activeAndEnabled = false;
    managed::Ref<QuarnEngine::Object> own;
    int32_t nextId = 7000;
};
FakeTree& Tree()
{
    static FakeTree tree;
    return tree;
}
std::string Tag(QuarnEngine::Object* o)
{
    return o == nullptr ? std::string("none") : std::to_string(QuarnEngine::ObjectIdentity::GetInstanceID(o));
}
int32_t TreeGetLayer(QuarnEngine::Object* go) { return Tree().layers[go]; }
void TreeSetLayer(QuarnEngine::Object* go, int32_t layer) { Tree().layers[go] = layer; }
int32_t TreeChildCount(QuarnEngine::Object* go) { return int32_t(Tree().children[go].size()); }
managed::Ref<QuarnEngine::Object> TreeChild(QuarnEngine::Object* go, int32_t i) { return Tree().children[go][size_t(i)]; }
bool TreeActive(QuarnEngine::Object*) { return Tree().activeAndEnabled; }
managed::Ref<QuarnEngine::Object> TreeOwner(QuarnEngine::Object*) { return Tree().own; }
void TreeDestroyNow(QuarnEngine::Object* o)
{
    Tree().calls.push_back("destroyNow:" + Tag(o));
    fwtest::DestroyWrapper(o);
}
const VelmoraRuntime::HierarchyCalls kTree = {&TreeGetLayer, &TreeSetLayer, &TreeChildCount, &TreeChild,
                                              &TreeActive,   &TreeOwner,    &TreeDestroyNow};

void WorldActive(QuarnEngine::Object* go, bool on) { Tree().calls.push_back("active:" + Tag(go) + ":" + (on ? "1" : "0")); }
void WorldParent(QuarnEngine::Object* go, QuarnEngine::Object* parent, bool stays)
{
    Tree().calls.push_back("parent:" + Tag(go) + ":" + Tag(parent) + ":" + (stays ? "1" : "0"));
}
void WorldCopy(QuarnEngine::Object*, QuarnEngine::Object*) {}
void WorldDestroy(QuarnEngine::Object* o) { fwtest::DestroyWrapper(o); }
std::string WorldName(QuarnEngine::Object* o) { return Tag(o); }
managed::Ref<QuarnEngine::Object> WorldRoot(const char*) { return poolstest::MakeObject<QuarnEngine::GameObject>(2); }
managed::Ref<QuarnEngine::Object> WorldNoStrategy(QuarnEngine::Object*) { return nullptr; }
const VelmoraRuntime::PoolEngineCalls kWorld = {&WorldActive, &WorldParent, &WorldCopy, &WorldDestroy,
                                                &WorldName,   &WorldRoot,   &WorldNoStrategy, nullptr, nullptr};
managed::Ref<QuarnEngine::Object> MakeInstance(QuarnEngine::Object*)
{
    managed::Ref<QuarnEngine::Object> go = poolstest::MakeObject<QuarnEngine::GameObject>(Tree().nextId++);
    // Each instance has a child with a grandchild.
    managed::Ref<QuarnEngine::Object> child = poolstest::MakeObject<QuarnEngine::GameObject>(Tree().nextId++);
    managed::Ref<QuarnEngine::Object> grandchild = poolstest::MakeObject<QuarnEngine::GameObject>(Tree().nextId++);
    Tree().children[go.Get()].push_back(child);
    Tree().children[child.Get()].push_back(grandchild);
    return go;
}
managed::Ref<QuarnEngine::Object> NoComponent(QuarnEngine::Object*, managed::TypeObject*) { return nullptr; }
managed::Ref<QuarnEngine::Object> AddHandle(QuarnEngine::Object*, managed::TypeObject*)
{
    return managed::New<VelmoraRuntime::InstanceHandle>();
}
const VelmoraRuntime::PrefabPoolCalls kPrefabCalls = {&MakeInstance, &NoComponent, &AddHandle};

class NestedPrefabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        poolstest::Start();
        Loads().local = false;
        VelmoraRuntime::Scheduler::ClearAll();
        Tree() = FakeTree();
        VelmoraRuntime::SetHierarchyCalls(&kTree);
        VelmoraRuntime::SetPoolEngineCalls(&kWorld);
        VelmoraRuntime::PrefabPool::SetCalls(&kPrefabCalls);
        VelmoraRuntime::PrefabPool::Instance()->Clear();
        VelmoraRuntime::PoolManager::Instance()->Clear();
        Tree().own = poolstest::MakeObject<QuarnEngine::GameObject>(50);
        Tree().layers[Tree().own.Get()] = 9;
        for (const char* name : {"fx:a.template", "fx:b.template"})
            Loads().assets[name] = poolstest::MakeObject<QuarnEngine::GameObject>(name[3] == 'a' ? 300 : 301);
        component = managed::New<NestedPrefab>();
    }
    void TearDown() override
    {
        component = nullptr;
        VelmoraRuntime::PoolManager::Instance()->Clear();
        VelmoraRuntime::PrefabPool::Instance()->Clear();
        VelmoraRuntime::SetHierarchyCalls(nullptr);
        VelmoraRuntime::SetPoolEngineCalls(nullptr);
        VelmoraRuntime::PrefabPool::SetCalls(nullptr);
        poolstest::Stop();
        VelmoraRuntime::Scheduler::ClearAll();
        VelmoraRuntime::Scheduler::SetReleaseTick(nullptr);
    }
    void Enable()
    {
        Tree().activeAndEnabled = true;
        component->OnEnable();
    }
    void Frame()
    {
        component->Update();
        poolstest::FinishLoads();
        poolstest::Pump();
    }
    bool Called(const std::string& call)
    {
        return std::find(Tree().calls.begin(), Tree().calls.end(), call) != Tree().calls.end();
    }
    managed::Ref<NestedPrefab> component;
};

TEST_F(NestedPrefabTest, AnEnabledComponentShowsItsPrefabUnderItselfWithItsLayer)
{
    component->set_Asset(Id("fx", "a"));
    Frame();
    EXPECT_TRUE(Loads().loads.empty()) << "disabled: stored only";
    std::vector<QuarnEngine::Object*> placed;
    component->SetCallback([&](QuarnEngine::Object* o) { placed.push_back(o); });
    Enable();
    EXPECT_TRUE(component->Wanted && component->Dirty);
    Frame();
    ASSERT_TRUE(component->Instance);
    QuarnEngine::Object* instance = component->Instance.Get();
    EXPECT_TRUE(Called("parent:" + Tag(instance) + ":50:0"));
    EXPECT_EQ(std::vector<QuarnEngine::Object*>{instance}, placed);
    // The layer reaches the grandchild.
    QuarnEngine::Object* child = Tree().children[instance][0].Get();
    EXPECT_EQ(9, Tree().layers[instance]);
    EXPECT_EQ(9, Tree().layers[Tree().children[child][0].Get()]);
    // A late callback is called at once and not kept.
    int late = 0;
    component->SetCallback([&](QuarnEngine::Object*) { ++late; });
    EXPECT_EQ(1, late);
}

TEST_F(NestedPrefabTest, ChangingTheAssetSwapsAndHandsTheOldInstanceBackAtTheNextDrain)
{
    component->set_Asset(Id("fx", "a"));
    Enable();
    Frame();
    managed::Ref<QuarnEngine::Object> first = component->Instance;
    ASSERT_TRUE(first);
    component->set_Asset(Id("fx", "b"));
    component->set_Asset(Id("fx", "b"));
    Frame();
    EXPECT_EQ(2u, Loads().loads.size()) << "one load per change";
    EXPECT_NE(first.Get(), component->Instance.Get());
    EXPECT_FALSE(Called("active:" + Tag(first.Get()) + ":0")) << "still shown until the drain";
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_TRUE(Called("active:" + Tag(first.Get()) + ":0"));
    EXPECT_EQ(1, VelmoraRuntime::PoolManager::Instance()->FindPool(Id("fx", "a"))->FreeCount());
}

TEST_F(NestedPrefabTest, AChangeDuringALoadSendsThatInstanceBackAndShowsTheNewAsset)
{
    component->set_Asset(Id("fx", "a"));
    Enable();
    component->Update();
    EXPECT_EQ(1u, Loads().loads.size());
    component->set_Asset(Id("fx", "b"));
    Frame();
    ASSERT_TRUE(component->Instance);
    VelmoraRuntime::PoolManager* pools = VelmoraRuntime::PoolManager::Instance();
    EXPECT_TRUE(pools->IsOut(component->Instance.Get()));
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(1, pools->FindPool(Id("fx", "a"))->FreeCount()) << "the first load's instance went back";
    EXPECT_EQ(0, pools->FindPool(Id("fx", "a"))->SpawnedCount);
    // Both the update's load and the restarted one delivered; the one not shown went back.
    EXPECT_EQ(1, pools->FindPool(Id("fx", "b"))->SpawnedCount);
    EXPECT_TRUE(pools->IsOut(component->Instance.Get()));
}

TEST_F(NestedPrefabTest, AnAssetSetAfterAnEmptyEnableIsLoadedButNotShown)
{
    Enable();
    EXPECT_FALSE(component->Wanted);
    component->set_Asset(Id("fx", "a"));
    Frame();
    EXPECT_EQ(1u, Loads().loads.size());
    EXPECT_FALSE(component->Instance);
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(1, VelmoraRuntime::PoolManager::Instance()->FindPool(Id("fx", "a"))->FreeCount());
}

TEST_F(NestedPrefabTest, EditModeDestroysAtOnceAndFailedLoadsWarn)
{
    fwtest::Engine().playing = false;
    component->set_Asset(Id("fx", "a"));
    Enable();
    Frame();
    managed::Ref<QuarnEngine::Object> shown = component->Instance;
    ASSERT_TRUE(shown);
    std::string tag = Tag(shown.Get());
    component->OnDisable();
    EXPECT_TRUE(Called("destroyNow:" + tag));
    EXPECT_FALSE(component->Instance);

    fwtest::Engine().playing = true;
    component->OnEnable();
    component->set_Asset(Id("fx", "missing"));
    Frame();
    EXPECT_FALSE(component->Instance);
    EXPECT_TRUE(poolstest::EngineLogHas("NestedPrefab could not load fx:missing"));
}

TEST(LayerUtilityTest, NullGameObjectIsAnError)
{
    poolstest::Start();
    EXPECT_EQ("NullReferenceException", fwtest::RaisedClass([] { VelmoraRuntime::LayerUtility::SetLayerRecursively(nullptr, 3); }));
}
} // namespace nestedprefabtests
