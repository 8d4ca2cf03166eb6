#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <thread>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "tests/engine/object/ObjectTestSupport.h"

namespace
{
const TypeRegistry& Registry()
{
    return *GetTypeRegistry();
}

// Walks base pointers: the slow answer the index ranges must agree with.
bool DerivesByWalking(const Type* t, const Type* base)
{
    for (; t != nullptr; t = t->base)
        if (t == base)
            return true;
    return false;
}

TypeRegistration Registration(Type* storage, int32_t id, const char* name, const Type* base)
{
    TypeRegistration r;
    r.storage = storage;
    r.persistentTypeID = id;
    r.className = name;
    r.base = base;
    return r;
}
} // namespace

TEST(TypeRegistry, NumberedTreeGivesEveryClassAContiguousRange)
{
    const RuntimeTypeArray& table = Registry().GetRuntimeTypeArray();
    ASSERT_EQ(table.count, 196u + 12u);
    const Type* object = &TypeStorage::Object;
    EXPECT_EQ(object->runtimeTypeIndex, 0u);
    EXPECT_EQ(object->descendantCount, 196u);

    for (uint32_t i = 0; i < table.count; ++i)
    {
        const Type* t = table.types[i];
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->runtimeTypeIndex, i);
        for (uint32_t k = 0; k < table.count; ++k)
            ASSERT_EQ(IsDerivedFrom(k, t), DerivesByWalking(table.types[k], t))
                << table.types[k]->className << " vs " << t->className;
    }
    EXPECT_TRUE(IsDerivedFrom(TypeStorage::SpriteAtlas.runtimeTypeIndex, object));
    EXPECT_FALSE(IsDerivedFrom(TypeStorage::Int.runtimeTypeIndex, object));
    EXPECT_FALSE(IsDerivedFrom(TypeStorage::Void.runtimeTypeIndex, object));
    EXPECT_EQ(TypeStorage::Void.descendantCount, 1u);
    // An unnumbered record is derived from nothing.
    EXPECT_FALSE(IsDerivedFrom(TypeStorage::SpriteTilingProperty.runtimeTypeIndex, object));
}

TEST(TypeRegistry, SiblingsAreOrderedByByteOrderOfNames)
{
    // Object's children: "EditorExtension" < "GameManager".
    EXPECT_LT(TypeStorage::EditorExtension.runtimeTypeIndex, TypeStorage::GameManager.runtimeTypeIndex);
    EXPECT_EQ(TypeStorage::EditorExtension.runtimeTypeIndex, 1u);

    RuntimeTypeArray table;
    TypeRegistry local(&table);
    Type root, lowerA, upperZ, child;
    local.RegisterType(Registration(&root, 0, "Root", nullptr));
    local.RegisterType(Registration(&lowerA, 1, "alpha", &root));
    local.RegisterType(Registration(&upperZ, 2, "Zulu", &root));
    local.RegisterType(Registration(&child, 3, "Child", &lowerA));
    local.AssignRuntimeTypeIndices();
    EXPECT_EQ(root.runtimeTypeIndex, 0u);
    EXPECT_EQ(upperZ.runtimeTypeIndex, 1u);
    EXPECT_EQ(lowerA.runtimeTypeIndex, 2u);
    EXPECT_EQ(child.runtimeTypeIndex, 3u);
    EXPECT_EQ(lowerA.descendantCount, 2u);
    EXPECT_EQ(root.descendantCount, 4u);
    EXPECT_EQ(table.count, 4u);
    EXPECT_EQ(local.GetTypeByRuntimeTypeIndex(3), &child);
}

TEST(TypeRegistry, FindAllDerivedTypesOfRenderer)
{
    TypeArray all, concrete;
    Registry().FindAllDerivedTypes(&TypeStorage::Renderer, all, false);
    Registry().FindAllDerivedTypes(&TypeStorage::Renderer, concrete, true);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0], &TypeStorage::Renderer);
    EXPECT_EQ(all.size(), TypeStorage::Renderer.descendantCount);
    std::set<std::string> names;
    for (const Type* t : concrete)
        names.insert(t->className);
    EXPECT_EQ(names, (std::set<std::string>{"BillboardRenderer", "LineRenderer", "MeshRenderer", "ParticleRenderer",
                                             "ParticleSystemRenderer", "SkinnedMeshRenderer", "SpriteMask",
                                             "SpriteRenderer", "TrailRenderer"}));
}

