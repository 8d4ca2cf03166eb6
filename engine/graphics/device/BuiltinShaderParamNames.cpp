#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceTypes.h"

namespace builtin_param_names_detail
{
struct NameIndex
{
    const char* name;
    int32_t index;
};

struct NameAlias
{
    const char* name;
    int32_t index;
};

struct ArrayName
{
    const char* name;
    int32_t count;
    int32_t first;
};

const char* const kPerDrawMatrixNames[] = {"quarn_ObjectToWorld",       "quarn_WorldToObject", "quarn_MatrixV",
                                           "quarn_MatrixInvV",          "glstate_matrix_projection",
                                           "quarn_MatrixVP"};
const NameAlias kPerDrawMatrixAliases[] = {{"_Object2World", 0}, {"_World2Object", 1}};

const char* const kVectorNames[kBuiltinVectorParamCount] = {
    "quarn_LightColor0", "quarn_LightColor1", "quarn_LightColor2", "quarn_LightColor3", "quarn_LightColor4",
    "quarn_LightColor5", "quarn_LightColor6", "quarn_LightColor7", "quarn_LightPosition0", "quarn_LightPosition1",
    "quarn_LightPosition2", "quarn_LightPosition3", "quarn_LightPosition4", "quarn_LightPosition5",
    "quarn_LightPosition6", "quarn_LightPosition7", "quarn_SpotDirection0", "quarn_SpotDirection1",
    "quarn_SpotDirection2", "quarn_SpotDirection3", "quarn_SpotDirection4", "quarn_SpotDirection5",
    "quarn_SpotDirection6", "quarn_SpotDirection7", "quarn_LightAtten0", "quarn_LightAtten1", "quarn_LightAtten2",
    "quarn_LightAtten3", "quarn_LightAtten4", "quarn_LightAtten5", "quarn_LightAtten6", "quarn_LightAtten7",
    "quarn_VertexLightParams", "glstate_lightmodel_ambient", "_WorldSpaceLightPos0", "_LightColor0",
    "_WorldSpaceCameraPos", "quarn_WorldTransformParams", "_ProjectionParams", "_ScreenParams", "_ZBufferParams",
    "quarn_OrthoParams", "_LightPositionRange", "quarn_Ambient", "quarn_LightmapFade", "quarn_OcclusionMaskSelector",
    "quarn_ProbesOcclusion", "_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3",
    "_LightShadowData", "quarn_LightShadowBias", "_LightSplitsNear", "_LightSplitsFar", "quarn_ShadowSplitSpheres0",
    "quarn_ShadowSplitSpheres1", "quarn_ShadowSplitSpheres2", "quarn_ShadowSplitSpheres3",
    "quarn_ShadowSplitSqRadii", "quarn_ShadowCascadeScales", "quarn_ShadowFadeCenterAndType", "quarn_ShadowColor",
    "quarn_LODFade", "quarn_LightmapST", "quarn_DynamicLightmapST", "quarn_SHAr", "quarn_SHAg", "quarn_SHAb",
    "quarn_SHBr", "quarn_SHBg", "quarn_SHBb", "quarn_SHC", "_Time", "_SinTime", "_CosTime", "_PiTime",
    "quarn_DeltaTime", "quarn_4LightPosX0", "quarn_4LightPosY0", "quarn_4LightPosZ0", "quarn_4LightAtten0",
    "quarn_FogStart", "quarn_FogEnd", "quarn_FogDensity", "quarn_FogColor", "quarn_FogParams",
    "quarn_CameraWorldClipPlanes0", "quarn_CameraWorldClipPlanes1", "quarn_CameraWorldClipPlanes2",
    "quarn_CameraWorldClipPlanes3", "quarn_CameraWorldClipPlanes4", "quarn_CameraWorldClipPlanes5",
    "quarn_AmbientSky", "quarn_AmbientEquator", "quarn_AmbientGround", "quarn_IndirectSpecColor",
    "quarn_SpecCube0_HDR", "quarn_SpecCube0_BoxMax", "quarn_SpecCube0_BoxMin", "quarn_SpecCube0_ProbePosition",
    "quarn_SpecCube1_HDR", "quarn_SpecCube1_BoxMax", "quarn_SpecCube1_BoxMin", "quarn_SpecCube1_ProbePosition",
    "quarn_BillboardNormal", "quarn_BillboardTangent", "quarn_BillboardCameraParams", "quarn_ProbeVolumeMin",
    "quarn_ProbeVolumeSizeInv", "quarn_ProbeVolumeParams", "quarn_StereoEyeIndex",
    "quarn_LightIndicesOffsetAndCount"};
const NameAlias kVectorAliases[] = {
    {"glstate_light0_diffuse", 0},       {"glstate_light1_diffuse", 1},       {"glstate_light2_diffuse", 2},
    {"glstate_light3_diffuse", 3},       {"glstate_light0_position", 8},      {"glstate_light1_position", 9},
    {"glstate_light2_position", 10},     {"glstate_light3_position", 11},     {"glstate_light0_attenuation", 24},
    {"glstate_light1_attenuation", 25},  {"glstate_light2_attenuation", 26},  {"glstate_light3_attenuation", 27},
    {"glstate_light0_spotDirection", 16}, {"glstate_light1_spotDirection", 17}, {"glstate_light2_spotDirection", 18},
    {"glstate_light3_spotDirection", 19}};
const ArrayName kVectorArrays[] = {{"quarn_LightColor", 8, 0},         {"quarn_LightPosition", 8, 8},
                                   {"quarn_SpotDirection", 8, 16},     {"quarn_LightAtten", 8, 24},
                                   {"_ShadowOffsets", 4, 47},          {"quarn_ShadowSplitSpheres", 4, 55},
                                   {"quarn_CameraWorldClipPlanes", 6, 87}};

const char* const kMatrixNames[kBuiltinMatrixParamCount] = {
    "glstate_matrix_projection", "quarn_MatrixV", "quarn_MatrixInvV", "quarn_MatrixVP", "quarn_WorldToCamera",
    "quarn_CameraToWorld", "quarn_WorldToShadow0", "quarn_WorldToShadow1", "quarn_WorldToShadow2",
    "quarn_WorldToShadow3", "quarn_LightmapMatrix", "quarn_Projector", "quarn_ProjectorDistance",
    "quarn_ProjectorClip", "quarn_GUIClipTextureMatrix", "quarn_WorldToLight", "quarn_CameraProjection",
    "quarn_CameraInvProjection", "quarn_ProbeVolumeWorldToObject"};
const NameAlias kMatrixAliases[] = {
    {"_World2Shadow", 6},       {"_World2Shadow0", 6},      {"_World2Shadow1", 7},
    {"_World2Shadow2", 8},      {"_World2Shadow3", 9},      {"quarn_World2Shadow", 6},
    {"quarn_World2Shadow0", 6}, {"quarn_World2Shadow1", 7}, {"quarn_World2Shadow2", 8},
    {"quarn_World2Shadow3", 9}, {"_WorldToCamera", 4},      {"_CameraToWorld", 5},
    {"_GUIClipTextureMatrix", 14}, {"_LightMatrix0", 15},   {"_Projector", 11},
    {"_ProjectorDistance", 12}, {"_ProjectorClip", 13}};
const ArrayName kMatrixArrays[] = {{"quarn_WorldToShadow", 4, 6}};

const char* const kTextureNames[kBuiltinTextureParamCount] = {
    "white", "black", "red", "gray", "grey", "grayscaleRamp", "greyscaleRamp", "bump", "blackCube", "lightmap",
    "quarn_Lightmap", "quarn_LightmapInd", "quarn_ShadowMask", "quarn_DynamicLightmap",
    "quarn_DynamicDirectionality", "quarn_DynamicNormal", "_DitherMaskLOD", "_DitherMaskLOD2D",
    "quarn_RandomRotation16", "quarn_NHxRoughness", "quarn_SpecCube0", "quarn_SpecCube1", "quarn_ProbeVolumeSH"};

const char kNoninit[] = "<noninit>";

struct NameGroup
{
    dynamic_array<NameIndex> names{kMemDynamicArray};
    dynamic_array<uint16_t> arraySizes = dynamic_array<uint16_t>(kMemDynamicArray);

