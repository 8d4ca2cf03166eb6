#include "framework/scene/SkinnedMeshCombiner.h"

#include <algorithm>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/ContactFilter2D.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Vector2.h"
#include "framework/logging/LogChannel.h"
#include "framework/pools/Singleton.h"
#include "framework/scene/SceneCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "platform/managed/WeakReference.h"

namespace VelmoraRuntime
{
namespace
{
typedef managed::Object CombineObj;
using QuarnEngine::Matrix4x4;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

std::u16string CombineName(managed::Object* o)
{
    static managed::InternalCall<managed::String* (*)(CombineObj*)> call("QuarnEngine.Object::get_name");
    if (o == nullptr)
        return std::u16string();
    managed::String* s = call(o);
    return s != nullptr ? std::u16string(s->GetChars(), size_t(s->GetLength())) : std::u16string();
}
std::string CombineUtf8(const std::u16string& s)
{
    managed::Ref<managed::String> text = managed::String::NewUTF16(s.data(), int32_t(s.size()));
    return managed::Utf8Of(managed::ViewOf(text.Get()));
}
std::vector<managed::Ref<QuarnEngine::Transform>> CombineBones(managed::Object* renderer)
{
    static managed::InternalCall<managed::Array* (*)(CombineObj*)> call("QuarnEngine.SkinnedMeshRenderer::get_bones");
    managed::Ref<managed::Array> bones(call(renderer));
    std::vector<managed::Ref<QuarnEngine::Transform>> out;
    for (uint64_t i = 0; bones && i < bones->GetLength(); ++i)
        out.push_back(managed::Ref<QuarnEngine::Transform>(static_cast<QuarnEngine::Transform*>(bones->GetRef(int64_t(i)))));
    return out;
}
managed::Ref<managed::Array> CombineTransformArray(const std::vector<managed::Ref<QuarnEngine::Transform>>& list)
{
    managed::Ref<managed::Array> a = managed::Array::New(QuarnEngine::Transform::StaticClass(), list.size());
    for (size_t i = 0; i < list.size(); ++i)
        a->SetRef(int64_t(i), list[i].Get());
    return a;
}
void CombineSetBones(managed::Object* renderer, managed::Array* bones)
{
    static managed::InternalCall<void (*)(CombineObj*, managed::Array*)> call("QuarnEngine.SkinnedMeshRenderer::set_bones");
    call(renderer, bones);
}
managed::Ref<managed::Object> CombineSharedMesh(managed::Object* renderer)
{
    static managed::InternalCall<CombineObj* (*)(CombineObj*)> call("QuarnEngine.SkinnedMeshRenderer::get_sharedMesh");
    return managed::Ref<managed::Object>(call(renderer));
}
// Each call made once, so its name is resolved on first use only (the matrix is read per part).
Matrix4x4 CombineLocalToWorld(managed::Object* t)
{
    static managed::InternalCall<void (*)(CombineObj*, Matrix4x4*)> call("QuarnEngine.Transform::INTERNAL_get_localToWorldMatrix");
    Matrix4x4 m;
    call(t, &m);
    return m;
}
int32_t CombineTextureFormat(managed::Object* texture)
{
    static managed::InternalCall<int32_t (*)(CombineObj*)> call("QuarnEngine.Texture2D::get_format");
    return call(texture);
}
int32_t CombineTextureMipmapCount(managed::Object* texture)
{
    static managed::InternalCall<int32_t (*)(CombineObj*)> call("QuarnEngine.Texture2D::get_mipmapCount");
    return call(texture);
}
bool CombineIsTexture2D(managed::Object* o)
{
    managed::Class* k = o != nullptr ? o->GetClass() : nullptr;
    managed::Class* t2d = QuarnEngine::Texture2D::StaticClass();
    return k != nullptr && t2d != nullptr && (k == t2d || k->IsSubclassOf(t2d, false));
}
} // namespace

const char* const SkinnedMeshCombiner::kLogName = "SkinnedMeshCombiner";
const char* const SkinnedMeshCombiner::kMeshName = "Combined Skinned Mesh";
const char* const TextureAtlasCache::kAtlasName = "Texture Atlas";

LogChannel* SkinnedMeshCombiner::Log()
{
    static managed::Ref<LogChannel> channel = LogChannel::Get(kLogName);
    return channel.Get();
}

void SkinnedMeshCombiner::AddPart(QuarnEngine::SkinnedMeshRenderer* renderer,
                                  const std::vector<managed::Ref<QuarnEngine::Transform>>& bones,
                                  QuarnEngine::Transform* anchor)
{
    parts.push_back(SkinnedPart{managed::Ref<QuarnEngine::SkinnedMeshRenderer>(renderer), bones,
                                managed::Ref<QuarnEngine::Transform>(anchor)});
}

void SkinnedMeshCombiner::AddPart(QuarnEngine::SkinnedMeshRenderer* renderer, QuarnEngine::Transform* anchor)
{
    if (renderer == nullptr)
        managed::ThrowNullReference();
    AddPart(renderer, CombineBones(renderer), anchor);
}

std::vector<managed::Ref<QuarnEngine::Transform>> SkinnedMeshCombiner::Skeleton() const
{
    std::vector<managed::Ref<QuarnEngine::Transform>> out;
    for (const auto& e : bonesByName)
        out.push_back(e.second);
    return out;
}

void SkinnedMeshCombiner::Rebind(QuarnEngine::Transform* root)
{
    if (root == nullptr)
        managed::ThrowNullReference();
    bonesByName.clear();
    boneIndex.clear();
    mapped = true;
    // Depth-first, parent before children.
    std::vector<managed::Ref<QuarnEngine::Transform>> stack{managed::Ref<QuarnEngine::Transform>(root)};
    while (!stack.empty())
    {
        managed::Ref<QuarnEngine::Transform> t = stack.back();
        stack.pop_back();
        const std::u16string name = CombineName(t.Get());
        auto it = boneIndex.find(name);
        if (it != boneIndex.end())
            bonesByName[it->second].second = t;
        else
        {
            boneIndex.emplace(name, bonesByName.size());
            bonesByName.emplace_back(name, t);
        }
        for (int32_t i = SceneCalls::ChildCount(t.Get()) - 1; i >= 0; --i)
            stack.push_back(SceneCalls::Child(t.Get(), i));
    }
    managed::Ref<managed::Array> rootBones;
    for (SkinnedPart& part : parts)
    {
        std::vector<managed::Ref<QuarnEngine::Transform>> bound(part.bones.size());
        for (size_t i = 0; i < part.bones.size(); ++i)
        {
            const std::u16string name = CombineName(part.bones[i].Get());
            auto it = boneIndex.find(name);
            if (it != boneIndex.end())
                bound[i] = bonesByName[it->second].second;
            else
                Log()->LogText(LogLevel::Warning, "Bone not found in the skeleton: " + CombineUtf8(name));
        }
        managed::Ref<managed::Array> array = CombineTransformArray(bound);
        CombineSetBones(part.renderer.Get(), array.Get());
        static managed::InternalCall<void (*)(CombineObj*, CombineObj*)> setRoot("QuarnEngine.SkinnedMeshRenderer::set_rootBone");
        setRoot(part.renderer.Get(), root);
    }
}

void SkinnedMeshCombiner::Combine(QuarnEngine::Object* target)
{
    if (!mapped)
    {
        Log()->LogText(LogLevel::Error, "Combine needs a Rebind first");
        return;
    }
    const std::vector<managed::Ref<QuarnEngine::Transform>> skeleton = Skeleton();
    std::unordered_map<const managed::Object*, int32_t> position;
    for (size_t i = 0; i < skeleton.size(); ++i)
        position.emplace(skeleton[i].Get(), int32_t(i));
    // The weights go straight into one array of the included parts' total size (counted first).
    uint64_t totalVertices = 0;
    for (SkinnedPart& part : parts)
    {
        if (!SceneCalls::IsAlive(part.renderer.Get()))
            continue;
        if (part.anchor && boneIndex.find(CombineName(part.anchor.Get())) == boneIndex.end())
            continue;
        managed::Ref<managed::Object> mesh = CombineSharedMesh(part.renderer.Get());
        if (mesh)
            totalVertices += uint64_t(SceneCalls::VertexCount(mesh.Get()));
    }
    // The mesh copies the weights it is given: the last combine's array is written again when
    // the size matches, rather than a fresh half megabyte per character.
    if (!weightScratch || weightScratch->GetLength() != totalVertices)
        weightScratch = managed::Array::New(managed::ClassOf<QuarnEngine::BoneWeight>(), totalVertices);
    managed::Ref<managed::Array> weightArray = weightScratch;
    uint64_t weightCount = 0;
    std::vector<QuarnEngine::Texture2D*> textures;       // textured parts only
    std::vector<int32_t> textureOfPart;                  // index into textures, -1 for none
    std::vector<managed::Ref<managed::Object>> keepTextures;
    std::vector<QuarnEngine::CombineInstance> instances;
    std::vector<managed::Ref<managed::Object>> keepMeshes;
    std::vector<managed::Ref<QuarnEngine::Object>> partObjects;
    std::vector<int32_t> vertexCounts;
    managed::Ref<managed::Object> firstMaterial;
    for (SkinnedPart& part : parts)
    {
        QuarnEngine::SkinnedMeshRenderer* s = part.renderer.Get();
        if (!SceneCalls::IsAlive(s))
            continue;
        Matrix4x4 matrix;
        if (part.anchor)
        {
            const std::u16string anchorName = CombineName(part.anchor.Get());
            auto it = boneIndex.find(anchorName);
            if (it == boneIndex.end())
            {
                // Left out whole (weights and vertex count included), so the merged channels stay aligned.
                Log()->LogText(LogLevel::Error, "Anchor not found in the skeleton: " + CombineUtf8(anchorName));
                continue;
            }
            const Vector3 p = bonesByName[it->second].second->get_position();
            matrix = Matrix4x4::TRS(p, SceneCalls::TransformOf(s)->get_rotation(), Vector3(1, 1, 1));
        }
        else
            matrix = CombineLocalToWorld(SceneCalls::TransformOf(s).Get());
        managed::Ref<managed::Object> mesh = CombineSharedMesh(s);
        if (!mesh)
            continue;
        const std::vector<managed::Ref<QuarnEngine::Transform>> current = CombineBones(s);
        static managed::InternalCall<managed::Array* (*)(CombineObj*)> getWeights("QuarnEngine.Mesh::get_boneWeights");
        managed::Ref<managed::Array> partWeights(getWeights(mesh.Get()));
        const int32_t vertexCount = SceneCalls::VertexCount(mesh.Get());
        // The part's bone slots to skeleton positions, looked up once per slot (an empty or
        // foreign slot maps to the first bone rather than to an index outside the skeleton).
        std::vector<int32_t> slotToBone(current.size(), 0);
        for (size_t i = 0; i < current.size(); ++i)
            if (current[i])
            {
                auto found = position.find(current[i].Get());
                slotToBone[i] = found != position.end() ? found->second : 0;
            }
        auto remap = [&](int32_t old) { return old >= 0 && size_t(old) < slotToBone.size() ? slotToBone[size_t(old)] : 0; };
        QuarnEngine::BoneWeight* out = weightArray->Data<QuarnEngine::BoneWeight>();
        for (uint64_t i = 0; partWeights && i < partWeights->GetLength() && weightCount < totalVertices; ++i)
        {
            QuarnEngine::BoneWeight w = partWeights->Data<QuarnEngine::BoneWeight>()[i];
            w.m_BoneIndex0 = remap(w.m_BoneIndex0);
            w.m_BoneIndex1 = remap(w.m_BoneIndex1);
            w.m_BoneIndex2 = remap(w.m_BoneIndex2);
            w.m_BoneIndex3 = remap(w.m_BoneIndex3);
            out[weightCount++] = w;
        }
        managed::Ref<managed::Object> material = SceneCalls::SharedMaterial(s);
        managed::Ref<managed::Object> texture = material ? SceneCalls::MainTexture(material.Get()) : managed::Ref<managed::Object>();
        if (texture && CombineIsTexture2D(texture.Get()))
        {
            if (!firstMaterial)
                firstMaterial = material;
            textureOfPart.push_back(int32_t(textures.size()));
            textures.push_back(static_cast<QuarnEngine::Texture2D*>(texture.Get()));
            keepTextures.push_back(texture);
        }
        else
            textureOfPart.push_back(-1);
        QuarnEngine::CombineInstance instance{};
        instance.set_mesh(static_cast<QuarnEngine::Mesh*>(mesh.Get()));
        instance.set_subMeshIndex(0);
        instance.m_Transform = matrix;
        instances.push_back(instance);
        keepMeshes.push_back(mesh);
        vertexCounts.push_back(vertexCount);
        partObjects.push_back(SceneCalls::GameObjectOf(s));
    }
    managed::Ref<managed::Array> bindposes = managed::Array::New(managed::ClassOf<Matrix4x4>(), skeleton.size());
    for (size_t i = 0; i < skeleton.size(); ++i)
        bindposes->Data<Matrix4x4>()[i] = skeleton[i]->get_worldToLocalMatrix();
    if (target == nullptr)
        return;

    managed::Ref<QuarnEngine::Object> added = SceneCalls::AddComponentTo(target, QuarnEngine::SkinnedMeshRenderer::StaticClass());
    if (!added)
        return;
    // The parts go only once the combined renderer exists: without a target or a renderer they
    // are kept as they were.
    for (const managed::Ref<QuarnEngine::Object>& part : partObjects)
        SceneCalls::Destroy(part.Get());
    managed::Ref<QuarnEngine::Mesh> combined = QuarnEngine::Mesh::Construct();
    SceneCalls::SetName(combined.Get(), kMeshName);
    managed::Ref<managed::Array> instanceArray =
        managed::Array::New(managed::ClassOf<QuarnEngine::CombineInstance>(), instances.size());
    std::copy(instances.begin(), instances.end(), instanceArray->Data<QuarnEngine::CombineInstance>());
    static managed::InternalCall<void (*)(CombineObj*, managed::Array*, bool, bool, bool)> combine("QuarnEngine.Mesh::CombineMeshes");
    combine(combined.Get(), instanceArray.Get(), true, true, false);
    SceneCalls::SetHideFlags(combined.Get(), kHideFlags);

    managed::Ref<QuarnEngine::Texture2D> atlas;
    std::vector<QuarnEngine::Rect> rects;
    const bool packed = !textures.empty() && TextureAtlasCache::Instance()->Pack(textures, atlas, rects);
    managed::Ref<managed::Array> uv = combined->get_uv();
    const int32_t total = SceneCalls::VertexCount(combined.Get());
    if (!uv || uv->GetLength() != uint64_t(total))
    {
        managed::Ref<managed::Array> filled = managed::Array::New(managed::ClassOf<Vector2>(), uint64_t(total > 0 ? total : 0));
        uv = filled;
    }
    Vector2* coords = uv->Data<Vector2>();
    size_t vertex = 0;
    for (size_t j = 0; j < vertexCounts.size(); ++j)
    {
        const int32_t t = textureOfPart[j];
        for (int32_t k = 0; k < vertexCounts[j] && vertex < uv->GetLength(); ++k, ++vertex)
            if (packed && t >= 0)
            {
                const QuarnEngine::Rect& r = rects[size_t(t)];
                coords[vertex] = Vector2(coords[vertex].x * r.m_Width + r.m_XMin, coords[vertex].y * r.m_Height + r.m_YMin);
            }
    }
    if (packed && firstMaterial)
    {
        managed::Ref<managed::Object> copy = SceneCalls::CopyMaterial(firstMaterial.Get());
        SceneCalls::SetMainTexture(copy.Get(), atlas.Get());
        SceneCalls::SetSharedMaterial(added.Get(), copy.Get());
    }
    combined->set_uv(uv.Get());
    managed::Ref<managed::Array> bones = CombineTransformArray(skeleton);
    CombineSetBones(added.Get(), bones.Get());
    // Parts without weights leave none: the mesh then gets none rather than a short array.
    if (weightCount != totalVertices)
        weightArray = managed::Array::New(managed::ClassOf<QuarnEngine::BoneWeight>(), 0);
    static managed::InternalCall<void (*)(CombineObj*, managed::Array*)> setWeights("QuarnEngine.Mesh::set_boneWeights");
    setWeights(combined.Get(), weightArray.Get());
    static managed::InternalCall<void (*)(CombineObj*, managed::Array*)> setPoses("QuarnEngine.Mesh::set_bindposes");
    setPoses(combined.Get(), bindposes.Get());
    // No bounds pass of its own: CombineMeshes computed them from these very positions and
    // nothing since has moved a vertex.
    // Given to the renderer once filled, so its mesh-change handling runs once.
    static managed::InternalCall<void (*)(CombineObj*, CombineObj*)> setShared("QuarnEngine.SkinnedMeshRenderer::set_sharedMesh");
    setShared(added.Get(), combined.Get());
}

TextureAtlasCache* TextureAtlasCache::Instance()
{
    return Singleton<TextureAtlasCache>::Instance();
}

bool TextureAtlasCache::Pack(const std::vector<QuarnEngine::Texture2D*>& textures, managed::Ref<QuarnEngine::Texture2D>& atlas,
                             std::vector<QuarnEngine::Rect>& rects)
{
    atlas = nullptr;
    rects.clear();
    // The first texture of each name, the names sorted by code unit (not by culture).
    std::map<std::u16string, QuarnEngine::Texture2D*> byName;
    std::vector<std::u16string> callNames;
    for (QuarnEngine::Texture2D* t : textures)
    {
        callNames.push_back(CombineName(t));
        if (t != nullptr)
            byName.emplace(callNames.back(), t);
    }
    if (byName.empty())
        return false;
    names.clear();
    for (const auto& e : byName)
        names.push_back(e.first);
    auto rectsInCallOrder = [&](const AtlasEntry& entry) {
        for (const std::u16string& n : callNames)
        {
            auto at = std::lower_bound(names.begin(), names.end(), n);
            rects.push_back(at != names.end() && *at == n ? entry.rects[size_t(at - names.begin())] : QuarnEngine::Rect(0, 0, 0, 0));
        }
    };
    auto it = atlases.find(names);
    if (it != atlases.end())
    {
        managed::Ref<managed::Object> alive = it->second.atlas->get_Target();
        if (alive && SceneCalls::IsAlive(alive.Get()))
        {
            atlas = managed::Ref<QuarnEngine::Texture2D>(static_cast<QuarnEngine::Texture2D*>(alive.Get()));
            rectsInCallOrder(it->second);
            names.clear();
            return true;
        }
        atlases.erase(it);
    }
    QuarnEngine::Texture2D* first = byName.begin()->second;
    const int32_t format = CombineTextureFormat(first);
    const bool mipmaps = CombineTextureMipmapCount(first) > 0;
    atlas = QuarnEngine::Texture2D::Construct(0, 0, format, mipmaps);
    SceneCalls::SetName(atlas.Get(), kAtlasName);
    SceneCalls::SetHideFlags(atlas.Get(), kHideFlags);
    managed::Ref<managed::Array> sources = managed::Array::New(QuarnEngine::Texture2D::StaticClass(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        sources->SetRef(int64_t(i), byName[names[i]]);
    static managed::InternalCall<managed::Array* (*)(CombineObj*, managed::Array*, int32_t, int32_t, bool)> pack(
        "QuarnEngine.Texture2D::PackTextures");
    managed::Ref<managed::Array> packed(pack(atlas.Get(), sources.Get(), 0, kMaxAtlasSize, true));
    AtlasEntry entry;
    entry.atlas = managed::New<managed::WeakReference>(atlas.Get());
    for (size_t i = 0; i < names.size(); ++i)
        entry.rects.push_back(packed && i < packed->GetLength() ? packed->Data<QuarnEngine::Rect>()[i] : QuarnEngine::Rect(0, 0, 0, 0));
    rectsInCallOrder(entry);
    atlases.emplace(names, std::move(entry));
    names.clear();
    return true;
}
} // namespace VelmoraRuntime
