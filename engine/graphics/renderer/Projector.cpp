#include "engine/graphics/renderer/Projector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/geometry/Intersection.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"

namespace projector_detail
{
ProjectorHooks g_Hooks;
const int32_t kBuiltinProjectorMatrix = 11; // then the distance and clip matrices

Object* ProduceProjector(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Projector(label);
}

void RegisterAtStartUp(void*)
{
    RegisterProjectorClass();
}
RegisterRuntimeInitializeAndCleanup gProjectorRegistration(RegisterAtStartUp, nullptr);

struct MaterialReference
{
    int32_t* instanceID;
    static const char* GetTypeString() { return "PPtr<Material>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};
struct LayerBits
{
    uint32_t* bits;
    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(*bits, "m_Bits");
    }
};

// Magnitudes below 1e-8 become 1e-8 with their sign.
float ClampAwayFromZero(float value)
{
    if (std::fabs(value) < 1e-8f)
        return value < 0.0f ? -1e-8f : 1e-8f;
    return value;
}

Matrix4x4f Scale(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}
Matrix4x4f Translate(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}
Matrix4x4f Mul(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(a, b, out);
    return out;
}

uint32_t ProjectorCount()
{
    CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? uint32_t(manager->GetProjectors().size()) : 0u;
}

uint32_t AddProjectorNodes(RenderNodeQueue& queue, uint32_t firstFree)
{
    CameraManager* manager = GetCameraManagerPtr();
    if (manager == nullptr)
        return 0;
    // Projector nodes receive nothing from each other: receivers are taken from the nodes
    // written before the first projector node.
    uint32_t added = 0;
    const dynamic_array<CameraManager::ProjectorEntry> entries(manager->GetProjectors());
    LinearPageAllocator& allocator = queue.GetAllocator(kMaxRenderNodeJobs);
    for (const CameraManager::ProjectorEntry& e : entries)
        if (firstFree + added < queue.GetNodeCount())
            added += uint32_t(e.projector->owner->PrepareRenderNode(e.renderQueue, firstFree + added, queue, allocator));
    return added;
}
} // namespace projector_detail

ProjectorHooks& GetProjectorHooks()
{
    return projector_detail::g_Hooks;
}

Projector::Projector(MemLabelId label) : Behaviour(label), m_ManagerRecord{this}
{
    Reset();
}

Projector::~Projector()
{
    if (m_InManager)
        if (CameraManager* manager = GetCameraManagerPtr())
            manager->RemoveProjector(&m_ManagerRecord);
}

const Type* Projector::GetTypeRecord() const
{
    return &TypeStorage::Projector;
}

const Type* Projector::GetTypeStatic()
{
    return &TypeStorage::Projector;
}

void Projector::Reset()
{
    Behaviour::Reset();
    m_NearClipPlane = 0.1f;
    m_FarClipPlane = 100.0f;
    m_FieldOfView = 60.0f;
    m_AspectRatio = 1.0f;
    m_Orthographic = false;
    m_OrthographicSize = 10.0f;
    m_IgnoreLayers = 0;
    m_Material = 0;
}

void Projector::CheckConsistency()
{
    Behaviour::CheckConsistency();
    if (m_Orthographic)
    {
        if (std::fabs(m_FarClipPlane - m_NearClipPlane) < 0.01f)
            m_FarClipPlane = m_FarClipPlane < m_NearClipPlane ? m_NearClipPlane - 0.01f : m_NearClipPlane + 0.01f;
    }
    else
    {
        if (m_NearClipPlane < 0.01f)
            m_NearClipPlane = 0.01f;
        if (m_FarClipPlane < m_NearClipPlane + 0.01f)
            m_FarClipPlane = m_NearClipPlane + 0.01f;
    }
    m_FieldOfView = projector_detail::ClampAwayFromZero(m_FieldOfView);
    m_AspectRatio = projector_detail::ClampAwayFromZero(m_AspectRatio);
    m_OrthographicSize = projector_detail::ClampAwayFromZero(m_OrthographicSize);
}

void Projector::InitializeClass()
{
    if (!GetFieldRenames().Contains("Projector", "m_Orthographic", "m_IsOrthoGraphic"))
        RegisterFieldRename("Projector", "m_IsOrthoGraphic", "m_Orthographic");
    if (!GetFieldRenames().Contains("Projector", "m_OrthographicSize", "m_OrthoGraphicSize"))
        RegisterFieldRename("Projector", "m_OrthoGraphicSize", "m_OrthographicSize");
}

template <class TransferFunction>
void Projector::TransferFields(TransferFunction& transfer)
{
    namespace d = projector_detail;
    transfer.SetVersion(kSerializedVersion);
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_NearClipPlane, "m_NearClipPlane");
    transfer.Transfer(m_FarClipPlane, "m_FarClipPlane");
    transfer.Transfer(m_FieldOfView, "m_FieldOfView");
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_Orthographic, "m_Orthographic");
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "m_OrthographicSize");
    d::MaterialReference material{&m_Material};
    transfer.Transfer(material, "m_Material");
    d::LayerBits layers{&m_IgnoreLayers};
    transfer.Transfer(layers, "m_IgnoreLayers");
}

