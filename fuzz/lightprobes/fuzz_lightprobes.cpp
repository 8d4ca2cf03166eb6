// Light probe assets come from scene files and bundles: each is read from fuzz bytes in the
// binary, byte-swapped and type-tree forms, validated as loading does, then used the way
// renderers and the GI glue use it: a walk from every tetrahedron and the probe-set lookups.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/lighting/LightProbes.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Object.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "fuzz/lightprobes/LightProbesFuzzSetup.h"

namespace lightprobesfuzz
{
namespace detail
{
bool QuietLightProbesFuzz(int, const char*, va_list)
{
    return false;
}

void ReadWithTree(Object& object, dynamic_array<uint8_t>& bytes)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}

void UseProbes(LightProbes& probes)
{
    const LightProbeData& data = probes.GetData();
    const dynamic_array<LightProbeTetrahedron>& cells = data.m_Tetrahedralization.m_Tetrahedra;
    float weights[4];
    float ray = 0.0f;
    for (size_t i = 0; i < cells.size() && i < 256; ++i)
    {
        // The centre of the cell's corners, and a point far out along its first hull ray.
        Vector3f centre;
        int corners = 0;
        for (int k = 0; k < 4; ++k)
            if (uint32_t(cells[i].indices[k]) < uint32_t(data.m_Positions.size()))
            {
                centre = centre + data.m_Positions[size_t(cells[i].indices[k])];
                ++corners;
            }
        if (corners != 0)
            centre = centre / float(corners);
        int32_t hint = int32_t(i);
        data.GetInterpolationWeights(centre, hint, weights, ray);
        hint = int32_t(i);
        data.GetInterpolationWeights(centre * 3.0f + Vector3f(100.0f, -50.0f, 7.0f), hint, weights, ray);
    }
    ProbeSetLookup lookup(kMemTempAlloc);
    BuildProbeSetLookup(data, lookup);
    for (const ProbeSetIndex& set : data.m_ProbeSets)
    {
        FindProbeSetOffset(lookup, set.m_Hash);
        int32_t offset = 0, size = 0;
        probes.FindNonTetrahedralizedProbeSet(set.m_Hash, offset, size);
        for (int32_t p = offset; p >= 0 && p < offset + size; ++p)
        {
            SphericalHarmonicsL2 sh;
            probes.GetProbeCoefficients(p, 1.0f, sh);
            if (!probes.GetBakedLightOcclusion().empty())
                probes.GetBakedLightOcclusion()[size_t(p)].GetOcclusion(0);
        }
    }
}
} // namespace detail

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(detail::QuietLightProbesFuzz);
    InitializeObjectModelRuntime();
    RegisterLightProbesClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    GetMessageHandler().ResolveCallbacks();
    RegisterBasicTypeConversions();
    InstallNamedObjectTransfers();
}
} // namespace lightprobesfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = lightprobesfuzz;
    f::InitializeOnce();
    if (size == 0)
        return 0;
    const int form = data[0] & 3;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    Object* object = Object::Produce(&TypeStorage::LightProbes, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    if (form == 2)
        f::detail::ReadWithTree(*object, bytes);
    else
        ReadObjectFromBuffer(*object, bytes, form == 1 ? uint32_t(kSwapEndianess) : 0u);
    object->PostLoad(0);
    f::detail::UseProbes(*static_cast<LightProbes*>(object));
    DeleteObject(object);
    return 0;
}
