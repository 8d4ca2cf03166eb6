#include <gtest/gtest.h>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/bundles/AssetBundleBindings.h"
#include "engine/files/bundles/AssetBundleScriptingClasses.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/player/settings/ResourceManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace resourcesbindingstests
{
using bindingstest::WrapperOf;

class ResourcesBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bindingstest::EnsureBindings();
        static bool registered = []
        {
            RegisterAssetBundleBindings();
            QuarnEngine::RegisterAssetBundleScriptingClasses();
            return true;
        }();
        (void)registered;
        m_Resources = QUARN_NEW(ResourceManager, kMemBaseObject)(kMemBaseObject);
        SetManagerPtr(kResourceManagerSlot, m_Resources);
    }
    void TearDown() override
    {
        SetManagerPtr(kResourceManagerSlot, nullptr);
        QUARN_DELETE(m_Resources, kMemBaseObject);
    }
    static managed::Ref<managed::String> Text(const char* utf8)
    {
        return managed::Ref<managed::String>(static_cast<managed::String*>(ScriptingStringNew(utf8)));
    }
    behaviourtest::World world;
    ResourceManager* m_Resources = nullptr;
};

TEST_F(ResourcesBindingsTest, PrefabAskedForByAComponentTypeAnswersThatComponent)
{
    GameObject* prefab = world.MakeGameObject("ship", true);
    ManagedBehaviour* script = world.AddScript(*prefab, behaviourtest::SteeredClass());
    m_Resources->AddResource("prefabs/ship", prefab->GetInstanceID());

    managed::Ref<managed::TypeObject> steered = managed::TypeObject::Of(behaviourtest::SteeredClass());
    managed::Ref<QuarnEngine::Object> found = QuarnEngine::Resources::Load(Text("Prefabs\\Ship").Get(), steered.Get());
    ASSERT_TRUE(found);
    EXPECT_EQ(static_cast<managed::Object*>(found.Get()), WrapperOf(script));
    // The game object itself when its own class is asked for.
    managed::Ref<QuarnEngine::Object> go = QuarnEngine::Resources::Load(Text("prefabs/ship").Get());
    EXPECT_EQ(static_cast<managed::Object*>(go.Get()), WrapperOf(prefab));

    // A prefab without a component of the type answers null.
    GameObject* plain = world.MakeGameObject("plain", true);
    m_Resources->AddResource("prefabs/plain", plain->GetInstanceID());
    EXPECT_FALSE(QuarnEngine::Resources::Load(Text("prefabs/plain").Get(), steered.Get()));
}
} // namespace resourcesbindingstests
