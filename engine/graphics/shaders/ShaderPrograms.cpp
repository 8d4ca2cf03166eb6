#include "engine/graphics/shaders/ShaderPrograms.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/XXHash.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/shaders/PluginExtensions.h"
#include "engine/graphics/shaders/ShaderRuntime.h"

namespace
{
ShaderRuntimeServices gShaderRuntimeServicesTable;

const int kProgramCacheMinBuckets = 32;

// All bits set marks an empty bucket.
ShaderKeywordSet EmptyCacheKey()
{
    ShaderKeywordSet set;
    for (uint64_t& w : set.m_Bits)
        w = ~uint64_t(0);
    return set;
}
bool IsEmptyCacheKey(const ShaderKeywordSet& set)
{
    return (set.m_Bits[0] & set.m_Bits[1] & set.m_Bits[2] & set.m_Bits[3]) == ~uint64_t(0);
}

bool DeviceHasNoBackEnd()
{
    GfxDevice* device = GetRealGfxDevice();
    return device == nullptr || device->GetRenderer() == 4;
}

void InsertSortedUnique(dynamic_array<int32_t>& list, int32_t id)
{
    int32_t* at = std::lower_bound(list.begin(), list.end(), id);
    if (at != list.end() && *at == id)
        return;
    list.insert(at, &id, &id + 1);
}

void DestroyVariant(ShaderSubProgram* variant)
{
    if (GfxDevice* device = GetGfxDeviceForCallingThread())
        device->DestroySubProgram(variant);
    QUARN_DELETE(variant, kMemShader);
}
} // namespace

void SetShaderRuntimeServices(const ShaderRuntimeServices& services)
{
    gShaderRuntimeServicesTable = services;
}
const ShaderRuntimeServices& GetShaderRuntimeServices()
{
    return gShaderRuntimeServicesTable;
}

// --- ShaderSubProgram -------------------------------------------------------------------------

namespace shaderprograms_detail
{
const char* const kGlslStageNames[] = {"VERTEX", "FRAGMENT", "GEOMETRY", "DOMAIN", "HULL"};
const int kGlslStageNameCount = 5;
const int kGlslFragmentSection = 1;

// The stage sections of a combined GLSL text in the order the device cuts them, and the text
// left outside every section (which the device puts in front of each stage).
void CutGlslSections(const core::string& source, core::string sections[kGlslStageNameCount], core::string& common)
{
    common = source;
    for (int i = 0; i < kGlslStageNameCount; ++i)
    {
        core::string left;
        sections[i] = ExtractShaderSection(kGlslStageNames[i], common, &left);
        common = left;
    }
}

bool IsGlslProgramType(int32_t type)
{
    return type >= kGpuProgramGLSLFirst && type <= kGpuProgramGLSLLast;
}
} // namespace shaderprograms_detail

// Per fragment text: the program linked with it (null: the texts agree, or it failed).
struct ShaderSubProgram::LinkedPrograms
{
    struct Entry
    {
        core::string fragmentSource;
        ShaderSubProgram* linked;
    };
    std::vector<Entry> entries;
};

ShaderSubProgram::ShaderSubProgram()
    : m_Parameters(nullptr), m_VertexChannelMask(0), m_GpuProgram(nullptr), m_GpuProgramType(0),
      m_Source(kMemShader), m_ShaderName(kMemShader), m_TargetList(nullptr), m_ConstantBufferInfo(kMemShader),
      m_SamplerSlots(kMemShader), m_Linked(nullptr)
{
    for (int32_t& b : m_ChannelBindings)
        b = -1;
}

