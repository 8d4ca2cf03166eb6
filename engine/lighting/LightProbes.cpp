#include "engine/lighting/LightProbes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

// ---- stored forms of the element records ----

template <>
struct SerializeTraits<SphericalHarmonicsL2>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const uint64_t kMinimumStreamSize = 27 * 4;
    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }
    template <typename TransferFunction>
    static void Transfer(SphericalHarmonicsL2& data, TransferFunction& transfer)
    {
        static const char* const kNames[27] = {
            "sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]", "sh[ 8]",
            "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
            "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
        for (int i = 0; i < 27; ++i)
            transfer.Transfer(data.sh[i], kNames[i]);
    }
};

namespace lightprobes_detail
{
// The matrix is kept column by column but stored row by row.
struct Matrix3x4Field
{
    float* m;
    static const char* GetTypeString() { return "Matrix3x4f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[12] = {"e00", "e01", "e02", "e03", "e10", "e11",
                                               "e12", "e13", "e20", "e21", "e22", "e23"};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(m[row + 3 * column], kNames[row * 4 + column]);
    }
};

// A fixed-capacity array of four: written with a count of 4; read keeping at most four values
// (the surplus of a larger stored count is read past so the stream stays in step), slots
// beyond the stored count keep what they held.
template <typename T>
struct StaticVector4
{
    typedef T value_type;
    T* values;
    size_t size() const { return 4; }
    T* begin() { return values; }
    T* end() { return values + 4; }
    T* data() { return values; }
};

template <typename TransferFunction>
constexpr bool kIsTreeReader = std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
template <typename TransferFunction>
constexpr bool kIsBinaryReader =
    std::is_same_v<TransferFunction, BinaryReadTransfer> || std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>;

template <typename T, typename TransferFunction>
void TransferStaticVector4(T* values, const char* name, TransferFunction& transfer)
{
    StaticVector4<T> vector{values};
    transfer.Transfer(vector, name);
}

template <class TransferFunction>
void RaiseAfterTransfer(TransferFunction&)
{
    RaiseLightProbesChanged();
}

Object* ProduceLightProbes(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) LightProbes(label);
}

// The weights the walk computes from these values are only as finite as they are.
bool AllFinite(const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

bool HashLess(const Hash128& a, const Hash128& b)
{
    return a < b;
}
} // namespace lightprobes_detail

template <typename T>
struct SerializeTraits<lightprobes_detail::StaticVector4<T>>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 1;
    static const char* GetTypeString() { return "staticvector"; }
    template <typename TransferFunction>
    static void Transfer(lightprobes_detail::StaticVector4<T>& data, TransferFunction& transfer)
    {
        namespace d = lightprobes_detail;
        if constexpr (d::kIsTreeReader<TransferFunction>)
        {
            int32_t count = 0;
            if (!transfer.BeginArrayTransfer("Array", "Array", count))
                return;
            const int32_t kept = count < 0 ? 0 : std::min<int32_t>(count, 4);
            for (int32_t i = 0; i < kept; ++i)
                transfer.Transfer(data.values[i], "data");
            transfer.EndArrayTransfer();
        }
        else if constexpr (d::kIsBinaryReader<TransferFunction>)
        {
            int32_t count = 0;
            transfer.TransferBasicData(count);
            if (count <= 0 || !transfer.GetCachedReader().CheckAhead(uint64_t(count) * sizeof(T)))
                return;
            for (int32_t i = 0; i < count; ++i)
            {
                if (i < 4)
                    transfer.Transfer(data.values[i], "data");
                else
                {
                    T surplus{};
                    transfer.Transfer(surplus, "data");
                }
            }
        }
        else
            transfer.TransferArray(data);
    }
};

template <>
struct SerializeTraits<LightProbeTetrahedron>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const uint64_t kMinimumStreamSize = 20 * 4;
    static const char* GetTypeString() { return "Tetrahedron"; }
    template <typename TransferFunction>
    static void Transfer(LightProbeTetrahedron& data, TransferFunction& transfer)
    {
        static const char* const kIndices[4] = {"indices[0]", "indices[1]", "indices[2]", "indices[3]"};
        static const char* const kNeighbors[4] = {"neighbors[0]", "neighbors[1]", "neighbors[2]", "neighbors[3]"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(data.indices[i], kIndices[i]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(data.neighbors[i], kNeighbors[i]);
        lightprobes_detail::Matrix3x4Field matrix{data.matrix};
        transfer.Transfer(matrix, "matrix");
    }
};

template <>
struct SerializeTraits<ProbeSetIndex>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const uint64_t kMinimumStreamSize = 24;
    static const char* GetTypeString() { return "ProbeSetIndex"; }
    template <typename TransferFunction>
    static void Transfer(ProbeSetIndex& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.m_Hash, "m_Hash");
        transfer.Transfer(data.m_Offset, "m_Offset");
        transfer.Transfer(data.m_Size, "m_Size");
    }
};

