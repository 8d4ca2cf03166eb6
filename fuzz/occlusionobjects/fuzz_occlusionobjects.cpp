// Occlusion data and settings, occlusion areas and portals and projectors come from scene files
// and bundles: each is read from fuzz bytes, then used the way the engine uses it after loading.
// The renderer scene's static part is rebuilt over what was read, with a kit that takes the baked
// bytes as [object count, user index per object..., gate count], so stored scene ranges, user
// indices and portal numbers from the input all reach the rebuild.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/culling/OcclusionCullingData.h"
#include "engine/graphics/culling/OcclusionKit.h"
#include "engine/graphics/culling/OcclusionPortal.h"
#include "engine/graphics/renderer/Projector.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "fuzz/occlusionobjects/OcclusionObjectsFuzzSetup.h"

struct OcclusionVisibilityHandle
{
    dynamic_array<uint8_t> bytes;
    int32_t objects;
    int32_t gates;
};
struct OcclusionPortalState
{
    int32_t gates;
};

namespace occlusionobjectsfuzz
{
namespace detail
{
class FuzzKit final : public IOcclusionKit
{
public:
    OcclusionVisibilityHandle* LoadData(const uint8_t* bytes, size_t size) override
    {
        OcclusionVisibilityHandle* h = QUARN_NEW(OcclusionVisibilityHandle, kMemTempAlloc)();
        h->bytes.assign(bytes, bytes + size);
        h->objects = size > 0 ? std::min<int32_t>(bytes[0], int32_t(size) - 1) : 0;
        h->gates = size_t(1 + h->objects) < size ? bytes[1 + h->objects] : 0;
        return h;
    }
    void UnloadData(OcclusionVisibilityHandle* h) override { QUARN_DELETE(h, kMemTempAlloc); }
    size_t GetDataSize(const OcclusionVisibilityHandle* h) override { return h->bytes.size(); }
    void CopyData(const OcclusionVisibilityHandle* h, uint8_t* out) override
    {
        std::memcpy(out, h->bytes.data(), h->bytes.size());
    }
    int32_t GetStaticObjectCount(const OcclusionVisibilityHandle* h) override { return h->objects; }
    int32_t GetStaticObjectUserIndex(const OcclusionVisibilityHandle* h, int32_t i) override
    {
        return i >= 0 && i < h->objects ? int8_t(h->bytes[size_t(1 + i)]) : -1;
    }
    int32_t GetGateForPortalNumber(const OcclusionVisibilityHandle* h, int32_t n) override
    {
        return n >= 0 && n < h->gates ? n : -1;
    }
    OcclusionPortalState* CreatePortalState(const OcclusionVisibilityHandle* h) override
    {
        OcclusionPortalState* s = QUARN_NEW(OcclusionPortalState, kMemTempAlloc)();
        s->gates = h->gates;
        return s;
    }
    void DestroyPortalState(OcclusionPortalState* s) override { QUARN_DELETE(s, kMemTempAlloc); }
    bool SetGateState(OcclusionPortalState* s, int32_t gate, bool) override
    {
        if (gate < 0 || gate >= s->gates)
        {
            ErrorString("Invalid portal index");
            return false;
        }
        return true;
    }
};
FuzzKit g_Kit;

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

bool QuietOcclusionFuzz(int, const char*, va_list)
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

GameObject* MakeObject(Component* component)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    if (component != nullptr)
        go->AddComponentInternal(component);
    go->PostLoad(0);
    go->Activate();
    return go;
}

// A rebuild of the static part over one settings object and one data object.
void Rebuild(OcclusionCullingSettings& settings, OcclusionCullingData& data, Renderer& renderer)
{
    settings.m_OcclusionCullingData.instanceID = data.GetInstanceID();
    if (settings.m_StaticRenderers.size() < 4)
    {
        OcclusionReference<kOcclusionRendererReference> ref;
        ref.instanceID = renderer.GetInstanceID();
        settings.m_StaticRenderers.push_back(ref);
    }
    SetManagerPtr(kOcclusionCullingSettingsSlot, &settings);
    RendererScene& scene = GetRendererScene();
    scene.RebuildStaticOcclusion();
    for (int32_t i = 0; i < scene.GetNodeCount(); ++i)
        (void)scene.GetNodes()[i].occlusionIndex;
    SetManagerPtr(kOcclusionCullingSettingsSlot, nullptr);
    scene.ClearStaticOcclusion();
}
} // namespace detail

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(detail::QuietOcclusionFuzz);
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetBehaviourClassImplementation();
    SetTransformClassImplementations();
    RegisterRendererClasses();
    RegisterOcclusionCullingClasses();
    RegisterProjectorClass();
    ClassImplementation implementation;
    implementation.factory = detail::ProduceFuzzRenderer;
    implementation.size = int32_t(sizeof(detail::FuzzRenderer));
    SetClassImplementation(TypeStorage::MeshRenderer, implementation);
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    GetMessageHandler().ResolveCallbacks();
    RegisterBasicTypeConversions();
    InstallNamedObjectTransfers();
    InstallTransformTransfers();
    InstallBehaviourTransfers();
    InstallRendererSceneServices();
    SetOcclusionKit(&detail::g_Kit);
}

