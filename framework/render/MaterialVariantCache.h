#pragma once
// MaterialVariantCache: the shared variants of materials for a render queue and a keyword set.
// Every asker of the same (material, queue, keywords) while the variant lives gets one material
// object; the cache holds variants only weakly, so a variant nothing else holds is made anew at
// the next request. Main thread only.
#include <cstdint>
#include <unordered_map>
#include "framework/render/KeywordSet.h"
#include "platform/managed/Object.h"

namespace managed
{
class WeakReference;
}
namespace QuarnEngine
{
class Material;
}

namespace VelmoraRuntime
{
struct MaterialVariantKey
{
    int32_t MaterialId = 0;
    int32_t RenderQueue = -1;
    KeywordSet Keywords;

    bool operator==(const MaterialVariantKey& o) const
    {
        return MaterialId == o.MaterialId && RenderQueue == o.RenderQueue && Keywords == o.Keywords;
    }
    // ((id * 397) ^ queue) * 397 ^ keyword bits, wrapping.
    int32_t GetHashCode() const
    {
        return int32_t((((uint32_t(MaterialId) * 397u) ^ uint32_t(RenderQueue)) * 397u) ^ Keywords.Bits);
    }
};

class MaterialVariantCache
{
public:
    // The shared cache (made on first use).
    static MaterialVariantCache& Instance();

    // The live variant of the key, else a new one stored weakly. A null material raises
    // System.NullReferenceException.
    managed::Ref<QuarnEngine::Material> GetMaterial(QuarnEngine::Material* material, int32_t renderQueue,
                                                    KeywordSet keywords);
    // A copy of the material, hide flags 52, the queue when it is not -1, and the keywords of the
    // set bits enabled in ascending order; not cached.
    static managed::Ref<QuarnEngine::Material> CreateMaterial(QuarnEngine::Material* material, int32_t renderQueue,
                                                              KeywordSet keywords);

    // Entries, dead ones included (tests).
    size_t EntryCount() const { return m_Entries.size(); }

private:
    struct KeyHash
    {
        size_t operator()(const MaterialVariantKey& k) const { return size_t(uint32_t(k.GetHashCode())); }
    };
    std::unordered_map<MaterialVariantKey, managed::Ref<managed::WeakReference>, KeyHash> m_Entries;
};
} // namespace VelmoraRuntime
