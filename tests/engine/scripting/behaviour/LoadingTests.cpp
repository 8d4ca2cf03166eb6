#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tools/content/SerializedFileWriter.h"

namespace loadingtests
{
using behaviourtest::Calls;
using behaviourtest::Joined;

behaviourtest::Stats* StatsOf(ManagedBehaviour* b)
{
    return static_cast<behaviourtest::Stats*>(static_cast<managed::Object*>(b->GetInstance()));
}

TEST(BehaviourLoading, ScriptReferenceNameAndFieldsRoundTripThroughASerializedFile)
{
    behaviourtest::World world;
    char pattern[] = "/tmp/quarn_behaviours_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    CreateFileSystem();
    CreateAsyncReadManager();
    CreatePersistentManager();
    GetPersistentManager().AddSearchRoot(dir.c_str());
    PersistentManager& pm = GetPersistentManager();

    for (bool typeTrees : {false, true})
    {
        const std::string name = typeTrees ? "stats-tt.assets" : "stats.assets";
        const int32_t behaviourID = pm.GetInstanceIDFromPathAndLocalID(name.c_str(), 1);
        const int32_t scriptID = pm.GetInstanceIDFromPathAndLocalID(name.c_str(), 2);
        // The script stays resident under its file id; the behaviour is written, dropped and read.
        ManagedScript* script = static_cast<ManagedScript*>(
            Object::Produce(&TypeStorage::ManagedScript, scriptID, kMemBaseObject, kCreateObjectDefault));
        script->Reset();
        script->InitFromClass(behaviourtest::StatsClass());
        script->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        {
            ManagedBehaviour* source = static_cast<ManagedBehaviour*>(
                Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
            source->SetScript(scriptID, nullptr);
            ASSERT_TRUE(source->HasInstance());
            source->SetName("stats object");
            StatsOf(source)->hp = 42;
            StatsOf(source)->speed = 2.5f;
            SerializedFileWriter writer;
            writer.SetWriteTypeTrees(typeTrees);
            writer.SetStreamPathName(name.c_str());
            const int16_t scriptType = writer.AddScriptType(0, 2);
            writer.AddObject(1, *source, scriptType);
            writer.AddObject(2, *script);
            ASSERT_TRUE(writer.WriteToFile((dir + "/" + name).c_str()));
            DestroyObjectImmediate(source);
        }
        Calls().clear();
        Object* loaded = pm.ReadObject(behaviourID);
        ASSERT_NE(loaded, nullptr) << typeTrees;
        ASSERT_EQ(loaded->GetType(), &TypeStorage::ManagedBehaviour);
        ManagedBehaviour* b = static_cast<ManagedBehaviour*>(loaded);
        EXPECT_EQ(b->GetScriptInstanceID(), scriptID);
        EXPECT_STREQ(b->GetName(), "stats object");
        ASSERT_TRUE(b->HasInstance());
        EXPECT_EQ(StatsOf(b)->hp, 42);
        EXPECT_EQ(StatsOf(b)->speed, 2.5f);
        DestroyObjectImmediate(b);
        DestroyObjectImmediate(script);
        unlink((dir + "/" + name).c_str());
    }
    CleanupPersistentManager();
    DestroyAsyncReadManager();
    DestroyFileSystem();
    rmdir(dir.c_str());
}

TEST(BehaviourHooks, ClonesAndAddedComponentsGetTheirScript)
{
    behaviourtest::World world;
    GameObject* go = world.MakeGameObject("source", true);
    ManagedBehaviour* b = world.AddScript(*go, behaviourtest::RecorderClass());
    EXPECT_NE(b->GetScriptInstanceID(), 0);

    ManagedBehaviour* copy = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    copy->CopyScriptFrom(*b);
    EXPECT_EQ(copy->GetScriptInstanceID(), b->GetScriptInstanceID());
    EXPECT_EQ(copy->GetClass(), b->GetClass());
    DestroyObjectImmediate(copy);

    // The component rules' hook: a script behaviour added by class gets its instance.
    core::string error;
    Component* added = AddComponent(*go, &TypeStorage::ManagedBehaviour, behaviourtest::SteeredClass(), &error);
    ASSERT_NE(added, nullptr) << error.c_str();
    EXPECT_TRUE(static_cast<ManagedBehaviour*>(added)->HasInstance());
    EXPECT_EQ(static_cast<ManagedBehaviour*>(added)->GetClass(), behaviourtest::SteeredClass());
}

// The scripting managers fill their own component-rule entries and keep the behaviour module's:
// installed after it (as start-up does), a behaviour added by class still gets its script.
TEST(BehaviourHooks, ScriptingManagerHooksKeepTheBehaviourEntries)
{
    behaviourtest::World world;
    const ComponentRuleScriptHooks before = GetComponentRuleScriptHooks();
    ASSERT_NE(before.assignScriptToBehaviour, nullptr);
    ASSERT_NE(before.getBehaviourClass, nullptr);
    InstallScriptingManagerHooks();
    const ComponentRuleScriptHooks& after = GetComponentRuleScriptHooks();
    EXPECT_EQ(after.assignScriptToBehaviour, before.assignScriptToBehaviour);
    EXPECT_EQ(after.getBehaviourClass, before.getBehaviourClass);
    EXPECT_NE(after.findScriptByClass, nullptr);
    EXPECT_NE(after.getRequiredComponents, nullptr);

    GameObject* go = world.MakeGameObject("holder", true);
    core::string error;
    Component* added = AddComponent(*go, &TypeStorage::ManagedBehaviour, behaviourtest::SteeredClass(), &error);
    ASSERT_NE(added, nullptr) << error.c_str();
    EXPECT_TRUE(static_cast<ManagedBehaviour*>(added)->HasInstance());
    EXPECT_EQ(static_cast<ManagedBehaviour*>(added)->GetClass(), behaviourtest::SteeredClass());
}

TEST(BehaviourHooks, MissingScriptAndUnusableClassesAreReported)
{
    behaviourtest::World world;
    GameObject* go = world.MakeGameObject("holder", true);
    ManagedBehaviour* b = world.AddScript(*go, nullptr);
    EXPECT_FALSE(b->HasInstance());
    EXPECT_TRUE(behaviourtest::LogContains("The referenced script on this Behaviour (Game Object 'holder') is missing!"));
    // A class that is no script class: the type warning, no instance.
    b->SetClass(QuarnEngine::RegisterObjectClass(), nullptr);
    EXPECT_FALSE(b->HasInstance());
    EXPECT_TRUE(behaviourtest::LogContains("is not derived from ManagedBehaviour or ScriptableObject!"));
    // A behaviour script does not fit a script object that holds a scriptable-object script.
    ManagedBehaviour* asset = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    asset->SetClass(behaviourtest::AssetClass(), nullptr);
    ASSERT_TRUE(asset->IsScriptableObjectType());
    ManagedScript* recorder = GetManagedRuntimeManager().FindScriptByClass(behaviourtest::RecorderClass());
    ASSERT_NE(recorder, nullptr);
    asset->SetClass(behaviourtest::RecorderClass(), nullptr);
    EXPECT_EQ(asset->GetScriptInstanceID(), 0);
    DestroyObjectImmediate(asset);
    // The refused script dropped its own class record (every later behaviour of it would be
    // refused too): it is rebuilt, or the tests after this one (and this one run again) would
    // see a script without a class.
    EXPECT_EQ(recorder->GetCache(), nullptr);
    recorder->BuildCache(behaviourtest::RecorderClass());
}
TEST(BehaviourHooks, UnusableScriptsGiveTheirErrors)
{
    behaviourtest::World world;
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    b->SetClass(behaviourtest::AbstractScriptClass(), nullptr);
    EXPECT_FALSE(b->HasInstance());
    EXPECT_TRUE(behaviourtest::LogContains("Can not create instance of abstract class 'AbstractScript'."));
    DestroyObjectImmediate(b);
}

TEST(BehaviourHooks, UnloadingAScriptObjectAssetDisablesItFirst)
{
    behaviourtest::World world;
    ManagedBehaviour* asset = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    asset->SetClass(behaviourtest::AssetClass(), nullptr);
    ResetAndAwakeFromLoad(*asset, true);
    Object::SetIsPersistent(asset, true);
    const int32_t id = asset->GetInstanceID();
    Calls().clear();
    EXPECT_TRUE(UnloadAssetFromScripting(asset));
    EXPECT_EQ(Joined(), "a:OnDisable a:OnDisableINTERNAL");
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
}
} // namespace loadingtests