void Projector::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Projector::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Projector::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Projector::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Projector::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Projector::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

Object* Projector::ResolveMaterial() const
{
    if (m_Material == 0)
        return nullptr;
    if (projector_detail::g_Hooks.resolveMaterial != nullptr)
        return projector_detail::g_Hooks.resolveMaterial(m_Material);
    Object* o = PPtrDereference(m_Material);
    return o != nullptr && o->IsDerivedFrom(&TypeStorage::Material) ? o : nullptr;
}

int32_t Projector::RenderQueueKeyFor(Object* material)
{
    if (material == nullptr)
        return 2501;
    const int32_t queue = projector_detail::g_Hooks.materialRenderQueue != nullptr
                              ? projector_detail::g_Hooks.materialRenderQueue(*material)
                              : 2000;
    return queue == 2000 ? 2501 : queue;
}

void Projector::AddToManager()
{
    if (CameraManager* manager = GetCameraManagerPtr())
    {
        manager->AddProjector(RenderQueueKeyFor(ResolveMaterial()), &m_ManagerRecord);
        m_InManager = true;
    }
}

void Projector::RemoveFromManager()
{
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->RemoveProjector(&m_ManagerRecord);
    m_InManager = false;
}

Matrix4x4f Projector::GetProjectionMatrix() const
{
    Matrix4x4f p;
    if (m_Orthographic)
    {
        const float s = m_OrthographicSize, a = m_AspectRatio;
        p.SetOrtho(-s * a, s * a, -s, s, m_NearClipPlane, m_FarClipPlane);
    }
    else
    {
        p.SetPerspective(m_FieldOfView, m_AspectRatio, m_NearClipPlane, m_FarClipPlane);
    }
    return p;
}

void Projector::CalculateRenderData(Object* material, ProjectorRenderData& out) const
{
    namespace d = projector_detail;
    Matrix4x4f w;
    w.SetIdentity();
    if (IsAttached())
        if (Transform* t = GetGameObject().QueryComponent<Transform>())
            w = t->GetRigidWorldToLocalMatrix();
    ComputeRenderMatrices(GetProjectionMatrix(), m_NearClipPlane, m_FarClipPlane, w, out);
    out.material = material != nullptr ? material->GetInstanceID() : 0;
    out.subShader = 0;
    out.passCount = material != nullptr ? (d::g_Hooks.materialPassCount != nullptr ? d::g_Hooks.materialPassCount(*material, 0) : 1) : 0;
}

void Projector::ComputeRenderMatrices(const Matrix4x4f& p, float nearPlane, float farPlane, const Matrix4x4f& w,
                                      ProjectorRenderData& out)
{
    namespace d = projector_detail;
    const Matrix4x4f f = d::Scale(1, 1, -1);
    out.projection = d::Mul(d::Translate(0.5f, 0.5f, 0), d::Mul(p, d::Mul(f, d::Mul(d::Scale(0.5f, 0.5f, 1), w))));
    // R: the identity with its first row (0, 0, 1, 0), so x carries the scaled depth.
    Matrix4x4f r;
    r.SetIdentity();
    r.Get(0, 0) = 0;
    r.Get(0, 2) = 1;
    const float invFar = 1.0f / farPlane;
    out.distance = d::Mul(r, d::Mul(d::Scale(invFar, invFar, invFar), w));
    const float invRange = 1.0f / (farPlane - nearPlane);
    const float n = nearPlane;
    out.clip = d::Mul(r, d::Mul(d::Scale(invRange, invRange, invRange), d::Mul(d::Translate(-n, -n, -n), w)));
    out.viewProjection = d::Mul(p, d::Mul(f, w));
}

