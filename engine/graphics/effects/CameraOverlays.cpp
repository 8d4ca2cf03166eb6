#include "engine/graphics/effects/CameraOverlays.h"

#include <cstring>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/core/geometry/ChannelInfo.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/effects/Flare.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/GameObject.h"

namespace cameraoverlays_detail
{
CameraEffectHooks g_EffectHooks;

template <class T>
T* EnabledComponent(Camera& camera)
{
    GameObject* go = camera.GetGameObjectPtr();
    if (go == nullptr)
        return nullptr;
    T* component = go->QueryComponent<T>();
    return component != nullptr && component->GetEnabled() ? component : nullptr;
}
} // namespace cameraoverlays_detail

CameraEffectHooks& GetCameraEffectHooks()
{
    return cameraoverlays_detail::g_EffectHooks;
}

void DrawCameraOverlays(Camera& camera, int32_t which)
{
    namespace d = cameraoverlays_detail;
    GlobalShaderState* context = GlobalShaderState::Get();
    if (context == nullptr)
        return;
    if (which == 0)
    {
        if (d::g_EffectHooks.renderHalos != nullptr)
            d::g_EffectHooks.renderHalos(camera, *context);
        if (d::EnabledComponent<FlareLayer>(camera) != nullptr)
            GetFlareManager().RenderFlares(camera.GetWorldToCameraMatrix());
        return;
    }
    if (GUILayer* layer = d::EnabledComponent<GUILayer>(camera))
        layer->Render(camera.GetCullingMask(), *context, camera.GetPixelRect());
}

void InstallCameraOverlays()
{
    CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    if (hooks.drawCameraOverlays == nullptr)
        hooks.drawCameraOverlays = &DrawCameraOverlays;
}

VertexDeclaration* GetOverlayVertexDeclaration(GfxDevice& device)
{
    ChannelInfo channels[kShaderChannelCount];
    std::memset(channels, 0, sizeof(channels));
    channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
    channels[kShaderChannelColor] = {0, 12, kChannelFormatColor, 4};
    channels[kShaderChannelTexCoord0] = {0, 16, kChannelFormatFloat, 2};
    return device.GetVertexDeclaration(channels);
}
