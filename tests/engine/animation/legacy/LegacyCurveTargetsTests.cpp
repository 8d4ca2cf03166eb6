#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "engine/animation/legacy/LegacyCurveTargets.h"
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/GameObjectQueries.h"
#include "tests/engine/animation/module/ModuleTestSupport.h"

namespace LegacyCurveTargetsTests
{
using moduletest::TestComponent;

// Shader property ids: a fixed table so the packed binding types can be checked.
int32_t PropertyID(const char* name)
{
    const char* names[] = {"_Color", "_MainTex", "_Glossiness"};
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(names[i], name) == 0)
            return 100 + i;
    return 99;
}

struct ManagedFields
{
    float speed = 0.0f;
    uint8_t enabled = 0;
};
ManagedFields gManaged;
int gTreesBuilt = 0;
void* Managed(Object&, const void** klass)
{
    static const char scriptClass = 's';
    *klass = &scriptClass;
    return &gManaged;
}
void GenerateTree(Object& behaviour, TypeTree& tree)
{
    ++gTreesBuilt;
    TypeTreeBuildTransfer transfer(0, tree, &behaviour, int32_t(sizeof(TestComponent)));
    transfer.SetManagedInstance(&gManaged, int32_t(sizeof(gManaged)));
    transfer.BeginTransfer("Base", "ManagedBehaviour", &behaviour, 0);
    transfer.Transfer(gManaged.speed, "speed");
    transfer.Transfer(gManaged.enabled, "enabled", 0x100);
    transfer.EndTransfer();
}

class TargetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializePropertyBindingCache();
        root = moduletest::MakeObject("Root");
        child = moduletest::MakeObject("Child", root);
        grandChild = moduletest::MakeObject("Grand", child);
        component = moduletest::AddTestComponent(*child);
        GameObjectQueryHooks hooks = GetGameObjectQueryHooks();
        hooks.shaderPropertyNameToID = &PropertyID;
        SetGameObjectQueryHooks(hooks);
    }
    void TearDown() override
    {
        GameObjectQueryHooks hooks = GetGameObjectQueryHooks();
        hooks.shaderPropertyNameToID = nullptr;
        SetGameObjectQueryHooks(hooks);
        GetScriptPropertyBindingHooks() = ScriptPropertyBindingHooks();
        moduletest::DestroyHierarchy(root);
        CleanupPropertyBindingCache();
    }
    LegacyTypeTreeCache cache;
    GameObject* root = nullptr;
    GameObject* child = nullptr;
    GameObject* grandChild = nullptr;
    TestComponent* component = nullptr;
};

TEST_F(TargetFixture, TransformChannelsAndActiveState)
{
    Transform& t = child->GetTransform();
    struct Case
    {
        const char* name;
        uint32_t type;
        void* address;
    } cases[] = {
        {"m_LocalPosition", kLegacyLocalPosition, &t.m_LocalPosition},
        {"m_LocalScale", kLegacyLocalScale, &t.m_LocalScale},
        {"m_LocalRotation", kLegacyLocalRotation, &t.m_LocalRotation},
        {"m_LocalEuler", kLegacyLocalEuler, &t.m_LocalRotation},
    };
    for (const Case& c : cases)
    {
        void* address = nullptr;
        uint32_t type = 0;
        EXPECT_TRUE(ResolveLegacyCurveTarget(cache, &TypeStorage::Transform, t, c.name, address, type)) << c.name;
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(address, c.address);
    }
    void* address = nullptr;
    uint32_t type = 0;
    EXPECT_TRUE(ResolveLegacyCurveTarget(cache, &TypeStorage::GameObject, *child, "m_IsActive", address, type));
    EXPECT_EQ(type, kLegacyGameObjectActive);
    EXPECT_EQ(address, child);
}

