#include "engine/terrain/Tree.h"
#include "engine/terrain/TerrainMaterialOps.h"

#include <cstring>
#include <type_traits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/TimeManager.h"
#include "engine/terrain/TerrainDataFormat.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/wind/SpeedTreeWindAsset.h"
#include "engine/terrain/wind/WindZone.h"

namespace tree_detail
{
inline constexpr char kWindAssetReference[] = "PPtr<SpeedTreeWindAsset>";

Object* ProduceTree(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Tree(label);
}

void OnWillRenderObjectMessage(void* receiver, int, MessageData&)
{
    static_cast<Tree*>(receiver)->OnWillRenderObject();
}
void OnBecameVisibleMessage(void* receiver, int, MessageData&)
{
    static_cast<Tree*>(receiver)->OnBecameVisible();
}

void InitializeTreeClass()
{
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(&TypeStorage::Tree, Messages::kOnWillRenderObject, &OnWillRenderObjectMessage,
                                    Messages::kOnWillRenderObject.parameterType);
    handler.RegisterMessageCallback(&TypeStorage::Tree, Messages::kOnBecameVisible, &OnBecameVisibleMessage,
                                    Messages::kOnBecameVisible.parameterType);
}

Tree* TreeOf(const Renderer& renderer)
{
    GameObject* go = renderer.GetGameObjectPtr();
    return go != nullptr ? go->QueryComponent<Tree>() : nullptr;
}

bool UsesAsset(const Renderer& renderer, int32_t assetID)
{
    const Tree* tree = TreeOf(renderer);
    return tree != nullptr && tree->GetWindAssetID() == assetID && tree->GetWindAsset() != nullptr;
}

// Every renderer of the group, level by level.
template <class F>
void ForEachGroupRenderer(const LODGroup& group, F&& f)
{
    for (int l = 0; l < group.GetLODCount(); ++l)
        for (const LODRenderer& entry : group.GetLOD(l).renderers)
        {
            Object* o = PPtrDereference(entry.renderer);
            if (o != nullptr && o->Is<Renderer>())
                f(*static_cast<Renderer*>(o));
        }
}

bool WindQualityOn(Renderer& renderer)
{
    float quality = 0.0f;
    return renderer.GetMaterialCount() != 0 && FindTreeWindQuality(renderer.GetMaterial(0), quality) && quality != 0.0f;
}
} // namespace tree_detail

bool FindTreeWindQuality(int32_t materialID, float& quality)
{
    Object* o = PPtrDereference(materialID);
    if (o == nullptr || !o->Is<Material>())
        return false;
    const float* saved =
        MaterialFloatLookup(static_cast<Material*>(o)->GetSavedProperties(), terrainids::kTreeWindQuality.index);
    if (saved == nullptr)
        return false;
    quality = *saved;
    return true;
}

bool TreeWindQualityOn(Quarn::Renderer& renderer)
{
    return tree_detail::WindQualityOn(renderer);
}

Tree::Tree(MemLabelId label) : Component(label), m_SpeedTreeWindAsset(0), m_LastWindTime(-1.0f), m_LocalWind(nullptr)
{
    std::memset(&m_WindPhase, 0, sizeof(m_WindPhase));
}

Tree::~Tree()
{
    if (m_LocalWind != nullptr)
        if (SpeedTreeWindManager* manager = GetSpeedTreeWindManager())
            manager->ReleaseLocalWind(m_LocalWind);
    m_LocalWind = nullptr;
}

void Tree::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = tree_detail::ProduceTree;
    implementation.size = int32_t(sizeof(Tree));
    implementation.initializeClass = &tree_detail::InitializeTreeClass;
    SetClassImplementation(TypeStorage::Tree, implementation);
}

const Type* Tree::GetTypeRecord() const
{
    return &TypeStorage::Tree;
}
const Type* Tree::GetTypeStatic()
{
    return &TypeStorage::Tree;
}

template <class TransferFunction>
void Tree::TransferFields(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    terrainfields::TransferReference<TransferFunction, tree_detail::kWindAssetReference>(transfer, m_SpeedTreeWindAsset,
                                                                                        "m_SpeedTreeWindAsset");
}

void Tree::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Tree::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Tree::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Tree::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Tree::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Tree::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

uint32_t Tree::GetSupportedMessages()
{
    const MessageIdentifier& message = Messages::kOnWillRenderObject;
    if ((message.options & MessageOptionTrackedInMask) == 0 || message.messageID < 0 || message.messageID >= 32)
        return 0;
    return 1u << message.messageID;
}

SpeedTreeWindAsset* Tree::GetWindAsset() const
{
    Object* o = PPtrDereference(m_SpeedTreeWindAsset);
    return o != nullptr && o->Is<SpeedTreeWindAsset>() ? static_cast<SpeedTreeWindAsset*>(o) : nullptr;
}

void Tree::OnBecameVisible()
{
    if (IsPlayMode())
        m_WindPhase.restart = 1;
}

