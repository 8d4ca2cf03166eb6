// Cameras, graphics and quality settings and tags come from scene and managers files and
// bundles: each is read from fuzz bytes in the binary, byte-swapped and type-tree forms, then
// checked, woken and used the way the engine uses it after loading.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TagManagerTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "fuzz/graphicsobjects/GraphicsObjectsFuzzSetup.h"

namespace graphicsobjectsfuzz
{
namespace detail
{
bool Quiet(int, const char*, va_list)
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

void UseCamera(Camera& camera)
{
    camera.GetWorldToClipMatrix();
    camera.GetPlainProjection(camera.GetFar());
    camera.GetProjectionNear();
    camera.GetProjectionFar();
    camera.IsValidToRender();
    camera.GetScreenViewportRect();
    const Vector3f s = camera.WorldToScreenPoint(Vector3f(1.0f, 2.0f, 3.0f));
    camera.ScreenToWorldPoint(s);
    camera.WorldToViewportPoint(Vector3f(0.0f, 0.0f, 5.0f));
    camera.ScreenPointToRay(Vector3f(10.0f, 10.0f, 0.0f));
    camera.ViewportPointToRay(Vector3f(0.5f, 0.5f, 0.0f));
    camera.ViewportToCameraPoint(Vector3f(0.5f, 0.5f, 3.0f));
    Vector3f corners[4];
    camera.CalculateFrustumCorners(camera.GetNormalizedViewportRect(), camera.GetFar(), camera.GetStereoTargetEye(),
                                   corners);
    camera.CalculateObliqueMatrix(Vector4f(0.0f, 0.0f, -1.0f, -camera.GetNear()));
    camera.CalculateFarPlaneWorldSpaceLength();
}

void UseQuality(QualitySettings& quality)
{
    quality.GetCurrent();
    dynamic_array<core::string> names(kMemTempAlloc);
    quality.GetNames(names);
    quality.SetCurrentIndex(quality.GetCurrentIndex() + 1, true);
    quality.SetResolutionScalingFixedDPIFactor(quality.GetCurrent().resolutionScalingFixedDPIFactor);
}

void UseGraphics(GraphicsSettings& graphics)
{
    for (int feature = -1; feature <= kBuiltinFeatureCount; ++feature)
        graphics.GetBuiltinShaderSettings(feature);
    graphics.SelectPlatformDefines();
    graphics.WarmUpPreloadedShaders();
    graphics.GetCurrentTierSettings();
}

void UseTags(TagManager& tags)
{
    for (int32_t value = -3; value <= 3; ++value)
    {
        tags.GetSortingLayerIDFromValue(value);
        tags.GetSortingLayerNameFromValue(value);
    }
    tags.GetLayerName(31);
}
} // namespace detail

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(detail::Quiet);
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetBehaviourClassImplementation();
    SetTransformClassImplementations();
    TagManager::RegisterClassImplementation();
    RegisterCameraClass();
    RegisterProjectGraphicsManagerClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    GetMessageHandler().ResolveCallbacks();
    RegisterBasicTypeConversions();
    InstallTransformTransfers();
    InstallBehaviourTransfers();
    InstallTagManagerTransfers();
}

const Type* ClassOfSelector(uint8_t selector)
{
    static const Type* const kClasses[4] = {&TypeStorage::Camera, &TypeStorage::QualitySettings,
                                            &TypeStorage::GraphicsSettings, &TypeStorage::TagManager};
    return kClasses[selector & 3];
}
} // namespace graphicsobjectsfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace g = graphicsobjectsfuzz;
    g::InitializeOnce();
    if (size == 0)
        return 0;
    const int form = (data[0] >> 2) & 3;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    const Type* type = g::ClassOfSelector(data[0]);
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    if (form == 2)
        g::detail::ReadWithTree(*object, bytes);
    else
        ReadObjectFromBuffer(*object, bytes, form == 1 ? uint32_t(kSwapEndianess) : 0u);
    object->CheckConsistency();
    object->PostLoad(0);
    if (type == &TypeStorage::Camera)
        g::detail::UseCamera(*static_cast<Camera*>(object));
    else if (type == &TypeStorage::QualitySettings)
        g::detail::UseQuality(*static_cast<QualitySettings*>(object));
    else if (type == &TypeStorage::GraphicsSettings)
        g::detail::UseGraphics(*static_cast<GraphicsSettings*>(object));
    else
        g::detail::UseTags(*static_cast<TagManager*>(object));
    DeleteObject(object);
    return 0;
}
