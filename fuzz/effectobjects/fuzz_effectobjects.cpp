// Flares, lens flares and GUI textures come from scene files and bundles: each is read from fuzz
// bytes in the binary, byte-swapped and type-tree forms, checked, and used as drawing uses it: a
// flare's element images looked up in its layout and its vertices written into a buffer of the
// size the draw reserves, a GUI texture's screen rectangle and border grid worked out.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Rectf.h"
#include "engine/graphics/effects/CameraOverlays.h"
#include "engine/graphics/effects/Flare.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/object/Behaviour.h"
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
#include "fuzz/effectobjects/EffectObjectsFuzzSetup.h"

namespace effectobjectsfuzz
{
namespace detail
{
bool QuietEffectFuzz(int, const char*, va_list)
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

// Each element's image rectangle in the stored layout, then the vertices of every element into
// exactly four per element, with a guard region checked afterwards.
void UseFlare(Flare& flare)
{
    const dynamic_array<FlareElement>& elements = flare.GetElements();
    for (size_t i = 0; i < elements.size() && i < 256; ++i)
    {
        float rect[4];
        GetFlareImageRect(flare.GetTextureLayout(), elements[i].m_ImageIndex, 0.001f, 0.001f, rect);
    }
    const size_t count = elements.size() < 256 ? elements.size() : 256;
    if (count == 0)
        return;
    FlareDrawRecord record = {};
    record.worldToCamera.SetIdentity();
    record.cameraToWorld.SetIdentity();
    record.color = ColorRGBAf(1, 1, 1, 1);
    record.position = Vector3f(0.5f, 0.25f, 4.0f);
    record.brightness = 1.0f;
    record.fogDensity = 0.1f;
    record.doubleNear = 0.6f;
    record.halfTexelX = record.halfTexelY = 0.001f;
    record.layout = flare.GetTextureLayout();
    record.elementCount = int32_t(count);
    record.useFog = flare.GetUseFog();
    record.elements = elements.data();
    const size_t guard = 4;
    std::vector<OverlayVertex> vertices(count * 4 + guard);
    for (size_t i = count * 4; i < vertices.size(); ++i)
        vertices[i].color = 0xA5A5A5A5u;
    FillFlareVertices(record, vertices.data());
    for (size_t i = count * 4; i < vertices.size(); ++i)
        if (vertices[i].color != 0xA5A5A5A5u)
            __builtin_trap();
}

void UseGUITexture(GUITexture& texture)
{
    const Rectf camera(0.0f, 0.0f, 640.0f, 360.0f);
    const Rectf rect = texture.GetScreenRect(camera);
    float xs[4], ys[4], us[4], vs[4];
    texture.GetGrid(rect, xs, ys, us, vs);
}
} // namespace detail

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(detail::QuietEffectFuzz);
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetBehaviourClassImplementation();
    SetTransformClassImplementations();
    RegisterFlareClasses();
    RegisterGUITextureClasses();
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
    switch (selector & 3)
    {
    case 0:
        return Flare::GetTypeStatic();
    case 1:
        return LensFlare::GetTypeStatic();
    default:
        return GUITexture::GetTypeStatic();
    }
}
} // namespace effectobjectsfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = effectobjectsfuzz;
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
    if (type == Flare::GetTypeStatic())
        f::detail::UseFlare(*static_cast<Flare*>(object));
    else if (type == GUITexture::GetTypeStatic())
        f::detail::UseGUITexture(*static_cast<GUITexture*>(static_cast<Component*>(object)));
    DeleteObject(object);
    return 0;
}
