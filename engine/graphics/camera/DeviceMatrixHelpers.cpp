#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/core/geometry/Plane.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/ScreenManager.h"

static_assert(kBuiltinVectorCameraWorldClipPlanes0 + kPlaneFrustumCount <= kBuiltinVectorParamCount,
              "the clip planes lie inside the built-in vector block");

DeviceMVPMatricesState::DeviceMVPMatricesState(GfxDevice& device) : m_Device(device)
{
    CopyMatrix4x4(device.GetWorldMatrix(), m_World);
    CopyMatrix4x4(device.GetViewMatrix(), m_View);
    CopyMatrix4x4(device.GetProjectionMatrix(), m_Projection);
}

DeviceMVPMatricesState::~DeviceMVPMatricesState()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
    SetDeviceClipPlanesFromMatrices(m_Device);
}

DeviceViewProjMatricesState::DeviceViewProjMatricesState(GfxDevice& device) : m_Device(device)
{
    CopyMatrix4x4(device.GetViewMatrix(), m_View);
    CopyMatrix4x4(device.GetProjectionMatrix(), m_Projection);
}

DeviceViewProjMatricesState::~DeviceViewProjMatricesState()
{
    // Setting the view resets the device's world matrix to identity; the scope's world
    // matrix is neither saved nor restored, so the one in force now is kept.
    Matrix4x4f world;
    CopyMatrix4x4(m_Device.GetWorldMatrix(), world);
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(world);
    SetDeviceClipPlanesFromMatrices(m_Device);
}

void SetDeviceClipPlanesFromMatrices(GfxDevice& device)
{
    Matrix4x4f viewProjection;
    MultiplyMatrices4x4(device.GetProjectionMatrix(), device.GetViewMatrix(), viewProjection);
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(viewProjection, planes);
    GfxDeviceState& state = device.GetStateForWrite();
    for (int i = 0; i < kPlaneFrustumCount; ++i)
    {
        float* v = state.builtinVectors[kBuiltinVectorCameraWorldClipPlanes0 + i];
        v[0] = planes[i].normal.x;
        v[1] = planes[i].normal.y;
        v[2] = planes[i].normal.z;
        v[3] = planes[i].distance;
    }
    state.builtinParamsDirty = true;
}

void SetupDeviceOrthoMatrix(GfxDevice& device, float nearPlane, float farPlane)
{
    Matrix4x4f projection;
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, nearPlane, farPlane);
    device.SetProjectionMatrix(projection);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
}

void SetupOrthoForRect(const Rectf& rect, GfxDevice& device, bool identityView)
{
    Matrix4x4f projection;
    projection.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    device.SetProjectionMatrix(projection);
    if (identityView)
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        device.SetViewMatrix(identity);
    }
}

void SetupPixelViewportForDisplay(int displayIndex)
{
    GfxDevice* device = GetGfxDevice();
    ScreenManager* screen = GetScreenManagerPtr();
    if (device == nullptr || screen == nullptr)
        return;
    const Rectf rect = screen->GetDisplayRect(displayIndex);
    device->SetViewport(RectfToRectInt(rect));
    SetupOrthoForRect(rect, *device, true);
}

void SetViewportFromRect(const Rectf& rect)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetViewport(RectfToRectInt(rect));
}