ShaderSubProgram* ShaderSubProgram::LinkedWithFragment(const ShaderSubProgram& fragment)
{
    namespace d = shaderprograms_detail;
    if (&fragment == this || !d::IsGlslProgramType(m_GpuProgramType) ||
        !d::IsGlslProgramType(fragment.m_GpuProgramType) || DeviceHasNoBackEnd() ||
        fragment.m_Source == m_Source)
        return nullptr;
    {
        ReadWriteSpinLock::AutoReadLock lock(m_LinkedLock);
        if (m_Linked != nullptr)
            for (const LinkedPrograms::Entry& e : m_Linked->entries)
                if (e.fragmentSource == fragment.m_Source)
                    return e.linked;
    }
    core::string vertexSections[d::kGlslStageNameCount], vertexCommon;
    core::string fragmentSections[d::kGlslStageNameCount], fragmentCommon;
    d::CutGlslSections(m_Source, vertexSections, vertexCommon);
    d::CutGlslSections(fragment.m_Source, fragmentSections, fragmentCommon);
    ShaderSubProgram* linked = nullptr;
    const bool sameFragment = vertexCommon + vertexSections[d::kGlslFragmentSection] ==
                              fragmentCommon + fragmentSections[d::kGlslFragmentSection];
    if (!sameFragment)
    {
        // One text of self-contained sections: each holds its own source's common text, so the
        // device's stage cutter gives back the two sources' own stages.
        core::string composed(kMemShader);
        for (int i = 0; i < d::kGlslStageNameCount; ++i)
        {
            const bool fromFragment = i == d::kGlslFragmentSection;
            const core::string& section = fromFragment ? fragmentSections[i] : vertexSections[i];
            if (i > d::kGlslFragmentSection && section.size() <= 2)
                continue;
            composed += "#ifdef ";
            composed += d::kGlslStageNames[i];
            composed += "\n";
            composed += fromFragment ? fragmentCommon : vertexCommon;
            composed += section;
            composed += "\n#endif\n";
        }
        linked = QUARN_NEW(ShaderSubProgram, kMemShader)();
        linked->m_GpuProgramType = m_GpuProgramType;
        linked->m_KeywordSet = m_KeywordSet;
        linked->m_Source = composed;
        linked->m_ShaderName = m_ShaderName;
        linked->m_VertexChannelMask = m_VertexChannelMask;
        std::memcpy(linked->m_ChannelBindings, m_ChannelBindings, sizeof(m_ChannelBindings));
        linked->m_TargetList = m_TargetList;
        linked->m_ConstantBufferInfo = m_ConstantBufferInfo;
        linked->m_SamplerSlots = m_SamplerSlots;
        linked->m_SamplerSlots.insert(linked->m_SamplerSlots.end(), fragment.m_SamplerSlots.begin(),
                                      fragment.m_SamplerSlots.end());
        linked->CreateGpuProgram();
        if (!linked->IsGpuProgramSupported() || linked->m_Parameters == nullptr)
        {
            DestroyVariant(linked);
            linked = nullptr;
        }
    }
    ReadWriteSpinLock::AutoWriteLock lock(m_LinkedLock);
    if (m_Linked == nullptr)
        m_Linked = QUARN_NEW(LinkedPrograms, kMemShader)();
    for (const LinkedPrograms::Entry& e : m_Linked->entries)
        if (e.fragmentSource == fragment.m_Source)
        {
            // Another caller linked it first.
            if (linked != nullptr)
                DestroyVariant(linked);
            return e.linked;
        }
    m_Linked->entries.push_back(LinkedPrograms::Entry{fragment.m_Source, linked});
    return linked;
}

ShaderSubProgram::~ShaderSubProgram()
{
    if (m_Linked != nullptr)
    {
        for (LinkedPrograms::Entry& e : m_Linked->entries)
            if (e.linked != nullptr)
                DestroyVariant(e.linked);
        QUARN_DELETE(m_Linked, kMemShader);
    }
    GpuProgram* program = m_GpuProgram.exchange(nullptr);
    if (program != nullptr)
    {
        if (GfxDevice* device = GetGfxDeviceForCallingThread())
            device->DestroyGpuProgram(program);
    }
    if (m_Parameters != nullptr)
        DestroyGpuProgramParameters(m_Parameters);
}

