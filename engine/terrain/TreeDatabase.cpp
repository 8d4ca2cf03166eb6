#include "engine/terrain/TreeDatabase.h"
#include <algorithm>
#include <cmath>
#include <map>
#include "engine/core/log/Log.h"
#include "engine/core/log/RepeatCounter.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/terrain/TerrainData.h"

namespace treedatabase_detail
{
// Hidden and not saved: the copies belong to the prototype alone.
const uint32_t kPrototypeMaterialHideFlags = 61;

// While the stored prototypes are prepared, each kind of warning (its format) goes through a
// repeat counter: the list chooses how many prototypes are broken, not how many lines are logged.
struct TreeWarningRepeat
{
    core::LogRepeatCounter counter;
    int32_t instance = 0;
    core::string lastName; // the total names the last prefab
};
struct TreeWarningCounts
{
    std::map<const char*, TreeWarningRepeat> byFormat;
};
thread_local TreeWarningCounts* tPreparing = nullptr;

void WarnAboutTree(const char* format, GameObject& prefab)
{
    if (tPreparing != nullptr)
    {
        TreeWarningRepeat& repeat = tPreparing->byFormat[format];
        repeat.instance = prefab.GetInstanceID();
        repeat.lastName = prefab.GetName();
        if (!repeat.counter.Next())
            return;
        if (repeat.counter.count > 1)
        {
            const core::string line =
                Format(format, prefab.GetName()) + Format(", %u times so far", unsigned(repeat.counter.count));
            WriteLogEntry(line.c_str(), 0, "", 0, kLogModeWarning, prefab.GetInstanceID());
            return;
        }
    }
    WriteLogEntryFormat(0, "", 0, kLogModeWarning, prefab.GetInstanceID(), format, prefab.GetName());
}

// Writes the totals the counters did not write last.
void WriteTreeWarningTotals(const TreeWarningCounts& counts)
{
    for (const auto& entry : counts.byFormat)
        if (entry.second.counter.TotalUnwritten())
        {
            const core::string line = Format(entry.first, entry.second.lastName.c_str()) +
                                      Format(" (%u tree prototypes in all)", unsigned(entry.second.counter.count));
            WriteLogEntry(line.c_str(), 0, "", 0, kLogModeWarning, entry.second.instance);
        }
}

int32_t PropertyID(const char* name)
{
    int32_t id = -1;
    FastPropertyName::Init(id, name);
    return id;
}

// A tree instance's scale within 0..kMaximumTreeScale; not a number reads as 0 (no tree).
float SaneTreeScale(float scale)
{
    if (!(scale == scale))
        return 0.0f;
    return std::clamp(scale, 0.0f, TreeDatabase::kMaximumTreeScale);
}

void DestroyMaterial(Material*& material)
{
    if (material != nullptr)
        DeleteObject(material);
    material = nullptr;
}
} // namespace treedatabase_detail

TreeDatabase::Prototype::Prototype() : bounds(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)) {}

bool TreeDatabase::Prototype::CheckMaterials(const Quarn::Renderer& renderer, GameObject& prefab)
{
    namespace d = treedatabase_detail;
    const dynamic_array<RendererMaterialReference>& list = renderer.GetMaterialArray();
    if (list.empty())
    {
        d::WarnAboutTree("The tree %s couldn't be instanced because it has no material.", prefab);
        return false;
    }
    for (const RendererMaterialReference& entry : list)
    {
        if (PPtr<Material>(entry.instanceID).Dereference() == nullptr)
        {
            d::WarnAboutTree("The tree %s couldn't be instanced because one of the materials is missing.", prefab);
            return false;
        }
    }
    return true;
}