template <>
struct SerializeTraits<ProbeSetMapEntry>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const uint64_t kMinimumStreamSize = 20;
    static const char* GetTypeString() { return "pair"; }
    template <typename TransferFunction>
    static void Transfer(ProbeSetMapEntry& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.first, "first");
        transfer.Transfer(data.second, "second");
    }
};

template <>
struct SerializeTraits<LightProbeOcclusion>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const uint64_t kMinimumStreamSize = 12;
    static const char* GetTypeString() { return "LightProbeOcclusion"; }
    template <typename TransferFunction>
    static void Transfer(LightProbeOcclusion& data, TransferFunction& transfer)
    {
        namespace d = lightprobes_detail;
        d::TransferStaticVector4(data.m_ProbeOcclusionLightIndex, "m_ProbeOcclusionLightIndex", transfer);
        d::TransferStaticVector4(data.m_Occlusion, "m_Occlusion", transfer);
        d::TransferStaticVector4(data.m_OcclusionMaskChannel, "m_OcclusionMaskChannel", transfer);
    }
};

namespace lightprobes_detail
{
// The probe-set map under the type name "map".
struct ProbeSetMap : dynamic_array<ProbeSetMapEntry>
{
};

struct TetrahedralizationField
{
    ProbeSetTetrahedralization* value;
    static const char* GetTypeString() { return "ProbeSetTetrahedralization"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->m_Tetrahedra, "m_Tetrahedra");
        transfer.Align();
        transfer.Transfer(value->m_HullRays, "m_HullRays");
        transfer.Align();
    }
};

struct LightProbeDataField
{
    LightProbeData* value;
    static const char* GetTypeString() { return "LightProbeData"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TetrahedralizationField tetrahedralization{&value->m_Tetrahedralization};
        transfer.Transfer(tetrahedralization, "m_Tetrahedralization");
        transfer.Transfer(value->m_ProbeSets, "m_ProbeSets");
        transfer.Align();
        transfer.Transfer(value->m_Positions, "m_Positions");
        transfer.Align();
        transfer.Transfer(static_cast<ProbeSetMap&>(value->m_NonTetrahedralizedProbeSetIndexMap),
                          "m_NonTetrahedralizedProbeSetIndexMap");
    }
};
} // namespace lightprobes_detail

template <>
struct SerializeTraits<lightprobes_detail::ProbeSetMap> : SerializeContainerTraits<lightprobes_detail::ProbeSetMap>
{
    static const char* GetTypeString() { return "map"; }
};

// ---- the asset ----

float LightProbeOcclusion::GetOcclusion(int32_t lightIndex) const
{
    for (int i = 0; i < 4; ++i)
        if (m_ProbeOcclusionLightIndex[i] == lightIndex && m_OcclusionMaskChannel[i] != -1)
            return m_Occlusion[i];
    return 1.0f;
}

LightProbes::LightProbes(MemLabelId label) : NamedObject(label)
{
    m_Data.m_Tetrahedralization.m_Tetrahedra.set_memory_label(label);
    m_Data.m_Tetrahedralization.m_HullRays.set_memory_label(label);
    m_Data.m_ProbeSets.set_memory_label(label);
    m_Data.m_Positions.set_memory_label(label);
    m_Data.m_NonTetrahedralizedProbeSetIndexMap.set_memory_label(label);
    m_BakedCoefficients.set_memory_label(label);
    m_BakedLightOcclusion.set_memory_label(label);
}

LightProbes::~LightProbes() = default;

const Type* LightProbes::GetTypeRecord() const
{
    return &TypeStorage::LightProbes;
}

const Type* LightProbes::GetTypeStatic()
{
    return &TypeStorage::LightProbes;
}

