// Line and trail renderers come from scene files and bundles: each is read from fuzz bytes in the
// binary, byte-swapped and type-tree forms, checked, and its ribbon built into a buffer of exactly
// the vertex count the renderer reserves, as the geometry jobs do.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/lines/LineGeometryBuilder.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/LineRenderer.h"
#include "engine/graphics/lines/TrailRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "fuzz/lineobjects/LineObjectsFuzzSetup.h"

namespace lineobjectsfuzz
{
namespace detail
{
// Bigger ribbons are legal but only cost time here; the renderers' own limit is tested elsewhere.
const uint64_t kFuzzVertexBytes = 4u << 20;

bool QuietLineFuzz(int, const char*, va_list)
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

// The builder writes exactly LineVertexCount vertices of the parameters' stride for n + L points;
// a guard region past the end catches any write beyond it even without a sanitizer.
void BuildRibbon(const LineParameters& parameters, const Vector3f* positions, int32_t n, bool closed)
{
    if (n < 2)
        return;
    const uint64_t vertices = LineVertexCount64(n, closed, parameters.numCornerVertices, parameters.numCapVertices);
    const uint64_t bytes = vertices * parameters.GetStripVertexStride();
    if (bytes == 0 || bytes > kFuzzVertexBytes)
        return;
    const size_t guard = 64;
    std::vector<uint8_t> buffer(size_t(bytes) + guard, 0xA5);
    Matrix4x4f identity;
    identity.SetIdentity();
    BuildLineGeometry(buffer.data(), parameters, identity, identity, positions, n + (closed ? 1 : 0), closed);
    for (size_t i = size_t(bytes); i < buffer.size(); ++i)
        if (buffer[i] != 0xA5)
            __builtin_trap();
}

void UseLine(LineRenderer& line)
{
    line.HasDrawableSize();
    BuildRibbon(line.GetParameters(), line.GetPositionData(), line.GetPositionCount(), line.GetLoop());
    if (line.GetPositionCount() <= 4096)
        line.Simplify(0.05f);
    BuildRibbon(line.GetParameters(), line.GetPositionData(), line.GetPositionCount(), line.GetLoop());
}

void UseTrail(TrailRenderer& trail)
{
    const int32_t count = trail.GetPositionCount();
    if (count < 0 || count > 65536)
        return;
    std::vector<Vector3f> points(size_t(count) + 1);
    const int32_t got = trail.GetPositions(points.data(), count);
    if (got < 0 || got > count)
        __builtin_trap();
    for (int32_t i = 0; i < got; ++i)
        trail.GetPosition(i);
    BuildRibbon(trail.GetParameters(), points.data(), got, false);
    trail.RemoveExpiredPoints(false);
    trail.Clear();
}
} // namespace detail

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(detail::QuietLineFuzz);
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetTransformClassImplementations();
    RegisterRendererClasses();
    RegisterLineRendererClass();
    RegisterTrailRendererClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    GetMessageHandler().ResolveCallbacks();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    InstallNamedObjectTransfers();
    InstallTransformTransfers();
}

const Type* ClassOfSelector(uint8_t selector)
{
    return (selector & 1) != 0 ? TrailRenderer::GetTypeStatic() : LineRenderer::GetTypeStatic();
}
} // namespace lineobjectsfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = lineobjectsfuzz;
    f::InitializeOnce();
    if (size == 0)
        return 0;
    const int form = (data[0] >> 2) & 3;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    const Type* type = f::ClassOfSelector(data[0]);
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    if (form == 2)
        f::detail::ReadWithTree(*object, bytes);
    else
        ReadObjectFromBuffer(*object, bytes, form == 1 ? uint32_t(kSwapEndianess) : 0u);
    object->CheckConsistency();
    if (type == TrailRenderer::GetTypeStatic())
        f::detail::UseTrail(*static_cast<TrailRenderer*>(static_cast<Component*>(object)));
    else
        f::detail::UseLine(*static_cast<LineRenderer*>(static_cast<Component*>(object)));
    DeleteObject(object);
    return 0;
}
