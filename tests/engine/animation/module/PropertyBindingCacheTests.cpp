#include <gtest/gtest.h>
#include <cstring>
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/module/ModuleTestSupport.h"

namespace PropertyBindingCacheTests
{
using moduletest::TestComponent;

uint32_t Crc(const char* text)
{
    return CRC32End(CRC32Update(CRC32Begin(), text, std::strlen(text)));
}

// A custom binder that claims names starting with "custom." and records what it is asked.
class RecordingBinder : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve& bound) const override { return float(bound.boundIndex) + stored; }
    void SetFloatValue(const BoundCurve&, float value) const override { stored = value; }
    void SetPPtrValue(const BoundCurve&, int32_t id) const override { object = id; }
    int32_t GetPPtrValue(const BoundCurve&) const override { return object; }
    bool GenerateBinding(const core::string& attribute, bool, GenericBinding& binding) const override
    {
        ++asked;
        if (std::strncmp(attribute.c_str(), "custom.", 7) != 0)
            return false;
        binding.attribute = 77;
        return true;
    }
    const Type* GetBindingType(Object*, const GenericBinding& binding, uint32_t& index) const override
    {
        index = binding.attribute + 1;
        return &TypeStorage::Float;
    }
    core::string SerializedPropertyPathFor(const GenericBinding&) const override { return core::string(); }
    core::string AnimatedPropertyName(const GenericBinding&) const override { return core::string(); }
    mutable float stored = 0.0f;
    mutable int32_t object = 0;
    mutable int asked = 0;
};

class PropertyBindingCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializePropertyBindingCache();
        cache = GetPropertyBindingCache();
        root = moduletest::MakeObject("Root");
        child = moduletest::MakeObject("Child", root);
        component = moduletest::AddTestComponent(*child);
    }
    void TearDown() override
    {
        moduletest::DestroyHierarchy(root);
        CleanupPropertyBindingCache();
        GetScriptPropertyBindingHooks() = ScriptPropertyBindingHooks();
    }
    PropertyBindingCache* cache = nullptr;
    GameObject* root = nullptr;
    GameObject* child = nullptr;
    TestComponent* component = nullptr;
};

TEST_F(PropertyBindingCacheTest, CreateBindingHashesAndFindsTransformChannels)
{
    GenericBinding b;
    cache->CreateBinding("Root/Child", 0, &TypeStorage::Transform, "m_LocalRotation", false, b);
    EXPECT_EQ(b.path, Crc("Root/Child"));
    EXPECT_EQ(b.attribute, 2u);
    EXPECT_EQ(b.customType, kTransformChannelCustomType);
    EXPECT_EQ(b.typeID, 4);
    EXPECT_TRUE(IsTransformChannelBinding(b));

    // An object curve on a transform never becomes a channel; an unknown attribute stays hashed.
    cache->CreateBinding("", 0, &TypeStorage::Transform, "m_LocalPosition", true, b);
    EXPECT_EQ(b.path, 0u);
    EXPECT_EQ(b.customType, 0);
    EXPECT_EQ(b.attribute, Crc("m_LocalPosition"));
    cache->CreateBinding("", 0, &TypeStorage::Transform, "m_Foo", false, b);
    EXPECT_EQ(b.customType, 0);
    EXPECT_FALSE(IsTransformChannelBinding(b));

    // Without a class: type 0 and no binder is asked.
    RecordingBinder binder;
    ASSERT_TRUE(cache->RegisterCustomBinding(&TypeStorage::Behaviour, 25, &binder));
    cache->CreateBinding("a", 0, nullptr, "custom.x", false, b);
    EXPECT_EQ(b.typeID, 0);
    EXPECT_EQ(binder.asked, 0);
    EXPECT_EQ(FindTransformChannel(Crc("m_LocalScale")), 3);
    EXPECT_EQ(FindTransformChannel(Crc("m_LocalEuler")), 4);
    EXPECT_EQ(FindTransformChannel(Crc("m_Other")), -1);
}

