#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/GameObjectQueries.h"
#include "tests/engine/player/PlayerTestSupport.h"

namespace
{
class QueryBehaviour : public Behaviour
{
public:
    QueryBehaviour(MemLabelId label, const Type* type) : Behaviour(label), m_Type(type) {}
    const Type* GetTypeRecord() const override { return m_Type; }
    void AddToManager() override {}
    void RemoveFromManager() override {}

private:
    const Type* m_Type;
};

std::vector<std::string> g_Raised;
int32_t g_LastInstanceID = 0;
void OnQueryLogEntry(const LogEntry& entry, LogType, bool)
{
    g_LastInstanceID = entry.instanceID;
}

class GameObjectQueriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (GameObject::GetActiveGameObjectLists() == nullptr)
        {
            GameObject::InitializeClass();
            m_MadeLists = true;
        }
        m_Tags = QUARN_NEW(TagManager, kMemManager)(kMemManager);
        Object::AllocateInstanceID(m_Tags);
        SetManagerPtr(kTagManagerSlot, m_Tags);
        g_Raised.clear();
        GameObjectQueryHooks hooks;
        hooks.raiseArgumentException = [](const char* m) { g_Raised.push_back(std::string("Argument:") + m); };
        hooks.raiseQuarnException = [](const char* m) { g_Raised.push_back(std::string("Quarn:") + m); };
        SetGameObjectQueryHooks(hooks);
    }
    void TearDown() override
    {
        for (size_t i = m_Made.size(); i-- > 0;)
            DestroyObjectImmediate(m_Made[i], true);
        SetGameObjectQueryHooks(GameObjectQueryHooks());
        DeleteObject(m_Tags); // leaves its slot
        if (m_MadeLists)
            GameObject::CleanupClass();
    }
    GameObject* Make(const char* name, Transform* parent = nullptr, bool active = true, uint32_t tag = 0)
    {
        GameObject* go = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject);
        Object::AllocateInstanceID(go);
        go->SetName(name);
        Transform* transform = QUARN_NEW(Transform, kMemBaseObject)(kMemBaseObject);
        Object::AllocateInstanceID(transform);
        go->InsertComponentAtFront(transform);
        if (parent != nullptr)
            transform->SetParent(parent);
        go->SetTag(tag);
        go->SetSelfActive(active);
        if (active)
            go->Activate();
        if (parent == nullptr)
            m_Made.push_back(go);
        return go;
    }
    QueryBehaviour* AddBehaviour(GameObject* go, const Type& type)
    {
        QueryBehaviour* b = QUARN_NEW(QueryBehaviour, kMemBaseObject)(kMemBaseObject, &type);
        Object::AllocateInstanceID(b);
        go->AddComponentInternal(b);
        return b;
    }
    TagManager* m_Tags = nullptr;
    std::vector<GameObject*> m_Made;
    bool m_MadeLists = false;
};
} // namespace

TEST_F(GameObjectQueriesTest, TagNamesFromScripts)
{
    EXPECT_EQ(TagFromScriptString("MainCamera"), 5);
    EXPECT_TRUE(g_Raised.empty());
    EXPECT_EQ(TagFromScriptString(""), -1);
    EXPECT_EQ(TagFromScriptString("Nope"), -1);
    EXPECT_EQ(g_Raised, (std::vector<std::string>{"Argument:Tag: tag name is null or empty.",
                                                   "Quarn:Tag: Nope is not defined."}));

    GameObject* context = Make("ctx");
    EngineCallbacks::Get().logEntry().Register(&OnQueryLogEntry);
    {
        LogCapture capture;
        EXPECT_EQ(TagFromScriptStringLogged(nullptr, context), -1);
        EXPECT_EQ(g_LastInstanceID, context->GetInstanceID());
        EXPECT_EQ(TagFromScriptStringLogged("Nope", nullptr), -1);
        EXPECT_EQ(g_LastInstanceID, 0);
        EXPECT_EQ(TagFromScriptStringLogged("Player", context), 6);
        ASSERT_EQ(capture.entries.size(), 2u);
        EXPECT_EQ(capture.entries[0].message, "Tag: tag name is null or empty.");
        EXPECT_EQ(capture.entries[1].message, "Tag: Nope is not defined.");
        EXPECT_EQ(capture.entries[1].mode, kLogModeError);
    }
    EngineCallbacks::Get().logEntry().Unregister(&OnQueryLogEntry);
}