    void Build(const char* const* canonical, int count, const NameAlias* aliases, int aliasCount,
               const ArrayName* arrays, int arrayCount, bool withSizes)
    {
        names.reserve(static_cast<size_t>(count + aliasCount + arrayCount));
        for (int i = 0; i < count; ++i)
            names.push_back({canonical[i], i});
        for (int i = 0; i < aliasCount; ++i)
            names.push_back({aliases[i].name, aliases[i].index});
        if (withSizes)
            arraySizes.resize_initialized(static_cast<size_t>(count), uint16_t(1));
        for (int i = 0; i < arrayCount; ++i)
        {
            names.push_back({arrays[i].name, arrays[i].first});
            arraySizes[static_cast<size_t>(arrays[i].first)] = static_cast<uint16_t>(arrays[i].count);
        }
        // Insertion sort: the groups are small and built once.
        for (size_t i = 1; i < names.size(); ++i)
        {
            NameIndex e = names[i];
            size_t j = i;
            while (j > 0 && strcmp(names[j - 1].name, e.name) > 0)
            {
                names[j] = names[j - 1];
                --j;
            }
            names[j] = e;
        }
    }

    bool Find(const char* name, int* index) const
    {
        if (name == nullptr)
            return false;
        size_t lo = 0, hi = names.size();
        while (lo < hi)
        {
            size_t mid = lo + (hi - lo) / 2;
            if (strcmp(names[mid].name, name) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < names.size() && strcmp(names[lo].name, name) == 0)
        {
            *index = names[lo].index;
            return true;
        }
        return false;
    }
};

struct LookupRecord
{
    NameGroup groups[4];
};

LookupRecord* g_Record = nullptr;

template <size_t N>
constexpr int CountOf(const NameAlias (&)[N])
{
    return static_cast<int>(N);
}
template <size_t N>
constexpr int CountOf(const ArrayName (&)[N])
{
    return static_cast<int>(N);
}
} // namespace builtin_param_names_detail

void InitBuiltinShaderParamNames()
{
    using namespace builtin_param_names_detail;
    if (g_Record != nullptr)
        return;
    LookupRecord* r = QUARN_NEW(LookupRecord, kMemNewDelete)();
    r->groups[0].Build(kPerDrawMatrixNames, 6, kPerDrawMatrixAliases, CountOf(kPerDrawMatrixAliases), nullptr, 0,
                       false);
    r->groups[1].Build(kVectorNames, kBuiltinVectorParamCount, kVectorAliases, CountOf(kVectorAliases), kVectorArrays,
                       CountOf(kVectorArrays), true);
    r->groups[2].Build(kMatrixNames, kBuiltinMatrixParamCount, kMatrixAliases, CountOf(kMatrixAliases), kMatrixArrays,
                       CountOf(kMatrixArrays), true);
    r->groups[3].Build(kTextureNames, kBuiltinTextureParamCount, nullptr, 0, nullptr, 0, false);
    g_Record = r;
}

void CleanupBuiltinShaderParamNames()
{
    using namespace builtin_param_names_detail;
    if (g_Record == nullptr)
        return;
    QUARN_DELETE(g_Record, kMemNewDelete);
    g_Record = nullptr;
}

bool AreBuiltinShaderParamNamesInitialized()
{
    return builtin_param_names_detail::g_Record != nullptr;
}

bool FindBuiltinPerDrawMatrix(const char* name, int* index)
{
    using namespace builtin_param_names_detail;
    return g_Record != nullptr && g_Record->groups[0].Find(name, index);
}
bool FindBuiltinVector(const char* name, int* index)
{
    using namespace builtin_param_names_detail;
    return g_Record != nullptr && g_Record->groups[1].Find(name, index);
}
bool FindBuiltinMatrix(const char* name, int* index)
{
    using namespace builtin_param_names_detail;
    return g_Record != nullptr && g_Record->groups[2].Find(name, index);
}
bool FindBuiltinTexture(const char* name, int* index)
{
    using namespace builtin_param_names_detail;
    return g_Record != nullptr && g_Record->groups[3].Find(name, index);
}

uint16_t GetBuiltinVectorArraySize(int index)
{
    using namespace builtin_param_names_detail;
    if (g_Record == nullptr || index < 0 || index >= kBuiltinVectorParamCount)
        return 1;
    return g_Record->groups[1].arraySizes[static_cast<size_t>(index)];
}
uint16_t GetBuiltinMatrixArraySize(int index)
{
    using namespace builtin_param_names_detail;
    if (g_Record == nullptr || index < 0 || index >= kBuiltinMatrixParamCount)
        return 1;
    return g_Record->groups[2].arraySizes[static_cast<size_t>(index)];
}

const char* GetBuiltinMatrixName(int index)
{
    using namespace builtin_param_names_detail;
    return index >= 0 && index < kBuiltinMatrixParamCount ? kMatrixNames[index] : kNoninit;
}
const char* GetBuiltinVectorName(int index)
{
    using namespace builtin_param_names_detail;
    return index >= 0 && index < kBuiltinVectorParamCount ? kVectorNames[index] : kNoninit;
}
const char* GetBuiltinTextureName(int index)
{
    using namespace builtin_param_names_detail;
    return index >= 0 && index < kBuiltinTextureParamCount ? kTextureNames[index] : kNoninit;
}
