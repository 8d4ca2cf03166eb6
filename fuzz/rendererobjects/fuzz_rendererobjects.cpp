// Renderer blocks, LOD groups and lightmap settings come from scene files and bundles: each is read from
// fuzz bytes in the binary, byte-swapped and type-tree forms, then checked, woken and used the
// way the engine uses it after loading.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/geometry/AABB.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/lod/LODGroupManager.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "fuzz/rendererobjects/RendererObjectsFuzzSetup.h"

namespace rendererobjectsfuzz
{
namespace detail
{
class FuzzRenderer : public Renderer
{
public:
    explicit FuzzRenderer(MemLabelId label) : Renderer(label, kRendererMesh) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshRenderer; }
};

Object* ProduceFuzzRenderer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) FuzzRenderer(label);
}

bool QuietRendererFuzz(int, const char*, va_list)
{
    return false;
}

void ReadWithTree(Object& object, dynamic_array<uint8_t>& bytes)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}

void UseRenderer(Renderer& renderer)
{
    LinearPageAllocator allocator(kMemTempAlloc);
    RenderNode node;
    RenderNodeSource source{&renderer, 1.0f, 0, &allocator};
    renderer.AddAsRenderNode(&node, source);
    BaseRenderer::ReleaseRenderNode(node);
    renderer.GetLightmapIndex(0);
    renderer.GetLightmapIndex(1);
    renderer.GetBatchingTransform();
    renderer.UpdateSortingKey();
}

// As a scene's group is used: checked, bounds from its (absent) renderers, then registered with
// the manager, which turns its levels into switch distances and fade codes.
void UseLODGroup(LODGroup& group)
{
    MinMaxAABB bounds;
    group.CalculateLocalBounds(bounds);
    group.GetWorldSpaceSize();
    LODGroupManager* manager = GetLODGroupManager();
    const uint32_t index = manager->AddLODGroup(group, group.GetWorldReferencePoint(), false, group.GetWorldSpaceSize());
    if (index != 0)
    {
        manager->UpdateLODGroupParameters(index, group, group.GetWorldReferencePoint(), group.GetWorldSpaceSize());
        manager->RemoveLODGroup(index);
    }
}

void UseLightmapSettings(LightmapSettings& settings)
{
    const SharedLightmapData& shared = settings.GetSharedData();
    for (int32_t i = -1; i <= shared.bakedCount; ++i)
        shared.GetBaked(i);
    EnlightenSceneMapping& mapping = settings.GetEnlightenSceneMapping();
    for (const EnlightenSystemInformation& s : mapping.m_Systems)
        for (uint32_t r = s.rendererIndex; r < s.rendererIndex + s.rendererSize; ++r)
            (void)mapping.m_Renderers[r].systemId;
    mapping.m_SceneSystemRanges.push_back(SceneIndexRange{3, 0, int32_t(mapping.m_Systems.size())});
    EnlightenSceneMapping copy;
    copy.AddScene(mapping, 4);
    copy.RemoveScene(copy.FindSceneRange(4));
    // The lookups a GI module makes on loaded tables.
    for (size_t i = 0; i < mapping.m_Renderers.size() && i < 8; ++i)
    {
        const int32_t id = mapping.m_Renderers[i].renderer;
        mapping.GetRendererInputSystemHash(id);
        mapping.GetTerrainOrRendererInstanceHash(id);
        Vector4f st;
        mapping.GetTerrainChunkScaleOffset(st, id, Hash128());
        int32_t first = 0, x = 0, y = 0;
        mapping.GetTerrainChunks(&first, id, &x, &y);
    }
    for (int32_t s = -1; s <= int32_t(mapping.m_Systems.size()); ++s)
        mapping.GetSystemAtlas(mapping.GetFirstRendererOfSystem(s) != nullptr ? &mapping.m_Systems[size_t(s)] : nullptr);
    EnlightenSceneMapping twice;
    if (twice.AppendScene(5, mapping) && twice.AppendScene(6, mapping))
        twice.RemoveScene(0);
    settings.RemoveLightmaps(1);
}
} // namespace detail

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(detail::QuietRendererFuzz);
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetBehaviourClassImplementation();
    SetTransformClassImplementations();
    RegisterRendererClasses();
    RegisterLightmapSettingsClass();
    RegisterLODGroupClass();
    ClassImplementation implementation;
    implementation.factory = detail::ProduceFuzzRenderer;
    implementation.size = int32_t(sizeof(detail::FuzzRenderer));
    SetClassImplementation(TypeStorage::MeshRenderer, implementation);
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    GetMessageHandler().ResolveCallbacks();
    RegisterBasicTypeConversions();
    InstallTransformTransfers();
    InstallBehaviourTransfers();
    if (GetLODGroupManager() == nullptr)
        CreateLODGroupManager();
}

const Type* ClassOfSelector(uint8_t selector)
{
    if ((selector & 2) != 0)
        return &TypeStorage::LODGroup;
    return (selector & 1) != 0 ? &TypeStorage::LightmapSettings : &TypeStorage::MeshRenderer;
}
} // namespace rendererobjectsfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = rendererobjectsfuzz;
    f::InitializeOnce();
    if (size == 0)
        return 0;
    const int form = (data[0] >> 2) & 3;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    const Type* type = f::ClassOfSelector(data[0]);
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    if (form == 2)
        f::detail::ReadWithTree(*object, bytes);
    else
        ReadObjectFromBuffer(*object, bytes, form == 1 ? uint32_t(kSwapEndianess) : 0u);
    object->CheckConsistency();
    if (type == &TypeStorage::MeshRenderer)
    {
        f::detail::UseRenderer(*static_cast<Renderer*>(static_cast<Component*>(object)));
    }
    else if (type == &TypeStorage::LODGroup)
    {
        f::detail::UseLODGroup(*static_cast<LODGroup*>(object));
    }
    else
    {
        object->PostLoad(0);
        f::detail::UseLightmapSettings(*static_cast<LightmapSettings*>(object));
    }
    DeleteObject(object);
    return 0;
}