bool ShaderSubProgram::IsGpuProgramSupported() const
{
    const GpuProgram* program = GetGpuProgram();
    return program != nullptr && program->IsSupported();
}

void ShaderSubProgram::CreateGpuProgram()
{
    if (GetGpuProgram() != nullptr)
        return;
    // Through the engine's device from any thread: a threaded client has its render thread,
    // which owns the context, compile the program while the caller waits.
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : GetRealGfxDevice();
    if (device == nullptr)
        return;
    const core::string source(m_Source);
    const core::string name(m_ShaderName);
    GpuProgramUsedNames used;
    GpuProgramCreateOutput output;
    output.shaderName = name.c_str();
    output.usedNames = &used;
    std::memcpy(output.bindingGroups, m_ChannelBindings, sizeof(output.bindingGroups));
    GpuProgram* created = device->CreateGpuProgram(m_GpuProgramType, source.c_str(), &output);
    if (created == nullptr)
    {
        if (output.parameters != nullptr)
            DestroyGpuProgramParameters(output.parameters);
        return;
    }
    // What follows records into the client's stream: only the main thread may (elsewhere the
    // real device, as before).
    GfxDevice* follower = GetGfxDeviceForCallingThread();
    if (created->IsSupported() && follower != nullptr)
        follower->SetGpuProgramName(created, name.c_str());
    std::memcpy(created->m_BindingGroups, m_ChannelBindings, sizeof(created->m_BindingGroups));
    GpuProgram* expected = nullptr;
    if (!m_GpuProgram.compare_exchange_strong(expected, created, std::memory_order_acq_rel))
    {
        // Another caller stored its program first.
        if (follower != nullptr)
            follower->DestroyGpuProgram(created);
        if (output.parameters != nullptr)
            DestroyGpuProgramParameters(output.parameters);
        return;
    }
    if (m_TargetList != nullptr)
        for (int32_t id : used.ids)
            InsertSortedUnique(*m_TargetList, id);
    if (output.parameters != nullptr)
    {
        if (m_Parameters != nullptr)
            DestroyGpuProgramParameters(m_Parameters);
        m_Parameters = output.parameters;
    }
    if (int32_t(output.channelMask) != -1 && output.channelMask != 0)
        m_VertexChannelMask = int32_t(output.channelMask);
}

// --- Program ----------------------------------------------------------------------------------

namespace ShaderKit
{
uint32_t HashKeywordSet(const ShaderKeywordSet& set)
{
    return ComputeXXHash32(set.m_Bits, sizeof(set.m_Bits), kXXHashStringSeed);
}

int ScoreVariant(const ShaderKeywordSet& variant, const ShaderKeywordSet& requested)
{
    int common = 0, extra = 0;
    for (int i = 0; i < ShaderKeywordSet::kWordCount; ++i)
    {
        common += __builtin_popcountll(variant.m_Bits[i] & requested.m_Bits[i]);
        extra += __builtin_popcountll(variant.m_Bits[i] & ~requested.m_Bits[i]);
    }
    return common - 16 * extra;
}

Program::Program(MemLabelId label, int reserve, int stage)
    : m_Label(label), m_RefCount(1), m_SubPrograms(kMemDynamicArray), m_KeywordSets(kMemDynamicArray),
      m_Cache(kMemSTL), m_CacheCount(0), m_HasSubPrograms(false), m_ExcludedSets(kMemShader),
      m_FixedFunctionProgramID(-1), m_Stage(stage), m_HasShadowVariants(false)
{
    if (reserve > 0)
    {
        m_SubPrograms.reserve(size_t(reserve));
        m_KeywordSets.reserve(size_t(reserve));
    }
    ResetCache();
}

Program::~Program()
{
    for (ShaderSubProgram* variant : m_SubPrograms)
        DestroyVariant(variant);
}

void Program::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        const MemLabelId label = m_Label;
        Program* self = this;
        QUARN_DELETE(self, label);
    }
}