void Tree::PrepareGameObjectDestroy()
{
    if (GameObject* go = GetGameObjectPtr())
        if (MeshRenderer* renderer = go->QueryComponent<MeshRenderer>())
        {
            renderer->ClearPropertyBlock();
            renderer->SetWindEnabled(false);
        }
    if (m_LocalWind != nullptr)
        if (SpeedTreeWindManager* manager = GetSpeedTreeWindManager())
            manager->ReleaseLocalWind(m_LocalWind);
    m_LocalWind = nullptr;
}

Tree* Tree::FindMasterTree(Renderer& renderer, int32_t assetID)
{
    LODGroup* group = static_cast<LODGroup*>(renderer.GetLODGroup());
    if (group == nullptr)
        return this;
    Tree* master = nullptr;
    tree_detail::ForEachGroupRenderer(*group, [&](Renderer& r) {
        if (master == nullptr && r.GetTypeRecord() == &TypeStorage::MeshRenderer && tree_detail::UsesAsset(r, assetID))
            master = tree_detail::TreeOf(r);
    });
    return master != nullptr ? master : this;
}

bool Tree::UpdateSpeedTreeWind(Renderer& renderer, SpeedTreeWindAsset& asset)
{
    if (!tree_detail::WindQualityOn(renderer))
    {
        m_LastWindTime = -1.0f;
        renderer.ClearPropertyBlock();
        return false;
    }
    Tree* master = FindMasterTree(renderer, m_SpeedTreeWindAsset);
    Renderer* masterRenderer = master->GetGameObject().QueryComponent<Renderer>();
    if (masterRenderer == nullptr)
        masterRenderer = &renderer;
    const bool isBillboard = renderer.GetTypeRecord() == &TypeStorage::BillboardRenderer;
    const float t = IsPlayMode() && GetTimeManagerPtr() != nullptr ? float(GetTimeManagerPtr()->GetCurTime()) : 0.0f;
    SpeedTreeWindManager* manager = GetSpeedTreeWindManager();
    if (t != master->m_LastWindTime && manager != nullptr)
    {
        MinMaxAABB box;
        if (LODGroup* group = static_cast<LODGroup*>(renderer.GetLODGroup()))
            tree_detail::ForEachGroupRenderer(*group, [&](Renderer& r) {
                if (tree_detail::UsesAsset(r, m_SpeedTreeWindAsset))
                    box.Encapsulate(MinMaxAABB(r.GetWorldAABB()));
            });
        const AABB bounds = box.IsValid() ? AABB(box.GetCenter(), box.GetExtent()) : renderer.GetWorldAABB();
        master->m_WindPhase.restart = m_WindPhase.restart;
        SpeedTreeWind* wind = manager->AdvanceTreeWind(master->m_WindPhase, master->m_LocalWind, bounds, &asset);
        const bool reduced = isBillboard && master == this;
        ShaderPropertySheet& sheet = masterRenderer->GetWritablePropertySheet();
        SetupSpeedTreeWindProperties(sheet, reduced);
        SetSpeedTreeWindProperties(sheet, reduced, wind, master->m_WindPhase);
        master->m_LastWindTime = t;
    }
    ShaderPropertySheet* shared = masterRenderer->GetCustomProperties();
    if (master != this && shared != nullptr)
    {
        if (renderer.Is<MeshRenderer>() && renderer.GetTypeRecord() == &TypeStorage::MeshRenderer)
            renderer.SharePropertySheet(shared);
        else if (isBillboard)
        {
            ShaderPropertySheet& own = renderer.GetWritablePropertySheet();
            CopyReducedSpeedTreeWindProperties(own, *shared);
            own.ComputeHash();
        }
    }
    if (isBillboard)
        static_cast<BillboardRenderer&>(renderer).SetWindValue(master->m_WindPhase.times[0]);
    if (shared == nullptr)
        return false;
    const int32_t first = shared->GetKindBegin(kShaderPropFloat);
    return first < shared->GetKindEnd(kShaderPropFloat) &&
           shared->GetFloatAsSet(first) == 1.0f;
}

void Tree::OnWillRenderObject()
{
    GameObject* go = GetGameObjectPtr();
    Renderer* renderer = go != nullptr ? go->QueryComponent<Renderer>() : nullptr;
    if (renderer == nullptr)
        return;
    bool windEnabled = false;
    if (SpeedTreeWindAsset* asset = GetWindAsset())
        windEnabled = UpdateSpeedTreeWind(*renderer, *asset);
    else
    {
        Vector4f force = ComputeWindZonesForce(GetWindZones(), renderer->GetWorldAABB());
        ShaderPropertySheet& sheet = renderer->GetWritablePropertySheet();
        sheet.Clear(true);
        if (force.x != 0.0f || force.y != 0.0f || force.z != 0.0f || force.w != 0.0f)
        {
            const Vector3f local = go->GetTransform().InverseTransformDirection(Vector3f(force.x, force.y, force.z));
            force = Vector4f(local.x, local.y, local.z, force.w);
        }
        sheet.SetVector(terrainids::kTreeWind.index, force);
        sheet.ComputeHash();
    }
    if (renderer->Is<MeshRenderer>())
        static_cast<MeshRenderer*>(renderer)->SetWindEnabled(windEnabled);
}
