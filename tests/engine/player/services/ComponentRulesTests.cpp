#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/RequiredComponents.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "tests/engine/player/PlayerTestSupport.h"

namespace
{
// A plain component of whatever class it is produced for.
class RuleComponent : public Component
{
public:
    RuleComponent(MemLabelId label, const Type* type) : Component(label), m_Type(type) {}
    const Type* GetTypeRecord() const override { return m_Type; }
    void Reset() override { ++resets; }

    int resets = 0;

private:
    const Type* m_Type;
};

template <Type& T>
Object* ProduceRuleComponent(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) RuleComponent(label, &T);
}

Object* ProduceTransform(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Transform(label, 0);
}

struct FactorySwap
{
    Type* type;
    ObjectFactory saved;
};

class ComponentRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (GameObject::GetActiveGameObjectLists() == nullptr)
        {
            GameObject::InitializeClass();
            m_MadeLists = true;
        }
        Give(TypeStorage::Transform, ProduceTransform);
        Give(TypeStorage::Rigidbody2D, ProduceRuleComponent<TypeStorage::Rigidbody2D>);
        Give(TypeStorage::HingeJoint2D, ProduceRuleComponent<TypeStorage::HingeJoint2D>);
        Give(TypeStorage::BoxCollider2D, ProduceRuleComponent<TypeStorage::BoxCollider2D>);
        Give(TypeStorage::Rigidbody, ProduceRuleComponent<TypeStorage::Rigidbody>);
        Give(TypeStorage::AudioSource, ProduceRuleComponent<TypeStorage::AudioSource>);
        Give(TypeStorage::Light, ProduceRuleComponent<TypeStorage::Light>);
        Give(TypeStorage::MeshFilter, ProduceRuleComponent<TypeStorage::MeshFilter>);
        Give(TypeStorage::SpriteRenderer, ProduceRuleComponent<TypeStorage::SpriteRenderer>);
        InstallComponentRuleServices();
    }
    void TearDown() override
    {
        for (GameObject* go : m_Made)
            DestroyObjectImmediate(go, true);
        for (FactorySwap& swap : m_Swaps)
            swap.type->factory = swap.saved;
        if (m_MadeLists)
            GameObject::CleanupClass();
    }
    // This test program registers classes without their modules; give the ones used here a factory.
    void Give(Type& type, ObjectFactory factory)
    {
        m_Swaps.push_back(FactorySwap{&type, type.factory});
        type.factory = factory;
    }
    GameObject* MakeGameObject(const char* name, bool withTransform)
    {
        GameObject* go = static_cast<GameObject*>(
            Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName(name);
        go->SetSelfActive(true);
        go->Activate();
        if (withTransform)
        {
            EXPECT_NE(AddComponent(*go, &TypeStorage::Transform, nullptr, nullptr), nullptr);
        }
        m_Made.push_back(go);
        return go;
    }
    static std::vector<std::string> Classes(const GameObject& go)
    {
        std::vector<std::string> names;
        for (int i = 0; i < go.GetComponentCount(); ++i)
            names.push_back(go.GetComponentPtrAtIndex(i)->GetType()->GetName());
        return names;
    }

    std::vector<GameObject*> m_Made;
    std::vector<FactorySwap> m_Swaps;
    bool m_MadeLists = false;
};
typedef std::vector<std::string> Names;
} // namespace

TEST_F(ComponentRulesTest, RequiredComponentsAreCreatedFirst)
{
    GameObject* withTransform = MakeGameObject("A", true);
    core::string error;
    Component* joint = AddComponent(*withTransform, &TypeStorage::HingeJoint2D, nullptr, &error);
    ASSERT_NE(joint, nullptr) << error.c_str();
    EXPECT_EQ(joint->GetType(), &TypeStorage::HingeJoint2D);
    EXPECT_EQ(Classes(*withTransform), (Names{"Transform", "Rigidbody2D", "HingeJoint2D"}));
    // Reset once unattached and once attached.
    EXPECT_EQ(static_cast<RuleComponent*>(joint)->resets, 2);
    EXPECT_TRUE(error.empty());

    GameObject* bare = MakeGameObject("B", false);
    ASSERT_NE(AddComponent(*bare, &TypeStorage::HingeJoint2D, nullptr, &error), nullptr);
    EXPECT_EQ(Classes(*bare), (Names{"Transform", "Rigidbody2D", "HingeJoint2D"}));
}