void TreeDatabase::Prototype::Set(PPtr<GameObject> prefabReference, bool legacyTreeData, float treeBendFactor)
{
    namespace d = treedatabase_detail;
    kind = kNotUsable;
    prefab = prefabReference;
    GameObject* go = prefabReference.Dereference();
    if (go == nullptr)
        return;
    MeshFilter* filter = go->QueryComponent<MeshFilter>();
    Quarn::Renderer* renderer = go->QueryComponent<Quarn::Renderer>();
    LODGroup* group = go->QueryComponent<LODGroup>();

    if (group != nullptr)
    {
        BillboardRenderer* billboard = nullptr;
        const int lodCount = group->GetLODCount();
        for (int l = 0; l < lodCount; ++l)
        {
            for (const LODRenderer& entry : group->GetLOD(l).renderers)
            {
                if (MeshRenderer* meshRenderer = PPtr<MeshRenderer>(entry.renderer).Dereference())
                {
                    if (!CheckMaterials(*meshRenderer, *go))
                        return;
                }
                else if (BillboardRenderer* b = PPtr<BillboardRenderer>(entry.renderer).Dereference())
                {
                    billboard = b;
                    if (l != lodCount - 1)
                    {
                        d::WarnAboutTree(
                            "The tree %s couldn't be instanced because billboard can only appear as the last LOD.", *go);
                        return;
                    }
                }
                else
                {
                    d::WarnAboutTree("The tree %s couldn't be instanced because one of its LODs contains renderer of "
                                     "type other than MeshRenderer and BillboardRenderer.",
                                     *go);
                    return;
                }
            }
        }
        MinMaxAABB box;
        group->CalculateLocalBounds(box);
        const float inf = std::numeric_limits<float>::infinity();
        if ((box.min.x == inf && box.min.y == inf && box.min.z == inf) ||
            (box.max.x == -inf && box.max.y == -inf && box.max.z == -inf))
        {
            d::WarnAboutTree("The tree %s couldn't be instanced because bounds could not be determined.", *go);
            return;
        }
        bounds = AABB((box.min + box.max) * 0.5f, (box.max - box.min) * 0.5f);
        kind = kLODGroupTree;
        lodGroup = PPtr<LODGroup>(group);
        billboardRenderer = PPtr<BillboardRenderer>(billboard);
    }
    else
    {
        Mesh* sharedMesh = filter != nullptr ? PPtr<Mesh>(filter->GetSharedMesh()).Dereference() : nullptr;
        if (filter == nullptr || renderer == nullptr || sharedMesh == nullptr)
        {
            d::WarnAboutTree("The tree %s couldn't be instanced because the prefab contains no valid mesh renderer.",
                             *go);
            return;
        }
        if (!CheckMaterials(*renderer, *go))
            return;
        // The billboard's aspect is width over height: a mesh without height (or with bounds
        // that are not numbers) has none, and one such aspect would spoil the imposter layout
        // of every tree of the terrain.
        const AABB meshBounds = sharedMesh->GetLocalAABB();
        const bool finiteBounds = std::isfinite(meshBounds.center.x) && std::isfinite(meshBounds.center.y) &&
                                  std::isfinite(meshBounds.center.z) && std::isfinite(meshBounds.extent.x) &&
                                  std::isfinite(meshBounds.extent.y) && std::isfinite(meshBounds.extent.z);
        if (!finiteBounds || !(meshBounds.extent.y > 0.0f))
        {
            d::WarnAboutTree("The tree %s couldn't be instanced because its mesh has no height.", *go);
            return;
        }
        kind = kMeshTree;
        mesh = PPtr<Mesh>(sharedMesh);
        const int slots = renderer->GetMaterialCount();
        billboardShadedMaterials.resize_initialized(size_t(slots), nullptr, true);
        materials.resize_initialized(size_t(slots), nullptr, true);
        materialColors.resize_initialized(size_t(slots), ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
        inverseAlphaCutoff.resize_initialized(size_t(slots), 1.0f);
        for (int i = 0; i < slots; ++i)
        {
            // CheckMaterials saw every slot resolve.
            Material* material = PPtr<Material>(renderer->GetMaterial(i)).Dereference();
            if (material == nullptr || !SetMaterial(i, *material))
                d::WarnAboutTree("The tree %s must use the Nature/Soft Occlusion shader. Otherwise "
                                 "billboarding/lighting will not work correctly.",
                                 *go);
        }
        bounds = sharedMesh->GetLocalAABB();
        const Vector3f& c = bounds.center;
        const Vector3f& e = bounds.extent;
        treeVisibleHeight = c.y + e.y;
        treeHeight = 2.0f * e.y;
        treeWidth = 1.9f * std::max(std::max(std::fabs(c.x - e.x), std::fabs(c.x + e.x)),
                                    std::max(std::fabs(c.z - e.z), std::fabs(c.z + e.z)));
        treeAspectRatio = treeWidth / treeHeight;
        bendFactor = treeBendFactor;
    }

    Transform* transform = go->QueryTransform();
    scale = (legacyTreeData || transform == nullptr) ? Vector3f(1.0f, 1.0f, 1.0f) : transform->GetWorldScale();
    bounds.center = Vector3f(bounds.center.x * scale.x, bounds.center.y * scale.y, bounds.center.z * scale.z);
    bounds.extent = Vector3f(bounds.extent.x * scale.x, bounds.extent.y * scale.y, bounds.extent.z * scale.z);
}

bool TreeDatabase::Prototype::SetMaterial(int index, Material& material)
{
    namespace d = treedatabase_detail;
    if (index < 0 || size_t(index) >= materials.size())
        return true;
    const int32_t colorID = d::PropertyID("_Color");
    const int32_t cutoffID = d::PropertyID("_Cutoff");
    const Vector4f color = material.HasProperty(colorID) ? material.GetColor(colorID) : Vector4f(1.0f, 1.0f, 1.0f, 1.0f);
    materialColors[index] = ColorRGBAf(color.x, color.y, color.z, color.w);
    inverseAlphaCutoff[index] = material.HasProperty(cutoffID) ? 0.5f / material.GetFloat(cutoffID) : 1.0f;

    d::DestroyMaterial(materials[index]);
    materials[index] = Material::CreateMaterialCopy(material, d::kPrototypeMaterialHideFlags);
    d::DestroyMaterial(billboardShadedMaterials[index]);
    Material* billboardCopy = Material::CreateMaterialCopy(material, d::kPrototypeMaterialHideFlags);
    billboardShadedMaterials[index] = billboardCopy;
    if (billboardCopy == nullptr)
        return false;

    Shader* shader = billboardCopy->GetShader();
    Shader* billboardShader = shader != nullptr ? shader->FindDependency("BillboardShader") : nullptr;
    if (billboardShader == nullptr)
        return false;
    billboardCopy->SetShader(billboardShader);
    const ColorRGBAf& c = materialColors[index];
    billboardCopy->SetColor(colorID, Vector4f(c.r, c.g, c.b, c.a));
    billboardCopy->SetFloat(d::PropertyID("_HalfOverCutoff"), inverseAlphaCutoff[index]);
    Matrix4x4f identity;
    identity.SetIdentity();
    billboardCopy->SetMatrix(d::PropertyID("_TerrainEngineBendTree"), identity);
    return true;
}

void TreeDatabase::Prototype::ReleaseMaterials()
{
    for (Material*& material : billboardShadedMaterials)
        treedatabase_detail::DestroyMaterial(material);
    for (Material*& material : materials)
        treedatabase_detail::DestroyMaterial(material);
}

void TreeDatabase::Prototype::GetInstanceMatrix(const Prototype& prototype, Matrix4x4f& out,
                                                const Vector3f& worldPosition, const TreeInstance& instance)
{
    const Vector3f s(prototype.scale.x * instance.widthScale, prototype.scale.y * instance.heightScale,
                     prototype.scale.z * instance.widthScale);
    Quaternionf rotation = Quaternionf::identity();
    if (prototype.kind == kLODGroupTree)
        rotation = Quaternionf(0.0f, std::sin(instance.rotation * 0.5f), 0.0f, std::cos(instance.rotation * 0.5f));
    out.SetTRS(worldPosition, rotation, s);
}

void TreeDatabase::Prototype::GetUnrotatedInstanceMatrix(const Prototype& prototype, Matrix4x4f& out,
                                                         const Vector3f& worldPosition, const TreeInstance& instance)
{
    const Vector3f s(prototype.scale.x * instance.widthScale, prototype.scale.y * instance.heightScale,
                     prototype.scale.z * instance.widthScale);
    out.SetTRS(worldPosition, Quaternionf::identity(), s);
}

void TreeDatabase::RefreshPrototypes()
{
    for (Prototype& prototype : m_PreparedPrototypes)
        prototype.ReleaseMaterials();
    while (!m_PreparedPrototypes.empty())
        m_PreparedPrototypes.pop_back();
    m_PreparedPrototypes.resize(m_TreePrototypes.size());
    namespace d = treedatabase_detail;
    const int32_t owner = m_Owner != nullptr ? m_Owner->GetInstanceID() : 0;
    d::TreeWarningCounts counts;
    d::TreeWarningCounts* outer = d::tPreparing;
    d::tPreparing = &counts;
    core::LogRepeatCounter missing;
    const char* kMissing = "A tree couldn't be loaded because the prefab is missing.";
    for (size_t i = 0; i < m_TreePrototypes.size(); ++i)
    {
        const PPtr<GameObject> prefab(m_TreePrototypes[i].prefab);
        if (prefab.Dereference() != nullptr)
            m_PreparedPrototypes[i].Set(prefab, m_LegacyTreeData, m_TreePrototypes[i].bendFactor);
        else if (missing.Next())
        {
            if (missing.count == 1)
                WriteLogEntry(kMissing, 0, "", 0, kLogModeError, owner);
            else
            {
                const core::string line = Format("%s, %u times so far", kMissing, unsigned(missing.count));
                WriteLogEntry(line.c_str(), 0, "", 0, kLogModeError, owner);
            }
        }
    }
    d::tPreparing = outer;
    if (missing.TotalUnwritten())
    {
        const core::string line = Format("%s (%u tree prototypes in all)", kMissing, unsigned(missing.count));
        WriteLogEntry(line.c_str(), 0, "", 0, kLogModeError, owner);
    }
    d::WriteTreeWarningTotals(counts);
    if (m_Owner != nullptr)
        m_Owner->NotifyUsers(kTerrainChangedFlushEverythingImmediately);
}

void TreeDatabase::ReleasePrototypeMaterials()
{
    for (Prototype& prototype : m_PreparedPrototypes)
        prototype.ReleaseMaterials();
}

void TreeDatabase::ValidateTrees()
{
    const int32_t prototypes = static_cast<int32_t>(m_TreePrototypes.size());
    dynamic_array<int32_t> invalid(kMemTempAlloc);
    size_t kept = 0;
    for (size_t i = 0; i < m_TreeInstances.size(); ++i)
    {
        TreeInstance tree = m_TreeInstances[i];
        tree.position.x = std::clamp(tree.position.x, 0.0f, 1.0f);
        tree.position.y = std::clamp(tree.position.y, 0.0f, 1.0f);
        tree.position.z = std::clamp(tree.position.z, 0.0f, 1.0f);
        // A NaN survives clamp; it stands for no place on the terrain.
        if (!(tree.position.x == tree.position.x))
            tree.position.x = 0.0f;
        if (!(tree.position.y == tree.position.y))
            tree.position.y = 0.0f;
        if (!(tree.position.z == tree.position.z))
            tree.position.z = 0.0f;
        // Scales size the tree's colliders: one that is not a number, infinite or beyond any
        // real tree makes a shape the physics refuses, and with it every tree collider goes.
        tree.widthScale = treedatabase_detail::SaneTreeScale(tree.widthScale);
        tree.heightScale = treedatabase_detail::SaneTreeScale(tree.heightScale);
        if (tree.index < 0 || tree.index >= prototypes)
        {
            invalid.push_back(tree.index);
            continue;
        }
        m_TreeInstances[kept++] = tree;
    }
    m_TreeInstances.resize_uninitialized(kept);
    std::sort(invalid.begin(), invalid.end());
    const int32_t owner = m_Owner ? m_Owner->GetInstanceID() : 0;
    for (size_t i = 0; i < invalid.size(); ++i)
        if (i == 0 || invalid[i] != invalid[i - 1])
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, owner, "Tree removed: invalid prototype %d",
                                invalid[i]);
}