TEST_F(PropertyBindingCacheTest, CustomBindersClaimAttributesOfTheirClassesOnly)
{
    RecordingBinder binder;
    ASSERT_TRUE(cache->RegisterCustomBinding(&TypeStorage::Light, 25, &binder));
    GenericBinding b;
    cache->CreateBinding("Child", 0, &TypeStorage::Light, "custom.r", false, b);
    EXPECT_EQ(b.customType, 25);
    EXPECT_EQ(b.attribute, 77u);
    // A name the binder refuses stays a field binding.
    cache->CreateBinding("Child", 0, &TypeStorage::Light, "m_Intensity", false, b);
    EXPECT_EQ(b.customType, 0);
    EXPECT_EQ(b.attribute, Crc("m_Intensity"));
    // A class that derives from no registered type is not offered to the binder.
    const int asked = binder.asked;
    cache->CreateBinding("Child", 0, &TypeStorage::Camera, "custom.r", false, b);
    EXPECT_EQ(b.customType, 0);
    EXPECT_EQ(binder.asked, asked);

    // Binding goes through the binder with the component as target.
    cache->CreateBinding("Child", 0, &TypeStorage::Light, "custom.r", false, b);
    BoundProperty bound;
    EXPECT_EQ(cache->BindFloatCurve(b, child->GetTransform(), bound), &TypeStorage::Float);
    EXPECT_EQ(bound.kind, 25);
    EXPECT_EQ(bound.target, component);
    EXPECT_EQ(bound.customIndex, 78u);
    EXPECT_FALSE(SetBoundFloat(bound, 2.5f));
    EXPECT_FLOAT_EQ(GetBoundFloat(bound), 78.0f + 2.5f);
    EXPECT_FALSE(SetBoundObject(bound, 41));
    EXPECT_EQ(GetBoundObject(bound), 41);
    // No component of the class on the root: nothing binds.
    EXPECT_EQ(cache->BindFloatCurve(b, root->GetTransform(), bound), nullptr);
}

TEST_F(PropertyBindingCacheTest, BinderIndicesOutsideTheTableAreRefused)
{
    RecordingBinder binder;
    cliptest::LogCapture log;
    EXPECT_FALSE(cache->RegisterCustomBinding(&TypeStorage::Light, 31, &binder));
    EXPECT_FALSE(cache->RegisterCustomBinding(&TypeStorage::Light, -1, &binder));
    EXPECT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(cache->GetCustomBinder(31), nullptr);
    EXPECT_TRUE(cache->RegisterCustomBinding(&TypeStorage::Light, 30, &binder));
    EXPECT_EQ(cache->GetCustomBinder(30), &binder);
    // A later registration at an index replaces the binder.
    RecordingBinder other;
    EXPECT_TRUE(cache->RegisterCustomBinding(&TypeStorage::Renderer, 30, &other));
    EXPECT_EQ(cache->GetCustomBinder(30), &other);
}

TEST_F(PropertyBindingCacheTest, NativeTableFromTheTypeTree)
{
    GenericBinding b;
    cache->CreateBinding("Child", 0, &TypeStorage::Light, "m_Color.g", false, b);
    BoundProperty bound;
    ASSERT_EQ(cache->BindFloatCurve(b, child->GetTransform(), bound), &TypeStorage::Float);
    EXPECT_EQ(bound.kind, kBoundFloat);
    EXPECT_EQ(bound.address, &component->m_Color.g);
    EXPECT_EQ(bound.target, component);

    const ClassBindingTable* table = cache->GetNativeTable(&TypeStorage::Light);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->scriptingClass, nullptr);
    for (uint32_t i = 1; i < table->count; ++i)
        EXPECT_LT(table->entries[i - 1].attributeHash, table->entries[i].attributeHash);

    struct Case
    {
        const char* name;
        int32_t kind;
        const void* address;
    };
    const Case cases[] = {
        {"m_Intensity", kBoundFloat, &component->m_Intensity},
        {"m_Color.a", kBoundFloat, &component->m_Color.a},
        {"m_Flag", kBoundBool, &component->m_Flag},
        {"m_ByteFlag", kBoundBool, &component->m_ByteFlag},
        {"m_Enabled", kBoundBool, nullptr}, // the behaviour's own flag is a marked byte
        {"m_PlainByte", kUnbound, nullptr},
        {"m_Hidden", kUnbound, nullptr},
        {"m_Count", kUnbound, nullptr},
        {"m_Color", kUnbound, nullptr},
        {"r", kUnbound, nullptr},
    };
    for (const Case& c : cases)
    {
        const FieldBinding* field = FindFieldBinding(*table, Crc(c.name));
        if (c.kind == kUnbound)
        {
            EXPECT_EQ(field, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(field, nullptr) << c.name;
        EXPECT_EQ(field->kind, c.kind) << c.name;
        if (c.address != nullptr)
        {
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(component) + field->offset, c.address) << c.name;
        }
    }
    // A name not in the table binds nothing.
    cache->CreateBinding("Child", 0, &TypeStorage::Light, "m_Count", false, b);
    EXPECT_EQ(cache->BindFloatCurve(b, child->GetTransform(), bound), nullptr);
    EXPECT_EQ(bound.kind, kUnbound);
}