TEST_F(ComponentRulesTest, RefusalsWriteTheirSentenceAndChangeNothing)
{
    GameObject* go = MakeGameObject("Ship", true);
    ASSERT_NE(AddComponent(*go, &TypeStorage::BoxCollider2D, nullptr, nullptr), nullptr);
    ASSERT_NE(AddComponent(*go, &TypeStorage::Light, nullptr, nullptr), nullptr);
    ASSERT_NE(AddComponent(*go, &TypeStorage::AudioSource, nullptr, nullptr), nullptr);
    EXPECT_NE(AddComponent(*go, &TypeStorage::AudioSource, nullptr, nullptr), nullptr); // several allowed
    const Names before = Classes(*go);

    struct Case
    {
        const Type* type;
        const char* message;
    };
    const Case cases[] = {
        {&TypeStorage::Rigidbody,
         "Can't add component 'Rigidbody' to Ship because it conflicts with the existing 'BoxCollider2D' derived "
         "component!"},
        {&TypeStorage::Light,
         "Can't add component 'Light' to Ship because such a component is already added to the game object!"},
        {&TypeStorage::Joint2D,
         "Cannot add component of type 'Joint2D' because it is abstract. Add component of type that is derived "
         "from 'Joint2D' instead."},
        {&TypeStorage::Material, "Can't add component because 'Material' is not derived from Component."},
    };
    for (const Case& c : cases)
    {
        core::string error;
        EXPECT_EQ(AddComponent(*go, c.type, nullptr, &error), nullptr) << c.type->GetName();
        EXPECT_STREQ(error.c_str(), c.message);
        // Callers without a string get a silent null.
        EXPECT_EQ(AddComponent(*go, c.type, nullptr, nullptr), nullptr);
    }
    EXPECT_EQ(Classes(*go), before);
    EXPECT_EQ(AddComponent(*go, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ComponentRulesTest, ConflictWithAComponentOfTheSameRequest)
{
    // MeshFilter conflicts with SpriteRenderer only from the side being added.
    GameObject* go = MakeGameObject("Sprite", true);
    ASSERT_NE(AddComponent(*go, &TypeStorage::MeshFilter, nullptr, nullptr), nullptr);
    core::string error;
    EXPECT_EQ(AddComponent(*go, &TypeStorage::SpriteRenderer, nullptr, &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add component 'SpriteRenderer' to Sprite because it conflicts with the existing "
                                "'MeshFilter' derived component!");
    EXPECT_TRUE(GetConflictingComponentTypes(&TypeStorage::Effector2D).Contains(&TypeStorage::Effector2D));
    EXPECT_TRUE(GetConflictingComponentTypes(&TypeStorage::AreaEffector2D).Contains(&TypeStorage::Collider));
    EXPECT_FALSE(GetConflictingComponentTypes(&TypeStorage::Collider).Contains(&TypeStorage::Effector2D));
    EXPECT_TRUE(IsMultipleComponentAllowed(&TypeStorage::ManagedBehaviour));
    EXPECT_FALSE(IsMultipleComponentAllowed(&TypeStorage::Collider2D)); // exact classes only
    EXPECT_TRUE(GetRequiredComponentTypes(&TypeStorage::HingeJoint2D).Contains(&TypeStorage::Rigidbody2D));
}

TEST_F(ComponentRulesTest, RemovalIsRefusedWhileAnotherComponentDependsOnIt)
{
    GameObject* go = MakeGameObject("Door", true);
    ASSERT_NE(AddComponent(*go, &TypeStorage::HingeJoint2D, nullptr, nullptr), nullptr);
    Component* body = go->QueryComponentByType(&TypeStorage::Rigidbody2D);
    core::string error;
    EXPECT_FALSE(CanRemoveComponent(*body, &error));
    EXPECT_STREQ(error.c_str(), "Can't remove Rigidbody2D because HingeJoint2D depends on it");

    EXPECT_FALSE(CanRemoveComponent(*go->QueryTransform(), &error));
    EXPECT_STREQ(error.c_str(), "Can't destroy Transform component of 'Door'. If you want to destroy the game object, "
                                "please call 'Destroy' on the game object instead. Destroying the transform component "
                                "is not allowed.");

    // A second body of the same class keeps the joint satisfied.
    Component* second = CreateComponentUnchecked(*go, &TypeStorage::Rigidbody2D);
    ASSERT_NE(second, nullptr);
    error = "stale";
    EXPECT_TRUE(CanRemoveComponent(*body, &error));
    EXPECT_TRUE(error.empty());

    // The object model asks through its hook.
    const char* hookError = nullptr;
    EXPECT_TRUE(GetGameObjectServiceHooks().canRemoveComponent(second, &hookError));
}

TEST_F(ComponentRulesTest, AddByNameAndByNameList)
{
    GameObject* go = MakeGameObject("Named", true);
    core::string error;
    EXPECT_NE(AddComponentByName(*go, "QuarnEngine.Light", &error), nullptr);
    EXPECT_EQ(AddComponentByName(*go, "NoSuchThing", &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add component because class 'NoSuchThing' doesn't exist!");
    EXPECT_EQ(AddComponentByName(*go, "Material", &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add component because 'Material' is not derived from Component.");

    LogCapture capture;
    AddComponentsByNames(*go, "AudioSource", "Light", "Nope", nullptr);
    ASSERT_EQ(capture.entries.size(), 2u);
    EXPECT_EQ(capture.entries[0].message,
              "Can't add component 'Light' to Named because such a component is already added to the game object!");
    EXPECT_EQ(capture.entries[1].message, "Can't add component because class 'Nope' doesn't exist!");
    EXPECT_EQ(capture.entries[1].mode, kLogModeError);
    const int count = go->GetComponentCount();
    AddComponentsByNames(*go, nullptr);
    EXPECT_EQ(go->GetComponentCount(), count);
    EXPECT_EQ(capture.entries.size(), 2u);
}

TEST_F(ComponentRulesTest, ScriptChecksInTheirOrder)
{
    static int s_Code;
    static bool s_Editor;
    ComponentRuleScriptHooks hooks;
    hooks.getScriptValidity = [](Object*) { return s_Code; };
    hooks.isEditorScript = [](Object*) { return s_Editor; };
    hooks.getScriptName = [](Object*) { return "Mover"; };
    SetComponentRuleScriptHooks(hooks);
    Object* script = reinterpret_cast<Object*>(&s_Code); // only handed back to the hooks

    struct Case
    {
        int code;
        bool editor;
        const char* message;
    };
    const Case cases[] = {
        {0, true, ""},
        {-3, true, "Can't add script behaviour Mover. The scripts file name does not match the name of the class "
                   "defined in the script!"},
        {-5, true, "Can't add script behaviour Mover because it is an editor script. To attach a script it needs to "
                   "be outside the 'Editor' folder."},
        {-5, false, "Can't add script behaviour Mover. The script can't be an interface!"},
        {-4, false, "Can't add script behaviour Mover. The script class can't be abstract!"},
        {-1, false, "Script Mover has not finished compilation yet. Please wait until compilation of the script has "
                    "finished and try again."},
        {-6, false, "Can't add script behaviour Mover. Generic ManagedBehaviours are not supported!"},
        {7, false, "Can't add script behaviour Mover. The script needs to derive from ManagedBehaviour!"},
    };
    for (const Case& c : cases)
    {
        s_Code = c.code;
        s_Editor = c.editor;
        core::string error;
        EXPECT_EQ(CheckScriptCanBeAdded(script, &error), c.code == 0) << c.code;
        EXPECT_STREQ(error.c_str(), c.message);
    }
    core::string error;
    EXPECT_FALSE(CheckScriptCanBeAdded(nullptr, &error));
    EXPECT_STREQ(error.c_str(), "Can't add script behaviour because the script couldn't be found.");
    SetComponentRuleScriptHooks(ComponentRuleScriptHooks());
}

#include <map>

namespace
{
struct FakeClass
{
    const char* name;
    const char* ns;
    const FakeClass* parent;
    std::vector<const FakeClass*> requires_;
};
FakeClass g_Light{"Light", "QuarnEngine", nullptr, {}};
FakeClass g_Outside{"Outside", "Other", nullptr, {}};
FakeClass g_Mover{"Mover", "Game", nullptr, {&g_Light, nullptr, &g_Outside}};
FakeClass g_FastMover{"FastMover", "Game", &g_Mover, {}};
std::map<Component*, const FakeClass*> g_BehaviourClasses;
const FakeClass* g_Disallowing = nullptr;
int g_ScriptToken = 0;

const FakeClass* Fake(ScriptingClassPtr klass)
{
    return reinterpret_cast<const FakeClass*>(klass);
}
ScriptingClassPtr Managed(const FakeClass* klass)
{
    return reinterpret_cast<ScriptingClassPtr>(const_cast<FakeClass*>(klass));
}

ComponentRuleScriptHooks FakeScriptHooks()
{
    ComponentRuleScriptHooks hooks;
    hooks.findScriptByClass = [](ScriptingClassPtr klass) -> Object* {
        return Fake(klass) == &g_Outside ? nullptr : reinterpret_cast<Object*>(&g_ScriptToken);
    };
    hooks.getScriptValidity = [](Object*) { return 0; };
    hooks.getScriptName = [](Object*) { return "script"; };
    hooks.getClassName = [](ScriptingClassPtr klass) { return Fake(klass)->name; };
    hooks.getClassNamespace = [](ScriptingClassPtr klass) { return Fake(klass)->ns; };
    hooks.isSubclassOrSame = [](ScriptingClassPtr klass, ScriptingClassPtr parent) {
        for (const FakeClass* c = Fake(klass); c != nullptr; c = c->parent)
            if (c == Fake(parent))
                return true;
        return false;
    };
    hooks.getRequiredComponents = [](ScriptingClassPtr klass, ScriptingClassPtr* out, size_t* count, size_t capacity) {
        *count = 0;
        for (const FakeClass* r : Fake(klass)->requires_)
            if (*count < capacity)
                out[(*count)++] = Managed(r);
    };
    hooks.getParentTypeDisallowingMultipleInclusion = [](ScriptingClassPtr) { return Managed(g_Disallowing); };
    hooks.getBehaviourClass = [](Component* c) {
        auto it = g_BehaviourClasses.find(c);
        return it != g_BehaviourClasses.end() ? Managed(it->second) : ScriptingClassPtr(nullptr);
    };
    hooks.assignScriptToBehaviour = [](Component* behaviour, Object*, ScriptingClassPtr klass) {
        g_BehaviourClasses[behaviour] = Fake(klass);
        return true;
    };
    return hooks;
}
} // namespace

TEST_F(ComponentRulesTest, ScriptRequirementsAndSingleInclusion)
{
    Give(TypeStorage::ManagedBehaviour, ProduceRuleComponent<TypeStorage::ManagedBehaviour>);
    SetComponentRuleScriptHooks(FakeScriptHooks());
    g_BehaviourClasses.clear();
    g_Disallowing = nullptr;

    GameObject* go = MakeGameObject("Hero", true);
    core::string error;
    Component* mover = AddComponent(*go, &TypeStorage::ManagedBehaviour, Managed(&g_Mover), &error);
    ASSERT_NE(mover, nullptr) << error.c_str();
    // The engine class is created first; the class outside the engine without a script is skipped.
    EXPECT_EQ(Classes(*go), (Names{"Transform", "Light", "ManagedBehaviour"}));

    // A class that forbids a second instance of itself and its subclasses.
    g_Disallowing = &g_Mover;
    EXPECT_EQ(AddComponent(*go, &TypeStorage::ManagedBehaviour, Managed(&g_FastMover), &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add 'script' to Hero because a 'Mover' is already added to the game object!");
    g_BehaviourClasses[mover] = &g_FastMover;
    EXPECT_EQ(AddComponent(*go, &TypeStorage::ManagedBehaviour, Managed(&g_Mover), &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add 'script' to Hero because a 'FastMover' is already added to the game "
                                "object!\nA GameObject can only contain one 'Mover' component.");
    g_Disallowing = nullptr;

    // Light is required by the script only: natively nothing depends on it.
    EXPECT_TRUE(CanRemoveComponent(*go->QueryComponentByType(&TypeStorage::Light), &error));
    SetComponentRuleScriptHooks(ComponentRuleScriptHooks());
}

TEST_F(ComponentRulesTest, CreateGameObjectWithHideFlagsAddsNamedComponents)
{
    GameObject* go = CreateGameObjectWithHideFlags("Made", true, 1, "Transform", "Light", nullptr);
    ASSERT_NE(go, nullptr);
    m_Made.push_back(go);
    EXPECT_STREQ(go->GetName(), "Made");
    EXPECT_EQ(go->GetHideFlags(), 1u);
    EXPECT_TRUE(go->IsActive());
    EXPECT_EQ(Classes(*go), (Names{"Transform", "Light"}));
    EXPECT_EQ(go->GetComponentPtrAtIndex(1)->GetHideFlags(), 1u);

    GameObject* inactive = CreateGameObjectWithHideFlags("Idle", false, 0, nullptr);
    m_Made.push_back(inactive);
    EXPECT_FALSE(inactive->IsActive());
    EXPECT_EQ(inactive->GetComponentCount(), 0);

    // The terrain code's name for the same creation: hidden and not saved.
    GameObject* hidden = CreateGameObjectWithFlags("Imposter Camera", true, 61, "Transform", nullptr);
    ASSERT_NE(hidden, nullptr);
    m_Made.push_back(hidden);
    EXPECT_EQ(hidden->GetHideFlags(), 61u);
    EXPECT_EQ(Classes(*hidden), (Names{"Transform"}));
}