TEST_F(TargetFixture, MaterialPropertyNames)
{
    struct Case
    {
        const char* name;
        bool ok;
        uint32_t kind;
        int32_t id, component;
        intptr_t index;
    } cases[] = {
        {"_Color.r", true, 11, 100, 0, 0},
        {"_Color.g", true, 11, 100, 1, 0},
        {"_Color.a", true, 11, 100, 3, 0},
        {"_Color.z", true, 11, 100, 2, 0},
        {"_Color.rx", false, 0, 0, 0, 0},
        {"_Color.q", false, 0, 0, 0, 0},
        {"_MainTex.offset.y", true, 12, 101, 3, 0},
        {"_MainTex.offset.x", true, 12, 101, 2, 0},
        {"_MainTex.scale.x", true, 12, 101, 0, 0},
        {"_MainTex.scale.y", true, 12, 101, 1, 0},
        {"_Glossiness", true, 10, 102, 0, 0},
        {"[1]._Glossiness", true, 10, 102, 0, 1},
        {"[3]._Color.b", true, 11, 100, 2, 3},
    };
    for (const Case& c : cases)
    {
        void* address = reinterpret_cast<void*>(intptr_t(77));
        uint32_t type = 77;
        EXPECT_EQ(ResolveLegacyCurveTarget(cache, &TypeStorage::Material, *component, c.name, address, type), c.ok)
            << c.name;
        if (!c.ok)
        {
            EXPECT_EQ(type, 0u) << c.name;
            continue;
        }
        EXPECT_TRUE(IsLegacyMaterialBinding(type));
        EXPECT_EQ(LegacyMaterialKind(type), c.kind) << c.name;
        EXPECT_EQ(LegacyMaterialPropertyID(type), c.id) << c.name;
        EXPECT_EQ(LegacyMaterialComponent(type), c.component) << c.name;
        EXPECT_EQ(reinterpret_cast<intptr_t>(address), c.index) << c.name;
    }
    // "[2]" without a dot: refused, outputs untouched.
    void* address = reinterpret_cast<void*>(intptr_t(77));
    uint32_t type = 77;
    EXPECT_FALSE(ResolveLegacyCurveTarget(cache, &TypeStorage::Material, *component, "[2]", address, type));
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(reinterpret_cast<intptr_t>(address), 77);
}

TEST_F(TargetFixture, NativeFieldsThroughTheCachedTypeTree)
{
    struct Case
    {
        const char* name;
        uint32_t type;
        void* address;
    } cases[] = {
        {"m_Intensity", kLegacyFloatField, &component->m_Intensity},
        {"m_Color.g", kLegacyFloatField, &component->m_Color.g},
        {"m_Flag", kLegacyBoolField, &component->m_Flag},
        {"m_ByteFlag", kLegacyBoolField, &component->m_ByteFlag},
        {"m_PlainByte", kLegacyUnbound, nullptr},
        {"m_Count", kLegacyUnbound, nullptr},
        {"m_Missing", kLegacyUnbound, nullptr},
        {"m_Color.q", kLegacyUnbound, nullptr},
    };
    for (const Case& c : cases)
    {
        void* address = nullptr;
        uint32_t type = 99;
        EXPECT_EQ(ResolveLegacyCurveTarget(cache, &TypeStorage::Light, *component, c.name, address, type),
                  c.type != kLegacyUnbound)
            << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(address, c.address) << c.name;
    }
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_NE(cache.Find(&TypeStorage::Light), nullptr);
}