TEST_F(GameObjectQueriesTest, TaggedLookupsAndTheMainCamera)
{
    EXPECT_EQ(FindMainCamera(), nullptr);
    GameObject* first = Make("first", nullptr, true, 5);
    QueryBehaviour* disabled = AddBehaviour(first, TypeStorage::Camera);
    disabled->SetEnabled(false);
    GameObject* second = Make("second", nullptr, true, 5);
    QueryBehaviour* enabled = AddBehaviour(second, TypeStorage::Camera);
    GameObject* player = Make("player", nullptr, true, 6);
    Make("untagged");

    EXPECT_EQ(FindMainCamera(), enabled);
    EXPECT_EQ(FindGameObjectWithTag(5), first);
    EXPECT_EQ(FindGameObjectWithTag(6), player);
    EXPECT_EQ(FindGameObjectWithTag(7), nullptr);
}

TEST_F(GameObjectQueriesTest, ComponentsThroughTheHierarchy)
{
    GameObject* root = Make("Root");
    GameObject* arm = Make("Arm", root->QueryTransform());
    GameObject* hand = Make("Hand", arm->QueryTransform());
    GameObject* hidden = Make("Hidden", root->QueryTransform(), false);
    QueryBehaviour* a = AddBehaviour(root, TypeStorage::Light);
    QueryBehaviour* b = AddBehaviour(hand, TypeStorage::Light);
    QueryBehaviour* c = AddBehaviour(hidden, TypeStorage::Light);

    dynamic_array<Component*> found;
    CollectComponentsInChildren(*root, false, &TypeStorage::Light, found);
    EXPECT_EQ(std::vector<Component*>(found.begin(), found.end()), (std::vector<Component*>{a, b}));
    found.clear();
    CollectComponentsInChildren(*root, true, &TypeStorage::Light, found);
    EXPECT_EQ(std::vector<Component*>(found.begin(), found.end()), (std::vector<Component*>{a, b, c}));
    found.clear();
    root->Deactivate();
    root->SetSelfActive(false);
    CollectComponentsInChildren(*root, false, &TypeStorage::Behaviour, found);
    EXPECT_TRUE(found.empty());
    CollectComponentsInChildrenAll(*root, &TypeStorage::Behaviour, found);
    EXPECT_EQ(found.size(), 3u);

    EXPECT_EQ(GetComponentOfTypeOrScript(*hand, &TypeStorage::Light, nullptr), b);
    EXPECT_EQ(GetComponentOfTypeOrScript(*hand, &TypeStorage::ManagedBehaviour, nullptr), nullptr);
    EXPECT_EQ(GetTransformOf(b), hand->QueryTransform());
    EXPECT_EQ(GetTransformOf(hand), hand->QueryTransform());
    EXPECT_EQ(GetTransformOf(m_Tags), nullptr);
    EXPECT_EQ(GetTransformOf(nullptr), nullptr);

    EXPECT_STREQ(GetHierarchyPath(b).c_str(), "Root/Arm/Hand");
    EXPECT_STREQ(GetHierarchyPath(root).c_str(), "Root");
    EXPECT_STREQ(DescribeHierarchyPath(hand).c_str(), "Scene hierarchy path \"Root/Arm/Hand\"");
    EXPECT_STREQ(DescribeHierarchyPath(m_Tags).c_str(), "");
    EXPECT_STREQ(GetHierarchyPath(nullptr).c_str(), "");
}

TEST_F(GameObjectQueriesTest, ObjectDescriptions)
{
    GameObject* lamp = Make("Lamp");
    QueryBehaviour* light = AddBehaviour(lamp, TypeStorage::Light);
    EXPECT_STREQ(ObjectToString(light).c_str(), "Lamp (QuarnEngine.Light)");
    EXPECT_STREQ(ObjectToString(nullptr).c_str(), "null");

    GameObjectQueryHooks hooks;
    hooks.getScriptFullClassName = [](Component*) { return core::string("Game.Player"); };
    SetGameObjectQueryHooks(hooks);
    GameObject* hero = Make("Hero");
    QueryBehaviour* script = AddBehaviour(hero, TypeStorage::ManagedBehaviour);
    EXPECT_STREQ(ObjectToString(script).c_str(), "Hero (Game.Player)");
    EXPECT_EQ(ShaderPropertyIDFromScriptString(nullptr), -1);
}