int32_t Projector::PrepareRenderNode(int32_t renderQueue, uint32_t nextFree, RenderNodeQueue& queue,
                                     LinearPageAllocator& allocator)
{
    Object* material = ResolveMaterial();
    if (material == nullptr || nextFree >= queue.GetNodeCount())
        return 0;
    Camera* camera = GetCameraManagerPtr() != nullptr ? GetCameraManager().GetCurrentCamera() : nullptr;
    if (camera == nullptr || !IsAttached())
        return 0;
    const uint32_t layer = GetGameObject().GetLayer();
    if ((camera->GetCullingMask() & (1u << (layer & 31))) == 0 || camera->m_ReplacementShader != 0)
        return 0;

    ProjectorRenderData data;
    CalculateRenderData(material, data);
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(data.viewProjection, planes);

    const uint32_t candidates = std::min(queue.GetWrittenNodeCount(), nextFree);
    dynamic_array<int32_t> receivers(kMemTempAlloc);
    for (uint32_t i = 0; i < candidates; ++i)
    {
        const RenderNode& node = queue.GetNode(i);
        if ((m_IgnoreLayers & (1u << (node.layer & 31))) != 0)
            continue;
        if (IntersectAABBPlanes(node.worldAABB, planes))
            receivers.push_back(int32_t(i));
    }
    if (receivers.empty())
        return 0;

    const size_t listBytes = (receivers.size() * sizeof(int32_t) + 7) & ~size_t(7);
    uint8_t* block = static_cast<uint8_t*>(allocator.Allocate(listBytes + sizeof(ProjectorRenderData)));
    std::memcpy(block, receivers.data(), receivers.size() * sizeof(int32_t));
    const RendererMaterialHooks& materials = GetRendererMaterialHooks();
    int32_t customQueue = -1;
    data.sharedMaterial = materials.acquireSharedMaterialData != nullptr
                              ? materials.acquireSharedMaterialData(*material, customQueue)
                              : nullptr;
    data.receiverCount = int32_t(receivers.size());
    data.receivers = reinterpret_cast<const int32_t*>(block);
    data.renderQueue = renderQueue;
    data.queue = &queue;
    ProjectorRenderData* record = new (block + listBytes) ProjectorRenderData(data);

    RenderNode& node = queue.GetNode(nextFree);
    std::memset(static_cast<void*>(&node), 0, sizeof(RenderNode));
    node.worldMatrix.SetIdentity();
    node.prevWorldMatrix.SetIdentity();
    node.rendererData.lightmapIndex = kNoLightmapIndex;
    node.rendererData.dynamicLightmapIndex = kNoLightmapIndex;
    node.rendererData.sortingKey = uint32_t(renderQueue);
    node.layer = layer;
    node.customData = record;
    node.drawSingle = &Projector::RenderProjectorNode;
    node.drawSingleAlone = &Projector::RenderProjectorNode;
    node.cleanupCustomData = &Projector::CleanupProjectorNode;
    node.rendererInstanceID = GetInstanceID();
    return 1;
}

void Projector::CleanupProjectorNode(RenderNode& node)
{
    ProjectorRenderData* data = static_cast<ProjectorRenderData*>(node.customData);
    if (data == nullptr)
        return;
    const RendererMaterialHooks& materials = GetRendererMaterialHooks();
    if (data->sharedMaterial != nullptr && materials.releaseSharedMaterialData != nullptr)
        materials.releaseSharedMaterialData(data->sharedMaterial);
    data->sharedMaterial = nullptr;
    node.customData = nullptr;
}

