#include "tests/engine/animation/module/ModuleTestSupport.h"
#include "engine/animation/rorarur/AnimatorAssetClasses.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/animation/rorarur/AnimatorOverrideController.h"
#include "engine/animation/rorarur/AvatarMask.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Behaviour.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/animation/ClipTestSupport.h"

namespace moduletest
{
namespace
{
Object* ProduceTestComponent(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TestComponent(label);
}
} // namespace

TestComponent::TestComponent(MemLabelId label) : Behaviour(label)
{
}

const Type* TestComponent::GetTypeRecord() const
{
    return &TypeStorage::Light;
}

void TestComponent::Transfer(TypeTreeBuildTransfer& transfer)
{
    Behaviour::Transfer(transfer);
    TRANSFER(m_Intensity);
    TRANSFER(m_Color);
    TRANSFER(m_Flag);
    transfer.Transfer(m_ByteFlag, "m_ByteFlag", 0x100);
    TRANSFER(m_PlainByte);
    transfer.Align();
    transfer.Transfer(m_Hidden, "m_Hidden", 0x800000);
    TRANSFER(m_Count);
}

GameObject* MakeObject(const char* name, GameObject* parent)
{
    GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
    if (parent != nullptr)
        go->GetTransform().SetParent(&parent->GetTransform(), WorldPositionStays);
    return go;
}

TestComponent* AddTestComponent(GameObject& go)
{
    return static_cast<TestComponent*>(AddComponentOfType(go, &TypeStorage::Light));
}

void DestroyHierarchy(GameObject* root)
{
    DestroyObjectImmediate(root);
}

dynamic_array<uint8_t> WriteObject(Object& object)
{
    dynamic_array<uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer(0, -2, 0);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <typename Reader>
bool ReadWith(Object& object, dynamic_array<uint8_t>& buffer, uint32_t options)
{
    MemoryCacheReader cacher(buffer);
    Reader transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    object.Transfer(transfer);
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

bool ReadObject(Object& object, dynamic_array<uint8_t>& buffer)
{
    return ReadWith<BinaryReadTransfer>(object, buffer, 0);
}

bool ReadObjectSwapped(Object& object, dynamic_array<uint8_t>& buffer)
{
    return ReadWith<SwappedBinaryReadTransfer>(object, buffer, kSwapEndianess);
}

bool ReadObjectWithTree(Object& object, const TypeTree& tree, dynamic_array<uint8_t>& buffer)
{
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}
} // namespace moduletest

namespace cliptest
{
void RegisterModuleTestClasses()
{
    RegisterAnimatorAssetClasses();
    SetGameObjectClassImplementation();
    SetBehaviourClassImplementation();
    SetTransformClassImplementations();
    TagManager::RegisterClassImplementation();
    ClassImplementation component;
    component.factory = moduletest::ProduceTestComponent;
    component.size = int32_t(sizeof(moduletest::TestComponent));
    SetClassImplementation(TypeStorage::Light, component);
}

void InitializeModuleTestClasses()
{
    AnimatorController::InitializeClass();
    AnimatorOverrideController::InitializeClass();
    AvatarMask::RegisterFieldRenames();
}
} // namespace cliptest