template <class TransferFunction>
void LightProbes::TransferFields(TransferFunction& transfer)
{
    namespace d = lightprobes_detail;
    NamedObject::Transfer(transfer);
    d::LightProbeDataField data{&m_Data};
    transfer.Transfer(data, "m_Data");
    transfer.Transfer(m_BakedCoefficients, "m_BakedCoefficients");
    transfer.Align();
    transfer.Transfer(m_BakedLightOcclusion, "m_BakedLightOcclusion");
    transfer.Align();
    d::RaiseAfterTransfer(transfer);
}

void LightProbes::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void LightProbes::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void LightProbes::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void LightProbes::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void LightProbes::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void LightProbes::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void LightProbes::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    ValidateAfterLoad();
}

bool LightProbes::ValidateAfterLoad()
{
    const char* reason = ValidateLightProbeData(m_Data, m_BakedCoefficients.size(), m_BakedLightOcclusion.size());
    if (reason[0] == '\0')
        for (const SphericalHarmonicsL2& sh : m_BakedCoefficients)
            if (!lightprobes_detail::AllFinite(sh.sh, 27))
            {
                reason = "non-finite coefficients";
                break;
            }
    if (reason[0] == '\0')
        return true;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                        "Light probes '%s' are invalid (%s); the asset is treated as having no probes.", GetName(),
                        reason);
    m_Data.m_Tetrahedralization.m_Tetrahedra.clear_dealloc();
    m_Data.m_Tetrahedralization.m_HullRays.clear_dealloc();
    m_Data.m_ProbeSets.clear_dealloc();
    m_Data.m_Positions.clear_dealloc();
    m_Data.m_NonTetrahedralizedProbeSetIndexMap.clear_dealloc();
    m_BakedCoefficients.clear_dealloc();
    m_BakedLightOcclusion.clear_dealloc();
    m_RealtimeCoefficients = nullptr;
    m_RealtimeCoefficientCount = 0;
    return false;
}

const char* ValidateLightProbeData(const LightProbeData& data, size_t coefficientCount, size_t occlusionCount)
{
    const size_t probes = data.m_Positions.size();
    if (probes > size_t(INT32_MAX))
        return "too many probes";
    if (coefficientCount != probes)
        return "coefficients not parallel to the positions";
    if (occlusionCount != 0 && occlusionCount != probes)
        return "occlusion not parallel to the positions";
    const dynamic_array<LightProbeTetrahedron>& tetrahedra = data.m_Tetrahedralization.m_Tetrahedra;
    const size_t cells = tetrahedra.size();
    if (cells > size_t(INT32_MAX))
        return "too many tetrahedra";
    if (cells != 0 && probes == 0)
        return "tetrahedra without probes";
    for (const Vector3f& p : data.m_Positions)
        if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
            return "non-finite positions";
    for (const Vector3f& r : data.m_Tetrahedralization.m_HullRays)
        if (!(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z)))
            return "non-finite hull rays";
    bool hasOuterCells = false;
    for (const LightProbeTetrahedron& t : tetrahedra)
    {
        if (!lightprobes_detail::AllFinite(t.matrix, 12))
            return "non-finite tetrahedron matrix";
        const int corners = t.indices[3] < 0 ? 3 : 4;
        hasOuterCells |= corners == 3;
        for (int i = 0; i < corners; ++i)
            if (t.indices[i] < 0 || size_t(t.indices[i]) >= probes)
                return "tetrahedron index outside the positions";
        for (int i = 0; i < 4; ++i)
            if (t.neighbors[i] < -1 || (t.neighbors[i] >= 0 && size_t(t.neighbors[i]) >= cells))
                return "neighbour outside the tetrahedra";
    }
    if (hasOuterCells)
    {
        const size_t rays = data.m_Tetrahedralization.m_HullRays.size();
        for (const LightProbeTetrahedron& t : tetrahedra)
            if (t.indices[3] < 0)
                for (int i = 0; i < 3; ++i)
                    if (size_t(t.indices[i]) >= rays)
                        return "hull rays do not cover the hull probes";
    }
    for (const ProbeSetIndex& set : data.m_ProbeSets)
        if (set.m_Offset < 0 || set.m_Size < 0 || uint64_t(set.m_Offset) + uint64_t(set.m_Size) > probes)
            return "probe set outside the arrays";
    const dynamic_array<ProbeSetMapEntry>& map = data.m_NonTetrahedralizedProbeSetIndexMap;
    for (size_t i = 0; i < map.size(); ++i)
    {
        if (map[i].second < 0 || size_t(map[i].second) >= data.m_ProbeSets.size())
            return "map entry outside the probe sets";
        if (i > 0 && map[i].first < map[i - 1].first)
            return "map not sorted";
    }
    return "";
}