void Projector::RenderProjectorNode(const RenderNode& node, void* context)
{
    namespace d = projector_detail;
    const ProjectorRenderData* data = static_cast<const ProjectorRenderData*>(node.customData);
    // The render loop hands a draw context record or its device; without one the engine's device.
    RenderNodeDrawContext fallback;
    GfxDevice* device = ResolveRenderNodeDrawContext(context, fallback).device;
    if (data == nullptr || device == nullptr)
        return;
    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    const Matrix4x4f* matrices[3] = {&data->projection, &data->distance, &data->clip};
    for (int32_t r = 0; r < data->receiverCount; ++r)
    {
        const int32_t index = data->receivers[r];
        if (index < 0 || uint32_t(index) >= data->queue->GetNodeCount())
            continue;
        const RenderNode& receiver = data->queue->GetNode(uint32_t(index));
        GfxDeviceState& state = device->GetStateForWrite();
        for (int j = 0; j < 3; ++j)
            MultiplyMatrices4x4(*matrices[j], receiver.worldMatrix, state.builtinMatrices[d::kBuiltinProjectorMatrix + j]);
        state.builtinParamsDirty = true;
        device->SetWorldMatrixAndType(receiver.worldMatrix, int(receiver.transformType));
        const int32_t subMeshes = d::g_Hooks.subMeshCount != nullptr ? d::g_Hooks.subMeshCount(receiver) : 0;
        for (int32_t pass = 0; pass < data->passCount; ++pass)
        {
            if (d::g_Hooks.applyPass == nullptr ||
                !d::g_Hooks.applyPass(data->material, data->sharedMaterial, data->subShader, pass))
                continue;
            for (int32_t slot = 0; slot < receiver.materialCount; ++slot)
            {
                if (d::g_Hooks.materialIgnoresProjectors != nullptr && receiver.materials != nullptr &&
                    d::g_Hooks.materialIgnoresProjectors(receiver.materials[slot].sharedMaterialData))
                    continue;
                const int32_t subMesh = (subMeshes == 0 ? slot : std::min(slot, subMeshes - 1)) +
                                        receiver.rendererData.staticBatchFirstSubMesh;
                if (d::g_Hooks.drawReceiver != nullptr)
                    d::g_Hooks.drawReceiver(receiver, subMesh);
            }
        }
    }
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

namespace projector_detail
{
int32_t MaterialRenderQueue(Object& material)
{
    return static_cast<Material&>(material).GetActualRenderQueue();
}
int32_t MaterialPassCount(Object& material, int32_t)
{
    return static_cast<Material&>(material).GetPassCount();
}
bool ApplyMaterialPass(int32_t materialID, SharedMaterialData*, int32_t subShader, int32_t pass)
{
    Object* object = PPtrDereference(materialID);
    GlobalShaderState* state = GlobalShaderState::Get();
    if (object == nullptr || !object->IsDerivedFrom(&TypeStorage::Material) || state == nullptr)
        return false;
    return static_cast<Material*>(object)->SetPass(pass, *state, subShader) >= 0;
}
bool MaterialIgnoresProjectors(const SharedMaterialData* material)
{
    const ShaderKit::RuntimeShader* runtime =
        material != nullptr && material->shader != nullptr ? material->shader->GetRuntimeShader() : nullptr;
    return runtime != nullptr && runtime->m_IgnoreProjector;
}
} // namespace projector_detail

void InstallProjectorMaterialHooks()
{
    namespace d = projector_detail;
    ProjectorHooks& h = d::g_Hooks;
    if (h.materialRenderQueue == nullptr)
        h.materialRenderQueue = &d::MaterialRenderQueue;
    if (h.materialPassCount == nullptr)
        h.materialPassCount = &d::MaterialPassCount;
    if (h.applyPass == nullptr)
        h.applyPass = &d::ApplyMaterialPass;
    if (h.materialIgnoresProjectors == nullptr)
        h.materialIgnoresProjectors = &d::MaterialIgnoresProjectors;
}

void RegisterProjectorClass()
{
    ClassImplementation implementation;
    implementation.factory = projector_detail::ProduceProjector;
    implementation.size = int32_t(sizeof(Projector));
    implementation.initializeClass = &Projector::InitializeClass;
    SetClassImplementation(TypeStorage::Projector, implementation);
    RenderNodeProjectorHooks& hooks = GetRenderNodeProjectorHooks();
    hooks.projectorCount = &projector_detail::ProjectorCount;
    hooks.addProjectorNodes = &projector_detail::AddProjectorNodes;
}