TEST(TypeRegistry, LookupsByClassIdAndName)
{
    EXPECT_EQ(Registry().FindTypeByClassID(1), &TypeStorage::GameObject);
    EXPECT_EQ(Registry().FindTypeByClassID(687078895), &TypeStorage::SpriteAtlas);
    EXPECT_EQ(Registry().FindTypeByClassID(100011), &TypeStorage::Void);
    EXPECT_EQ(Registry().FindTypeByClassID(7), nullptr);
    EXPECT_EQ(Registry().FindTypeByClassID(-1), nullptr);
    EXPECT_EQ(Registry().FindTypeByName("GameObject"), &TypeStorage::GameObject);
    EXPECT_EQ(Registry().FindTypeByName("gameobject"), nullptr);
    EXPECT_EQ(Registry().FindTypeByName("gameobject", true), &TypeStorage::GameObject);
    EXPECT_EQ(Registry().FindTypeByName("Unknown", true), nullptr);
    EXPECT_STREQ(TypeStorage::Component.classNamespace, "Quarn");
    EXPECT_STREQ(TypeStorage::RectTransform.classNamespace, "UI");
    EXPECT_TRUE(TypeStorage::Behaviour.isAbstract);
    EXPECT_EQ(TypeStorage::RectTransform.base, &TypeStorage::Transform);
}

TEST(TypeRegistry, PlaceholderRecordsKeepTheirClassIdAndAreShared)
{
    TypeRegistry& registry = *GetTypeRegistry();
    const Type* a = registry.FindOrCreateTypeByClassID(777);
    const Type* b = registry.FindOrCreateTypeByClassID(777);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a->className, "[UNREGISTERED]");
    EXPECT_EQ(a->persistentTypeID, 777);
    EXPECT_EQ(a->size, -1);
    EXPECT_EQ(a->runtimeTypeIndex, kUndefinedRuntimeTypeIndex);
    EXPECT_EQ(registry.FindTypeByClassID(777), nullptr);
    EXPECT_EQ(registry.FindOrCreateTypeByClassID(-1), nullptr);
}

TEST(TypeRegistry, ConcurrentPlaceholderRequestsAgree)
{
    TypeRegistry& registry = *GetTypeRegistry();
    const Type* seen[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { seen[i] = registry.FindOrCreateTypeByClassID(90001); });
    for (auto& t : threads)
        t.join();
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(seen[i], seen[0]);
}

TEST(TypeRegistry, ConflictingClassIdLogsAndTheLaterRegistrationWins)
{
    RuntimeTypeArray table;
    TypeRegistry local(&table);
    Type first, second;
    local.RegisterType(Registration(&first, 1, "GameObject", nullptr));
    std::string log = CaptureLogOf([&] { local.RegisterType(Registration(&second, 1, "Impostor", nullptr)); });
    EXPECT_NE(log.find("ClassID 1 (Impostor) conflicts with that of another class (GameObject). Please resolve the "
                       "conflict."),
              std::string::npos)
        << log;
    EXPECT_EQ(local.FindTypeByClassID(1), &second);
    EXPECT_EQ(local.FindTypeByName("GameObject"), &first);
}

namespace
{
std::vector<int> gCalls;
void Init5() { gCalls.push_back(5); }
void Init9() { gCalls.push_back(9); }
void Post9() { gCalls.push_back(90); }
void Clean5() { gCalls.push_back(-5); }
void Clean9() { gCalls.push_back(-9); }
} // namespace

TEST(TypeRegistry, ClassFunctionsRunInClassIdOrderAndCleanupsInReverse)
{
    RuntimeTypeArray table;
    TypeRegistry local(&table);
    Type a, b, c;
    TypeRegistration ra = Registration(&a, 9, "Nine", nullptr);
    ra.initializeClass = Init9;
    ra.postInitializeClass = Post9;
    ra.cleanupClass = Clean9;
    TypeRegistration rb = Registration(&b, 5, "Five", nullptr);
    rb.initializeClass = Init5;
    rb.cleanupClass = Clean5;
    local.RegisterType(ra);
    local.RegisterType(rb);
    local.RegisterType(Registration(&c, 7, "Seven", nullptr));
    gCalls.clear();
    local.InitializeAllClasses();
    local.PostInitializeAllClasses();
    local.CleanupAllClasses();
    EXPECT_EQ(gCalls, (std::vector<int>{5, 9, 90, -9, -5}));
}

TEST(TypeRegistry, FlaggedClassesCarryTheClassAttribute)
{
    const Type* attr = &TypeStorage::ClassFlagAttribute;
    EXPECT_NE(TypeStorage::Mesh.FindAttribute(attr), nullptr);
    EXPECT_NE(TypeStorage::WebCamTexture.FindAttribute(attr), nullptr);
    EXPECT_EQ(TypeStorage::ProceduralTexture.FindAttribute(attr), nullptr);
    EXPECT_EQ(TypeStorage::GameObject.FindAttribute(attr), nullptr);
    int flagged = 0;
    const RuntimeTypeArray& table = Registry().GetRuntimeTypeArray();
    for (uint32_t i = 0; i < table.count; ++i)
        flagged += table.types[i]->FindAttribute(attr) != nullptr;
    EXPECT_EQ(flagged, 19);
}