TEST_F(PropertyBindingCacheTest, BoundFieldsReadAndWrite)
{
    GenericBinding b;
    BoundProperty flag, intensity;
    cache->CreateBinding("Child", 0, &TypeStorage::Light, "m_Flag", false, b);
    ASSERT_EQ(cache->BindFloatCurve(b, child->GetTransform(), flag), &TypeStorage::Bool);
    cache->CreateBinding("Child", 0, &TypeStorage::Light, "m_Intensity", false, b);
    ASSERT_EQ(cache->BindFloatCurve(b, child->GetTransform(), intensity), &TypeStorage::Float);

    EXPECT_FALSE(SetBoundFloat(flag, 0.0005f));
    EXPECT_FALSE(component->m_Flag);
    EXPECT_TRUE(SetBoundFloat(flag, -0.5f));
    EXPECT_TRUE(component->m_Flag);
    EXPECT_FLOAT_EQ(GetBoundFloat(flag), 1.0f);
    EXPECT_FALSE(SetBoundFloat(flag, 2.0f));

    EXPECT_TRUE(SetBoundFloat(intensity, 3.5f));
    EXPECT_FALSE(SetBoundFloat(intensity, 3.5f));
    EXPECT_FLOAT_EQ(component->m_Intensity, 3.5f);
    EXPECT_FLOAT_EQ(GetBoundFloat(intensity), 3.5f);

    AwakeBoundTarget(*component);
    EXPECT_EQ(component->lastPostLoadMode, 16);
}

TEST_F(PropertyBindingCacheTest, ActiveStateBindsOnlyBelowTheRoot)
{
    GenericBinding b;
    BoundProperty bound;
    cache->CreateBinding("", 0, &TypeStorage::GameObject, "m_IsActive", false, b);
    EXPECT_EQ(cache->BindFloatCurve(b, root->GetTransform(), bound), nullptr);
    cache->CreateBinding("Child", 0, &TypeStorage::GameObject, "m_IsActive", false, b);
    ASSERT_EQ(cache->BindFloatCurve(b, child->GetTransform(), bound), &TypeStorage::Bool);
    EXPECT_EQ(bound.kind, kBoundGameObjectActive);
    EXPECT_EQ(bound.target, child);
    EXPECT_FALSE(SetBoundFloat(bound, 0.0f));
    EXPECT_FALSE(child->IsSelfActive());
    EXPECT_FLOAT_EQ(GetBoundFloat(bound), 0.0f);
    SetBoundFloat(bound, 1.0f);
    EXPECT_TRUE(child->IsSelfActive());
    // Other attributes of a game object bind nothing.
    cache->CreateBinding("Child", 0, &TypeStorage::GameObject, "m_Layer", false, b);
    EXPECT_EQ(cache->BindFloatCurve(b, child->GetTransform(), bound), nullptr);
    // Transform curves are applied by the caller: only the value type comes back.
    cache->CreateBinding("Child", 0, &TypeStorage::Transform, "m_LocalPosition", false, b);
    EXPECT_EQ(cache->BindFloatCurve(b, child->GetTransform(), bound), &TypeStorage::Float);
}

// ---- script bindings through the scripting hooks ----------------------------------------------

namespace scriptfixture
{
// A managed object's fields, as the scripting layer would lay them out.
struct ManagedFields
{
    float speed = 0.0f;
    uint8_t enabled = 0;
    int32_t target = 0; // an object reference: the referenced object's instance id
};
ManagedFields g_Managed;
int g_TreesBuilt = 0;
const char g_ScriptClass = 's';
const int32_t kScript = 9001;

const void* ScriptClass(int32_t id)
{
    return id == kScript ? &g_ScriptClass : nullptr;
}
Object* FindBehaviour(GameObject& go, const void*)
{
    // The test component stands in for the behaviour that hosts the script.
    return go.QueryComponentByType(&TypeStorage::Light);
}
void* Managed(Object&, const void** klass)
{
    *klass = &g_ScriptClass;
    return &g_Managed;
}
void GenerateTree(Object& behaviour, TypeTree& tree)
{
    ++g_TreesBuilt;
    TypeTreeBuildTransfer transfer(0, tree, &behaviour, int32_t(sizeof(TestComponent)));
    transfer.SetManagedInstance(&g_Managed, int32_t(sizeof(g_Managed)));
    transfer.BeginTransfer("Base", "ManagedBehaviour", &behaviour, 0);
    TestComponent& c = static_cast<TestComponent&>(behaviour);
    transfer.Transfer(c.m_Intensity, "m_Intensity"); // a native field: not in script tables
    transfer.Transfer(g_Managed.speed, "speed");
    transfer.Transfer(g_Managed.enabled, "enabled", 0x100);
    PPtr<Object> reference;
    transfer.Transfer(reference, "target");
    transfer.EndTransfer();
}
bool ReferenceField(const void*, const char* name, const Type** fieldClass, int32_t* offset)
{
    if (std::strcmp(name, "target") != 0)
        return false;
    *fieldClass = &TypeStorage::Texture2D;
    *offset = int32_t(offsetof(ManagedFields, target));
    return true;
}
bool SetReference(void* field, int32_t id)
{
    int32_t* slot = static_cast<int32_t*>(field);
    const bool changed = *slot != id;
    *slot = id;
    return changed;
}
int32_t GetReference(const void* field)
{
    return *static_cast<const int32_t*>(field);
}
} // namespace scriptfixture

