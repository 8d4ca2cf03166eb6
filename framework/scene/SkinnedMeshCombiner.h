#pragma once
// SkinnedMeshCombiner assembles a character from separately authored skinned parts: Rebind
// re-targets each part's bones onto one skeleton by bone name; Combine merges the parts into one
// skinned mesh with one material whose main texture is an atlas of the parts' textures.
// TextureAtlasCache packs textures and keeps each atlas weakly for reuse by the same set of
// texture names (sorted ordinally, so part order does not matter). Main thread only.
//
// Each part's texture coordinates are moved into the rectangle of its own texture (looked up by
// the texture's name, whatever the order of the packing call); a part without a texture keeps
// its coordinates. A part whose anchor is not in the skeleton is left out entirely (no vertices,
// weights or texture) and its object is kept.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>
#include "engine/scripting/api/Rect.h"
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class WeakReference;
} // namespace managed
namespace QuarnEngine
{
class Object;
class SkinnedMeshRenderer;
class Texture2D;
class Transform;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
class LogChannel;

struct SkinnedPart
{
    managed::Ref<QuarnEngine::SkinnedMeshRenderer> renderer;
    // The bones as the part was authored (never changed, so Rebind can be repeated).
    std::vector<managed::Ref<QuarnEngine::Transform>> bones;
    managed::Ref<QuarnEngine::Transform> anchor;
};

class SkinnedMeshCombiner
{
public:
    static const char* const kLogName;
    static const char* const kMeshName;
    static constexpr int32_t kHideFlags = 52;

    void AddPart(QuarnEngine::SkinnedMeshRenderer* renderer, const std::vector<managed::Ref<QuarnEngine::Transform>>& bones,
                 QuarnEngine::Transform* anchor);
    // With the renderer's current bones.
    void AddPart(QuarnEngine::SkinnedMeshRenderer* renderer, QuarnEngine::Transform* anchor);
    // The skeleton under root by name (depth-first, parent first; a later name replaces an
    // earlier one), then every part's bones by their stored names (an unknown one: a warning,
    // an empty slot); root becomes each part's root bone.
    void Rebind(QuarnEngine::Transform* root);
    // After a Rebind (before one: an error, nothing done). With a target, a skinned mesh
    // renderer with the combined mesh is added to it; the parts' objects are destroyed in any case.
    void Combine(QuarnEngine::Object* target);

    const std::vector<SkinnedPart>& Parts() const { return parts; }
    // The skeleton in the map's order (first insertion of each name).
    std::vector<managed::Ref<QuarnEngine::Transform>> Skeleton() const;
    static LogChannel* Log();

private:
    std::vector<SkinnedPart> parts;
    bool mapped = false;
    std::vector<std::pair<std::u16string, managed::Ref<QuarnEngine::Transform>>> bonesByName;
    std::unordered_map<std::u16string, size_t> boneIndex;
    static inline managed::Ref<managed::Array> weightScratch;
};

class TextureAtlasCache
{
public:
    static const char* const kAtlasName;
    static constexpr int32_t kMaxAtlasSize = 4096;
    static constexpr int32_t kHideFlags = 52;

    static TextureAtlasCache* Instance();
    // The atlas of the textures (a cached one while it lives) and, for each texture in the call's
    // order, the rectangle of its name. No texture: false, nothing made.
    bool Pack(const std::vector<QuarnEngine::Texture2D*>& textures, managed::Ref<QuarnEngine::Texture2D>& atlas,
              std::vector<QuarnEngine::Rect>& rects);
    size_t EntryCount() const { return atlases.size(); }

private:
    struct AtlasEntry
    {
        managed::Ref<managed::WeakReference> atlas;
        // One per key name, in the key's order.
        std::vector<QuarnEngine::Rect> rects;
    };
    std::map<std::vector<std::u16string>, AtlasEntry> atlases;
    std::vector<std::u16string> names;
};
} // namespace VelmoraRuntime