void BuildProbeSetLookup(const LightProbeData& data, ProbeSetLookup& lookup)
{
    lookup.clear();
    for (const ProbeSetIndex& set : data.m_ProbeSets)
        lookup.push_back(ProbeSetLookupEntry{set.m_Hash, set});
    std::stable_sort(lookup.begin(), lookup.end(),
                     [](const ProbeSetLookupEntry& a, const ProbeSetLookupEntry& b) { return a.key < b.key; });
}

int32_t FindProbeSetOffset(const ProbeSetLookup& lookup, const Hash128& hash)
{
    const ProbeSetLookupEntry* found =
        std::lower_bound(lookup.begin(), lookup.end(), hash,
                         [](const ProbeSetLookupEntry& e, const Hash128& h) { return e.key < h; });
    if (found == lookup.end() || found->key != hash)
        return -1;
    return found->value.m_Offset;
}

void LightProbes::FindNonTetrahedralizedProbeSet(const Hash128& hash, int32_t& offset, int32_t& size) const
{
    offset = -1;
    size = 0;
    const dynamic_array<ProbeSetMapEntry>& map = m_Data.m_NonTetrahedralizedProbeSetIndexMap;
    const ProbeSetMapEntry* found = std::lower_bound(
        map.begin(), map.end(), hash, [](const ProbeSetMapEntry& e, const Hash128& h) { return e.first < h; });
    if (found == map.end() || found->first != hash)
        return;
    // Validated data never points outside the sets; unvalidated data answers "absent".
    if (found->second < 0 || size_t(found->second) >= m_Data.m_ProbeSets.size())
        return;
    const ProbeSetIndex& set = m_Data.m_ProbeSets[size_t(found->second)];
    offset = set.m_Offset;
    size = set.m_Size;
}

void LightProbes::SetRealtimeCoefficients(const SphericalHarmonicsL2* coefficients, size_t count)
{
    if (coefficients == nullptr)
        count = 0;
    if (count != size_t(m_Data.GetProbeCount()))
        return;
    // Render work already submitted may still read the previous coefficients.
    if (GfxDevice* device = GetGfxDevice())
        device->FinishRendering();
    m_RealtimeCoefficients = coefficients;
    m_RealtimeCoefficientCount = count;
    RaiseLightProbesChanged();
}

void LightProbes::DetachRealtimeCoefficients()
{
    if (GfxDevice* device = GetGfxDevice())
        device->FinishRendering();
    m_RealtimeCoefficients = nullptr;
    m_RealtimeCoefficientCount = 0;
    RaiseLightProbesChanged();
}

void LightProbes::GetProbeCoefficients(int32_t probe, float realtimeScale, SphericalHarmonicsL2& out) const
{
    out.Clear();
    if (probe < 0 || size_t(probe) >= m_BakedCoefficients.size())
        return;
    out = m_BakedCoefficients[size_t(probe)];
    if (m_RealtimeCoefficients != nullptr && size_t(probe) < m_RealtimeCoefficientCount)
        out.AddWeighted(m_RealtimeCoefficients[probe], realtimeScale);
}

LightProbes* GetCurrentLightProbes()
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr || settings->GetLightProbesID() == 0)
        return nullptr;
    Object* object = PPtr<Object>(settings->GetLightProbesID()).Dereference();
    if (object == nullptr || !object->IsDerivedFrom(&TypeStorage::LightProbes))
        return nullptr;
    return static_cast<LightProbes*>(object);
}

void RaiseLightProbesChanged()
{
    EngineCallbacks::Get().At(kLightProbesOrGIChangedCallbacks).Invoke<>();
}

void RegisterLightProbesClass()
{
    ClassImplementation implementation;
    implementation.factory = lightprobes_detail::ProduceLightProbes;
    implementation.size = int32_t(sizeof(LightProbes));
    SetClassImplementation(TypeStorage::LightProbes, implementation);
}