const Type* ClassOfSelector(uint8_t selector)
{
    static const Type* const kClasses[5] = {&TypeStorage::OcclusionCullingData, &TypeStorage::OcclusionCullingSettings,
                                            &TypeStorage::OcclusionArea, &TypeStorage::OcclusionPortal,
                                            &TypeStorage::Projector};
    return kClasses[(selector & 7) % 5];
}
} // namespace occlusionobjectsfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = occlusionobjectsfuzz;
    f::InitializeOnce();
    if (size == 0)
        return 0;
    const int form = (data[0] >> 3) & 3;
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

    Renderer* renderer = static_cast<Renderer*>(
        Object::Produce(&TypeStorage::MeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
    renderer->Reset();
    renderer->ResetToContext();
    GameObject* rendererObject = f::detail::MakeObject(renderer);
    if (type == &TypeStorage::OcclusionCullingData)
    {
        OcclusionCullingData& read = *static_cast<OcclusionCullingData*>(object);
        read.GetStaticRendererCount();
        OcclusionCullingSettings* settings = static_cast<OcclusionCullingSettings*>(
            Object::Produce(&TypeStorage::OcclusionCullingSettings, 0, kMemBaseObject, kCreateObjectDefault));
        settings->Reset();
        if (!read.GetScenes().empty())
            settings->m_SceneGUID = read.GetScenes()[0].scene;
        f::detail::Rebuild(*settings, read, *renderer);
        DestroyObjectImmediate(settings, true);
        DestroyObjectImmediate(object, true);
    }
    else if (type == &TypeStorage::OcclusionCullingSettings)
    {
        OcclusionCullingSettings& read = *static_cast<OcclusionCullingSettings*>(object);
        // Data with one scene under the settings' GUID and three static objects.
        OcclusionCullingData* baked = static_cast<OcclusionCullingData*>(
            Object::Produce(&TypeStorage::OcclusionCullingData, 0, kMemBaseObject, kCreateObjectDefault));
        baked->Reset();
        const uint8_t bakedBytes[] = {3, 2, 0, 1, 2};
        baked->SetVisibilityData(bakedBytes, sizeof(bakedBytes));
        OcclusionScene scene;
        scene.sizeRenderers = 3;
        scene.sizePortals = 2;
        scene.scene = read.m_SceneGUID;
        baked->GetScenes().push_back(scene);
        f::detail::Rebuild(read, *baked, *renderer);
        DestroyObjectImmediate(object, true);
        DestroyObjectImmediate(baked, true);
    }
    else
    {
        // Components and the projector on an active object: woken, used, deactivated.
        GameObject* go = f::detail::MakeObject(static_cast<Component*>(object));
        object->PostLoad(0);
        if (type == &TypeStorage::OcclusionPortal)
            static_cast<OcclusionPortal*>(object)->IsOpen();
        if (type == &TypeStorage::Projector)
        {
            Projector& p = *static_cast<Projector*>(object);
            ProjectorRenderData render;
            p.CalculateRenderData(nullptr, render);
        }
        go->Deactivate();
        DestroyObjectImmediate(go, true);
    }
    DestroyObjectImmediate(rendererObject, true);
    return 0;
}