void Program::ResetCache()
{
    CacheBucket empty;
    empty.key = EmptyCacheKey();
    empty.hash = 0;
    empty.value = nullptr;
    m_Cache.clear();
    m_Cache.resize_initialized(kProgramCacheMinBuckets, empty);
    m_CacheCount = 0;
}

bool Program::CacheFind(const ShaderKeywordSet& key, uint32_t hash, ShaderSubProgram*& value) const
{
    const uint32_t mask = uint32_t(m_Cache.size()) - 1;
    uint32_t at = hash & mask;
    for (uint32_t step = 1; step <= m_Cache.size(); ++step)
    {
        const CacheBucket& bucket = m_Cache[at];
        if (bucket.key == key)
        {
            value = bucket.value;
            return true;
        }
        if (IsEmptyCacheKey(bucket.key))
            return false;
        at = (at + step) & mask;
    }
    return false;
}

void Program::CacheInsert(const ShaderKeywordSet& key, uint32_t hash, ShaderSubProgram* value)
{
    ShaderSubProgram* existing = nullptr;
    if (CacheFind(key, hash, existing))
        return; // an existing key is never overwritten
    if (size_t(m_CacheCount + 1) * 2 > m_Cache.size())
    {
        size_t count = kProgramCacheMinBuckets;
        while (size_t(m_CacheCount + 1) * 2 >= count)
            count *= 2;
        dynamic_array<CacheBucket> old(kMemSTL);
        old.swap(m_Cache);
        CacheBucket empty;
        empty.key = EmptyCacheKey();
        empty.hash = 0;
        empty.value = nullptr;
        m_Cache.resize_initialized(count, empty);
        m_CacheCount = 0;
        const ShaderKeywordSet emptyKey = EmptyCacheKey();
        for (const CacheBucket& bucket : old)
            if (bucket.key != emptyKey)
                CacheInsert(bucket.key, bucket.hash, bucket.value);
    }
    const ShaderKeywordSet empty = EmptyCacheKey();
    const uint32_t mask = uint32_t(m_Cache.size()) - 1;
    uint32_t at = hash & mask;
    for (uint32_t step = 1; m_Cache[at].key != empty; ++step)
        at = (at + step) & mask;
    m_Cache[at].key = key;
    m_Cache[at].hash = hash;
    m_Cache[at].value = value;
    ++m_CacheCount;
}

void Program::AddSubProgram(ShaderSubProgram* variant)
{
    m_HasSubPrograms = true;
    if (variant->GetGpuProgram() == nullptr || variant->IsGpuProgramSupported() || DeviceHasNoBackEnd())
    {
        m_SubPrograms.push_back(variant);
        m_KeywordSets.push_back(variant->m_KeywordSet);
        if ((variant->m_KeywordSet.m_Bits[0] & 0xE0u) != 0)
            m_HasShadowVariants = true;
        return;
    }
    {
        ReadWriteSpinLock::AutoWriteLock lock(m_ExcludedLock);
        m_ExcludedSets.push_back(variant->m_KeywordSet);
    }
    DestroyVariant(variant);
}

bool Program::IsExcluded(const ShaderKeywordSet& set) const
{
    ReadWriteSpinLock::AutoReadLock lock(m_ExcludedLock);
    for (const ShaderKeywordSet& e : m_ExcludedSets)
        if (e == set)
            return true;
    return false;
}

void Program::AddExcluded(const ShaderKeywordSet& set)
{
    ReadWriteSpinLock::AutoWriteLock lock(m_ExcludedLock);
    for (const ShaderKeywordSet& e : m_ExcludedSets)
        if (e == set)
            return;
    m_ExcludedSets.push_back(set);
}

void Program::CopyExcludedTo(dynamic_array<ShaderKeywordSet>& target) const
{
    ReadWriteSpinLock::AutoReadLock lock(m_ExcludedLock);
    for (const ShaderKeywordSet& e : m_ExcludedSets)
        target.push_back(e);
}

