#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/RuntimeInitializeOnLoadManager.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/files/scenes/SceneTestSupport.h"

namespace runtimeinitializetest
{
class RunOnLoadTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        scenetest::RunOnLoadCalls().clear();
        m_Manager = static_cast<RuntimeInitializeOnLoadManager*>(
            Object::Produce(&TypeStorage::RuntimeInitializeOnLoadManager, 0, kMemBaseObject, 0));
        ASSERT_NE(m_Manager, nullptr);
        SetManagerPtr(kRuntimeInitializeOnLoadManagerSlot, m_Manager);
        RuntimeInitializeOnLoadManager& m = *m_Manager;
        m.m_AssemblyNames.push_back(core::string("QuarnEngine.dll"));
        m.m_NamespaceNames.push_back(core::string("Tests"));
        RuntimeInitializeOnLoadManager::ClassInfo info;
        info.m_ClassName = "RunOnLoad";
        m.m_ClassInfos.push_back(info);
        RuntimeInitializeOnLoadManager::ClassInfo missing;
        missing.m_ClassName = "NoSuchClass";
        m.m_ClassInfos.push_back(missing);
        for (const char* name : {"First", "Second", "Throws", "Third", "NoSuchMethod"})
            AddMethod(0, name);
        AddMethod(1, "First");        // 5: a class that does not exist
        AddMethod(7, "First");        // 6: a class index outside the table
        info.m_AssemblyNameIndex = 3; // 2: an assembly index outside the table
        m.m_ClassInfos.push_back(info);
        AddMethod(2, "First");        // 7
        AddMethod(0, "WithArgument"); // 8: wants an argument
    }
    void TearDown() override
    {
        SetManagerPtr(kRuntimeInitializeOnLoadManagerSlot, nullptr);
        DestroyObjectImmediate(m_Manager, true);
        SceneTest::TearDown();
    }
    void AddMethod(int32_t classIndex, const char* name)
    {
        RuntimeInitializeOnLoadManager::ClassMethodInfo method;
        method.m_ClassIndex = classIndex;
        method.m_MethodName = name;
        m_Manager->m_ClassMethodInfos.push_back(method);
    }
    static void Set(dynamic_array<int32_t>& list, std::initializer_list<int32_t> values)
    {
        list.clear();
        for (int32_t v : values)
            list.push_back(v);
    }
    RuntimeInitializeOnLoadManager* m_Manager = nullptr;
};

TEST_F(RunOnLoadTest, ListsRunInOrderAndSkipWhatIsMissing)
{
    RuntimeInitializeOnLoadManager& m = *m_Manager;
    // Indices out of the method table, missing classes and methods, a bad assembly index and a
    // method that wants an argument are skipped; a method that throws does not stop the list.
    Set(m.m_BeforeQuarnMethodExecutionOrders, {1, -1, 5, 99});
    Set(m.m_BeforeMethodExecutionOrders, {0, 2, 4, 6, 7, 8, 3});
    Set(m.m_AfterQuarnMethodExecutionOrders, {3});
    Set(m.m_AfterMethodExecutionOrders, {0});
    m.ExecuteMethods(true);
    EXPECT_EQ(scenetest::RunOnLoadCalls(), std::vector<std::string>({"Second", "First", "Throws", "Third"}));
    EXPECT_EQ(scenetest::CountLogged("run-on-load failure"), 1);
    scenetest::RunOnLoadCalls().clear();
    m.ExecuteMethods(false);
    EXPECT_EQ(scenetest::RunOnLoadCalls(), std::vector<std::string>({"Third", "First"}));
}

TEST_F(RunOnLoadTest, BeforeAwakeListenerRunsForModesTwoAndFourOnly)
{
    Set(m_Manager->m_BeforeMethodExecutionOrders, {0});
    Set(m_Manager->m_AfterMethodExecutionOrders, {1});
    AwakeFromLoadQueue queue(kMemTempAlloc);
    for (int32_t mode : {0, 1, 3})
        GetSceneLoadEvents().sceneObjectsLoaded.Invoke<int32_t, AwakeFromLoadQueue&, int32_t>(0, queue, mode);
    EXPECT_TRUE(scenetest::RunOnLoadCalls().empty());
    for (int32_t mode : {2, 4})
        GetSceneLoadEvents().sceneObjectsLoaded.Invoke<int32_t, AwakeFromLoadQueue&, int32_t>(0, queue, mode);
    EXPECT_EQ(scenetest::RunOnLoadCalls(), std::vector<std::string>({"First", "First"}));
}
} // namespace runtimeinitializetest