TEST_F(PropertyBindingCacheTest, ScriptFieldsBindThroughTheScriptClassTable)
{
    namespace f = scriptfixture;
    ScriptPropertyBindingHooks& hooks = GetScriptPropertyBindingHooks();
    hooks.getScriptClass = f::ScriptClass;
    hooks.findBehaviour = f::FindBehaviour;
    hooks.getManagedObject = f::Managed;
    hooks.generateTypeTree = f::GenerateTree;
    hooks.findReferenceField = f::ReferenceField;
    hooks.setObjectReference = f::SetReference;
    hooks.getObjectReference = f::GetReference;
    f::g_TreesBuilt = 0;
    f::g_Managed = f::ManagedFields();

    GenericBinding b;
    BoundProperty speed, enabled, target, wrong;
    cache->CreateBinding("Child", f::kScript, &TypeStorage::ManagedBehaviour, "speed", false, b);
    ASSERT_EQ(cache->BindFloatCurve(b, child->GetTransform(), speed), &TypeStorage::Float);
    EXPECT_EQ(speed.address, &f::g_Managed.speed);
    EXPECT_EQ(speed.target, component);
    cache->CreateBinding("Child", f::kScript, &TypeStorage::ManagedBehaviour, "enabled", false, b);
    ASSERT_EQ(cache->BindFloatCurve(b, child->GetTransform(), enabled), &TypeStorage::Bool);
    cache->CreateBinding("Child", f::kScript, &TypeStorage::ManagedBehaviour, "target", true, b);
    ASSERT_EQ(cache->BindPPtrCurve(b, child->GetTransform(), target), &TypeStorage::Texture2D);
    EXPECT_EQ(target.kind, kBoundObjectReference);
    EXPECT_EQ(f::g_TreesBuilt, 1);
    EXPECT_EQ(cache->GetScriptTableCount(), 1u);

    SetBoundFloat(speed, 4.0f);
    EXPECT_FLOAT_EQ(f::g_Managed.speed, 4.0f);
    EXPECT_TRUE(SetBoundObject(target, 55));
    EXPECT_FALSE(SetBoundObject(target, 55));
    EXPECT_EQ(GetBoundObject(target), 55);

    // A float curve on the reference field and an object curve on a float field bind nothing.
    cache->CreateBinding("Child", f::kScript, &TypeStorage::ManagedBehaviour, "target", false, b);
    EXPECT_EQ(cache->BindFloatCurve(b, child->GetTransform(), wrong), nullptr);
    EXPECT_EQ(wrong.kind, kUnbound);
    EXPECT_EQ(wrong.address, nullptr);
    cache->CreateBinding("Child", f::kScript, &TypeStorage::ManagedBehaviour, "speed", true, b);
    EXPECT_EQ(cache->BindPPtrCurve(b, child->GetTransform(), wrong), nullptr);
    // Native fields of the behaviour are not in the script table; an unknown script binds nothing.
    cache->CreateBinding("Child", f::kScript, &TypeStorage::ManagedBehaviour, "m_Intensity", false, b);
    EXPECT_EQ(cache->BindFloatCurve(b, child->GetTransform(), wrong), nullptr);
    cache->CreateBinding("Child", 1234, &TypeStorage::ManagedBehaviour, "speed", false, b);
    EXPECT_EQ(cache->BindFloatCurve(b, child->GetTransform(), wrong), nullptr);

    // The engine's clean-up step drops the script tables; the next binding builds one again.
    EngineCallbacks::Get()[1].Invoke<>();
    EXPECT_EQ(cache->GetScriptTableCount(), 0u);
    cache->CreateBinding("Child", f::kScript, &TypeStorage::ManagedBehaviour, "speed", false, b);
    EXPECT_EQ(cache->BindFloatCurve(b, child->GetTransform(), speed), &TypeStorage::Float);
    EXPECT_EQ(f::g_TreesBuilt, 2);
}
} // namespace PropertyBindingCacheTests
