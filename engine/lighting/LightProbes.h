#pragma once
// The baked light probes of the loaded scenes (class 258): probe positions, one SH lighting
// sample and one shadow-mask occlusion record per probe, and a tetrahedralization of the
// positions whose cells are walked to blend the probes around any point. Files and bundles
// hand the arrays over unchecked; `PostLoad` validates them (indices, neighbours, parallel
// arrays, hull rays, probe sets, the map) and an asset that fails logs an error naming it
// and is emptied, so it counts as having no probes and the walk never leaves its arrays.
// Main thread mutation; the arrays are read by job workers while nothing mutates them.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/SphericalHarmonicsL2.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/utility/Hash128.h"
#include "engine/object/NamedObject.h"

// One cell. An inner tetrahedron has four probe indices; an outer cell (negative indices[3])
// extends its hull triangle indices[0..2] along the hull rays: -1 solves a cubic for the ray
// parameter, any other negative value a quadratic.
struct LightProbeTetrahedron
{
    int32_t indices[4];
    int32_t neighbors[4];
    // 3 rows by 4 columns, column by column (e00, e10, e20, e01, ...).
    float matrix[12];

    float Get(int row, int column) const { return matrix[row + 3 * column]; }
    float& Get(int row, int column) { return matrix[row + 3 * column]; }
};

struct ProbeSetIndex
{
    Hash128 m_Hash;
    int32_t m_Offset = 0;
    int32_t m_Size = 0;
};

struct ProbeSetMapEntry
{
    Hash128 first;
    int32_t second = 0;
};

// Per probe, up to four baked lights' occlusion: the light's probe-occlusion index, the factor
// and the shadow-mask channel (-1 = slot unused).
struct LightProbeOcclusion
{
    int32_t m_ProbeOcclusionLightIndex[4] = {-1, -1, -1, -1};
    float m_Occlusion[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int8_t m_OcclusionMaskChannel[4] = {-1, -1, -1, -1};

    // The factor stored for the light index; 1 when the probe has none for it.
    float GetOcclusion(int32_t lightIndex) const;
};

struct ProbeSetTetrahedralization
{
    dynamic_array<LightProbeTetrahedron> m_Tetrahedra;
    // Per probe: for hull probes the direction in which the outer cells extend.
    dynamic_array<Vector3f> m_HullRays;
};

struct LightProbeData
{
    ProbeSetTetrahedralization m_Tetrahedralization;
    dynamic_array<ProbeSetIndex> m_ProbeSets;
    dynamic_array<Vector3f> m_Positions;
    // Sorted ascending by key (Hash128's order); values index m_ProbeSets.
    dynamic_array<ProbeSetMapEntry> m_NonTetrahedralizedProbeSetIndexMap;

    int32_t GetProbeCount() const { return int32_t(m_Positions.size()); }

