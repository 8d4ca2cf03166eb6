#pragma once
// Program stages of a pass and their keyword variants: the best variant for a keyword set
// (scored, cached per set), GPU programs created on first use, unsupported variants excluded
// across the stages of a pass, and the error shader's programs when nothing workable is left.
#include <cstdint>
#include <set>
#include <atomic>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/ReadWriteSpinLock.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"

class GpuProgram;
class GpuProgramParameters;
class Shader;
namespace ShaderKit
{
class RuntimeShader;
}

// A constant buffer of a variant as the shader build registered it: its name id, its size
// rounded up to 16, its bind index (-1: none) and usage code (ShaderKit::ConstantBufferUsage).
struct ShaderConstantBufferInfo
{
    int32_t nameId;
    int32_t size;
    int32_t bindIndex;
    int32_t usage;
};

// One variant of a program stage.
class ShaderSubProgram
{
public:
    ShaderSubProgram();
    ~ShaderSubProgram();
    ShaderSubProgram(const ShaderSubProgram&) = delete;
    ShaderSubProgram& operator=(const ShaderSubProgram&) = delete;

    // Creates the GPU program once; a racing caller's program is destroyed.
    void CreateGpuProgram();
    GpuProgram* GetGpuProgram() const { return m_GpuProgram.load(std::memory_order_acquire); }
    bool IsGpuProgramSupported() const;

    // A GLSL text carries every stage and the device links the vertex slot's program alone, so
    // a vertex variant drawn with a fragment variant of another text needs a program of its
    // own: this variant's stages with `fragment`'s fragment stage, made once per fragment text
    // and kept with this variant. Null when the two texts agree on the fragment stage, when
    // either is not GLSL, or when the linked program cannot be made (this variant draws then).
    ShaderSubProgram* LinkedWithFragment(const ShaderSubProgram& fragment);

    GpuProgramParameters* m_Parameters;
    int32_t m_VertexChannelMask;
    std::atomic<GpuProgram*> m_GpuProgram;
    int32_t m_ChannelBindings[8];
    ShaderKeywordSet m_KeywordSet;
    int32_t m_GpuProgramType;
    // The program text and the shader's name for creation. Kept for the variant's life: a racing
    // creator may still be reading them when the first one stores its program.
    core::string m_Source;
    core::string m_ShaderName;
    dynamic_array<int32_t>* m_TargetList; // the pass's used property ids (sorted, unique)
    dynamic_array<ShaderConstantBufferInfo> m_ConstantBufferInfo;
    // Sampler slots: the sampler in the high half, the bind point in the low half.
    dynamic_array<uint64_t> m_SamplerSlots;

private:
    struct LinkedPrograms;
    LinkedPrograms* m_Linked;
    ReadWriteSpinLock m_LinkedLock;
};

namespace ShaderKit
{
class Program
{
public:
    Program(MemLabelId label, int reserve, int stage);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // Takes the variant over (appended, or destroyed with its set excluded when unsupported).
    void AddSubProgram(ShaderSubProgram* variant);
    int FindBestVariant(const ShaderKeywordSet& requested) const;
    ShaderSubProgram* FindSubProgram(const ShaderKeywordSet& requested, ShaderKeywordSet* matched, int& status);
    bool EnsureSupported(ShaderSubProgram* variant, const ShaderKeywordSet& requested, ShaderKeywordSet* matched,
                         int& status);
    void AddExcluded(const ShaderKeywordSet& set);
    void CopyExcludedTo(dynamic_array<ShaderKeywordSet>& target) const;
    bool IsExcluded(const ShaderKeywordSet& set) const;
    // Resets the cache and deletes every variant whose set was excluded; false when no
    // variant is left.
    bool RemoveExcluded(const dynamic_array<ShaderKeywordSet>& excluded);

    int GetVariantCount() const { return int(m_SubPrograms.size()); }
    ShaderSubProgram* GetVariant(int index) const { return m_SubPrograms[index]; }
    bool HasSubPrograms() const { return m_HasSubPrograms && !m_SubPrograms.empty(); }
    bool HasShadowVariants() const { return m_HasShadowVariants; }
    int GetCacheEntryCount() const { return m_CacheCount; }
    int GetCacheBucketCount() const { return int(m_Cache.size()); }

    struct CacheBucket
    {
        ShaderKeywordSet key;
        uint32_t hash;
        ShaderSubProgram* value;
    };

    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount;
    dynamic_array<ShaderSubProgram*> m_SubPrograms;
    dynamic_array<ShaderKeywordSet> m_KeywordSets;
    dynamic_array<CacheBucket> m_Cache;
    int32_t m_CacheCount;
    mutable ReadWriteSpinLock m_CacheLock; // find and insert may run on several render jobs
    bool m_HasSubPrograms;
    dynamic_array<ShaderKeywordSet> m_ExcludedSets;
    mutable ReadWriteSpinLock m_ExcludedLock;
    int32_t m_FixedFunctionProgramID;
    int32_t m_Stage;
    bool m_HasShadowVariants;

private:
    bool CacheFind(const ShaderKeywordSet& key, uint32_t hash, ShaderSubProgram*& value) const;
    void CacheInsert(const ShaderKeywordSet& key, uint32_t hash, ShaderSubProgram* value);
    void ResetCache();
};

// The keyword-set hash of the variant cache.
uint32_t HashKeywordSet(const ShaderKeywordSet& set);
// Matching score of a variant's set against the requested one.
int ScoreVariant(const ShaderKeywordSet& variant, const ShaderKeywordSet& requested);
} // namespace ShaderKit

// The built-in error shader's run-time form (null: none) and the deferred repair of a shader
// (kind 0 recheck: remove its unsupported subshaders; 1 replace: by the error shader). Filled
// by the shader object's creation; null hooks take the "none" path.
enum ShaderRepairKind : int32_t
{
    kShaderRepairRecheck = 0,
    kShaderRepairReplace = 1,
};
struct ShaderRuntimeServices
{
    ShaderKit::RuntimeShader* (*getErrorShader)() = nullptr;
    void (*queueRepair)(Shader* owner, int32_t kind) = nullptr;
};
void SetShaderRuntimeServices(const ShaderRuntimeServices& services);
const ShaderRuntimeServices& GetShaderRuntimeServices();

// Error records collected while variants are built, ordered and without duplicates.
struct ShaderErrorRecord
{
    core::string message;
    core::string file;
    core::string extra;
    int32_t line;
    int32_t value;
    bool flag;
    bool secondFlag;
    bool operator<(const ShaderErrorRecord& other) const;
};
class ShaderErrors
{
public:
    void AddError(const char* message, int32_t value, bool flag);
    const std::set<ShaderErrorRecord>& GetErrors() const { return m_Errors; }

private:
    std::set<ShaderErrorRecord> m_Errors;
};