TEST_F(TargetFixture, ScriptFieldsLandInTheManagedInstanceAndTheirTreeIsNotKept)
{
    ScriptPropertyBindingHooks& hooks = GetScriptPropertyBindingHooks();
    hooks.getManagedObject = &Managed;
    hooks.generateTypeTree = &GenerateTree;
    gTreesBuilt = 0;
    void* address = nullptr;
    uint32_t type = 0;
    ASSERT_TRUE(ResolveLegacyCurveTarget(cache, &TypeStorage::ManagedBehaviour, *component, "speed", address, type));
    EXPECT_EQ(type, kLegacyFloatField);
    EXPECT_EQ(address, &gManaged.speed);
    ASSERT_TRUE(ResolveLegacyCurveTarget(cache, &TypeStorage::ManagedBehaviour, *component, "enabled", address, type));
    EXPECT_EQ(type, kLegacyBoolField);
    EXPECT_EQ(address, &gManaged.enabled);
    EXPECT_EQ(gTreesBuilt, 2);
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(TargetFixture, BindByPathAndClass)
{
    struct Case
    {
        const char* path;
        const Type* type;
        const char* attribute;
        bool ok;
        Object* object;
        uint32_t bindingType;
    } cases[] = {
        {"", &TypeStorage::Transform, "m_LocalPosition", true, &root->GetTransform(), kLegacyLocalPosition},
        {"Child/Grand", &TypeStorage::Transform, "m_LocalScale", true, &grandChild->GetTransform(), kLegacyLocalScale},
        {"Child", &TypeStorage::GameObject, "m_IsActive", true, child, kLegacyGameObjectActive},
        {"Child/Nobody", &TypeStorage::Transform, "m_LocalPosition", false, nullptr, 0},
        {"Child", &TypeStorage::Material, "_Color.r", false, nullptr, 0}, // no renderer there
        {"Child", &TypeStorage::Light, "m_Intensity", true, component, kLegacyFloatField},
        {"Child", &TypeStorage::Light, "m_Missing", false, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        LegacyCurveDescription d;
        d.path = c.path;
        d.type = c.type;
        d.attribute = c.attribute;
        LegacyBoundCurve out;
        EXPECT_EQ(BindLegacyCurve(cache, d, out, root->GetTransform()), c.ok) << c.path << " " << c.attribute;
        if (!c.ok)
        {
            EXPECT_EQ(out.targetType, 0u);
            continue;
        }
        EXPECT_EQ(out.targetObject, c.object) << c.attribute;
        EXPECT_EQ(out.targetType, c.bindingType) << c.attribute;
        EXPECT_EQ(out.targetInstanceID, c.object->GetInstanceID());
    }
}

TEST_F(TargetFixture, FieldWritesNotifyTheTarget)
{
    LegacyBoundCurve curve;
    curve.targetObject = component;
    curve.targetType = kLegacyFloatField;
    const int before = component->postLoads;
    NotifyLegacyTargetChanged(curve);
    EXPECT_EQ(component->postLoads, before + 1);
    EXPECT_EQ(component->lastPostLoadMode, 16);
    curve.targetType = kLegacyLocalPosition;
    NotifyLegacyTargetChanged(curve);
    EXPECT_EQ(component->postLoads, before + 1);
}

std::string gMaterialWrites;
void RecordSetFloat(Object&, int32_t id, float v)
{
    gMaterialWrites += "f" + std::to_string(id) + "=" + std::to_string(int(v)) + " ";
}
void RecordSetColor(Object&, int32_t id, int c, float v)
{
    gMaterialWrites += "c" + std::to_string(id) + "." + std::to_string(c) + "=" + std::to_string(int(v)) + " ";
}
void RecordSetScaleOffset(Object&, int32_t id, int c, float v)
{
    gMaterialWrites += "t" + std::to_string(id) + "." + std::to_string(c) + "=" + std::to_string(int(v)) + " ";
}

TEST_F(TargetFixture, MaterialWritesDecodeTheBindingType)
{
    const char* names[] = {"_Color.a", "_MainTex.offset.y", "[1]._Glossiness", "m_LocalPosition"};
    uint32_t types[4] = {};
    for (int i = 0; i < 3; ++i)
    {
        void* address = nullptr;
        ASSERT_TRUE(ResolveLegacyCurveTarget(cache, &TypeStorage::Material, *component, names[i], address, types[i]));
    }
    types[3] = kLegacyLocalPosition;
    // Absent hooks: the write is accepted and changes nothing.
    EXPECT_TRUE(WriteLegacyMaterialProperty(*component, types[0], 1.0f));
    LegacyMaterialHooks& hooks = GetLegacyMaterialHooks();
    hooks.setFloat = &RecordSetFloat;
    hooks.setColorComponent = &RecordSetColor;
    hooks.setTextureScaleOffsetComponent = &RecordSetScaleOffset;
    gMaterialWrites.clear();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(WriteLegacyMaterialProperty(*component, types[i], float(i + 2)), i < 3) << names[i];
    EXPECT_EQ(gMaterialWrites, "c100.3=2 t101.3=3 f102=4 ");
    hooks = LegacyMaterialHooks();
}

TEST(LegacyCommonStrings, PointerOrByteComparison)
{
    const char* table = GetCommonStringTable();
    const char* other = table + std::strlen(table) + 1;
    std::string copy = table;
    EXPECT_TRUE(CommonStringEqual(table, table));
    EXPECT_FALSE(CommonStringEqual(table, other));
    EXPECT_TRUE(CommonStringEqual(table, copy.c_str()));
    EXPECT_TRUE(CommonStringEqual(nullptr, nullptr));
    EXPECT_FALSE(CommonStringEqual(nullptr, table));
    EXPECT_FALSE(CommonStringEqual("float", "bool"));
}

TEST_F(TargetFixture, AnimatedMarks)
{
    GameObject* other = moduletest::MakeObject("Other", root);
    SetAnimatedTransformMark(child->GetTransform(), true);
    SetAnimatedTransformMark(grandChild->GetTransform(), true);
    SetAnimatedTransformMark(other->GetTransform(), true);
    std::vector<Transform*> top;
    CollectTopAnimatedTransforms(root->GetTransform(), top);
    EXPECT_EQ(top, (std::vector<Transform*>{&child->GetTransform(), &other->GetTransform()}));
    ClearAnimatedTransformMarks(root->GetTransform());
    EXPECT_FALSE(HasAnimatedTransformMark(grandChild->GetTransform()));
    top.clear();
    CollectTopAnimatedTransforms(root->GetTransform(), top);
    EXPECT_TRUE(top.empty());
}
} // namespace LegacyCurveTargetsTests