    // Walks from `tetrahedron` (replaced by 0 when outside the array) to the cell holding the
    // position and writes its four weights (the fourth 0 for an outer cell) and, for an outer
    // cell, the ray parameter. Call only with at least one tetrahedron. A neighbour or vertex
    // index outside the arrays (possible only for unvalidated data) ends the walk where it is.
    void GetInterpolationWeights(const Vector3f& position, int32_t& tetrahedron, float weights[4],
                                 float& rayParameter) const;
};

// The weights of a position in the outer cell over the hull triangle c0, c1, c2.
void GetBarycentricCoordinatesForOuterCell(const Vector3f& c0, const Vector3f& c1, const Vector3f& c2,
                                           const dynamic_array<Vector3f>& hullRays, const Vector3f& position,
                                           const LightProbeTetrahedron& tetrahedron, float weights[4],
                                           float& rayParameter);
// The outer cells' ray parameters: the smallest non-negative real root of t^3 + a t^2 + b t + c
// (the largest root when all are negative), and the root (0.5 / a)(sqrt(b^2 - 4ac) - b) of
// a t^2 + b t + c (linear and degenerate forms handled).
float SolveOuterCellCubic(float a, float b, float c);
float SolveOuterCellQuadratic(float a, float b, float c);

// Everything a loaded asset must satisfy before its indices are followed: an empty text when
// valid, else what is wrong.
const char* ValidateLightProbeData(const LightProbeData& data, size_t coefficientCount, size_t occlusionCount);

struct ProbeSetLookupEntry
{
    Hash128 key;
    ProbeSetIndex value;
};
typedef dynamic_array<ProbeSetLookupEntry> ProbeSetLookup;

// Fills `lookup` with every probe set, sorted by hash.
void BuildProbeSetLookup(const LightProbeData& data, ProbeSetLookup& lookup);
// The set's first probe index, or -1.
int32_t FindProbeSetOffset(const ProbeSetLookup& lookup, const Hash128& hash);

class LightProbes : public NamedObject
{
public:
    explicit LightProbes(MemLabelId label);
    ~LightProbes() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    // Validates what was read; a failing asset is emptied after logging its name.
    void PostLoad(int mode) override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // True when valid; else logs "Light probes '<name>' are invalid (<reason>); the asset is
    // treated as having no probes." and empties the arrays.
    bool ValidateAfterLoad();

    // The set's first probe and probe count among the sets whose probes are in no
    // tetrahedron; (-1, 0) when absent.
    void FindNonTetrahedralizedProbeSet(const Hash128& hash, int32_t& offset, int32_t& size) const;
    // Accepted only when the count equals the probe count (0 with no array); then the device
    // finishes its submitted work, the reference is kept and light-probes-changed is raised.
    void SetRealtimeCoefficients(const SphericalHarmonicsL2* coefficients, size_t count);
    // Forgets attached coefficients whose owner goes away (any probe count), raising light-probes-changed.
    void DetachRealtimeCoefficients();
    const SphericalHarmonicsL2* GetRealtimeCoefficients() const { return m_RealtimeCoefficients; }
    size_t GetRealtimeCoefficientCount() const { return m_RealtimeCoefficientCount; }

    LightProbeData& GetData() { return m_Data; }
    const LightProbeData& GetData() const { return m_Data; }
    dynamic_array<SphericalHarmonicsL2>& GetBakedCoefficients() { return m_BakedCoefficients; }
    const dynamic_array<SphericalHarmonicsL2>& GetBakedCoefficients() const { return m_BakedCoefficients; }
    dynamic_array<LightProbeOcclusion>& GetBakedLightOcclusion() { return m_BakedLightOcclusion; }
    const dynamic_array<LightProbeOcclusion>& GetBakedLightOcclusion() const { return m_BakedLightOcclusion; }

    // The probe's coefficients: baked plus the attached real-time ones (scaled).
    void GetProbeCoefficients(int32_t probe, float realtimeScale, SphericalHarmonicsL2& out) const;

private:
    LightProbeData m_Data;
    dynamic_array<SphericalHarmonicsL2> m_BakedCoefficients;
    dynamic_array<LightProbeOcclusion> m_BakedLightOcclusion;
    const SphericalHarmonicsL2* m_RealtimeCoefficients = nullptr;
    size_t m_RealtimeCoefficientCount = 0;
};

struct LightProbeSample;
// The renderers' probe lookup (LightingContext::findProbeTetrahedron): the walk from the cached
// tetrahedron over `userData` (a const LightProbes*, or null for the current light probes); the
// sample gets the weights, the ray parameter and the cell. Without tetrahedra the cell is -1
// and the weights 0.
void FindLightProbeSample(const Vector3f& position, int32_t& tetrahedronCache, LightProbeSample& sample,
                          void* userData);

// The light probes the lightmap settings name, or null (no settings, empty reference).
LightProbes* GetCurrentLightProbes();
// Raises the light-probes-changed engine callbacks.
void RaiseLightProbesChanged();

void RegisterLightProbesClass();