int Program::FindBestVariant(const ShaderKeywordSet& requested) const
{
    ReadWriteSpinLock::AutoReadLock lock(m_ExcludedLock);
    int best = -1;
    int bestScore = 0;
    const size_t count = m_KeywordSets.size();
    for (size_t i = 0; i < count; ++i)
    {
        const ShaderKeywordSet& set = m_KeywordSets[i];
        bool excluded = false;
        for (const ShaderKeywordSet& e : m_ExcludedSets)
            if (e == set)
            {
                excluded = true;
                break;
            }
        if (excluded)
            continue;
        const int score = ScoreVariant(set, requested);
        if (best < 0 || score > bestScore)
        {
            best = int(i);
            bestScore = score;
        }
    }
    return best;
}

bool Program::EnsureSupported(ShaderSubProgram* variant, const ShaderKeywordSet& requested,
                              ShaderKeywordSet* matched, int& status)
{
    if (variant->GetGpuProgram() == nullptr)
        variant->CreateGpuProgram();
    if (variant->IsGpuProgramSupported() || DeviceHasNoBackEnd())
        return true;
    AddExcluded(requested);
    if (matched != nullptr)
    {
        AddExcluded(variant->m_KeywordSet);
        *matched = variant->m_KeywordSet;
    }
    status = 2;
    return false;
}

ShaderSubProgram* Program::FindSubProgram(const ShaderKeywordSet& requested, ShaderKeywordSet* matched,
                                          int& status)
{
    status = 0;
    if (m_SubPrograms.empty())
        return nullptr;
    const bool watched = PluginExtensions::GetShaderCompilerExtensionCount() > 0 &&
                         PluginExtensions::UsesReservedKeyword(requested) && PluginExtensions::HandlesShaderType(m_Stage);
    const uint32_t hash = HashKeywordSet(requested);
    ShaderSubProgram* cached = nullptr;
    bool hit;
    {
        ReadWriteSpinLock::AutoReadLock lock(m_CacheLock);
        hit = CacheFind(requested, hash, cached);
    }
    if (hit && !(watched && cached != nullptr && !PluginExtensions::UsesReservedKeyword(cached->m_KeywordSet)))
        return cached;

    ShaderSubProgram* answer = nullptr;
    const int best = FindBestVariant(requested);
    if (best >= 0)
    {
        answer = m_SubPrograms[best];
        if (!EnsureSupported(answer, requested, matched, status))
            return answer; // the caller discards it; nothing is cached
    }
    ReadWriteSpinLock::AutoWriteLock lock(m_CacheLock);
    CacheInsert(requested, hash, answer);
    return answer;
}

bool Program::RemoveExcluded(const dynamic_array<ShaderKeywordSet>& excluded)
{
    {
        ReadWriteSpinLock::AutoWriteLock lock(m_CacheLock);
        ResetCache();
    }
    for (const ShaderKeywordSet& set : excluded)
    {
        for (size_t i = 0; i < m_SubPrograms.size();)
        {
            if (m_KeywordSets[i] == set)
            {
                DestroyVariant(m_SubPrograms[i]);
                m_SubPrograms[i] = m_SubPrograms.back();
                m_KeywordSets[i] = m_KeywordSets.back();
                m_SubPrograms.pop_back();
                m_KeywordSets.pop_back();
            }
            else
                ++i;
        }
    }
    return !m_SubPrograms.empty();
}
} // namespace ShaderKit

// --- Shader errors ------------------------------------------------------------------------------

bool ShaderErrorRecord::operator<(const ShaderErrorRecord& other) const
{
    if (flag != other.flag)
        return !flag;
    if (extra != other.extra)
        return extra < other.extra;
    if (value != other.value)
        return value < other.value;
    if (line != other.line)
        return line < other.line;
    return message < other.message;
}

void ShaderErrors::AddError(const char* message, int32_t value, bool flag)
{
    ShaderErrorRecord record;
    record.message = message != nullptr ? message : "";
    record.line = -1;
    record.value = value;
    record.flag = flag;
    record.secondFlag = false;
    m_Errors.insert(record);
}
