#pragma once
// Helpers that screen-space drawing code (GUI, text, image filters, shadows, deferred
// lighting, VR, video, the Metal back end) uses to set the device's matrices and viewport
// and to restore the matrices afterwards, keeping the device's clip-plane built-ins
// ("quarn_CameraWorldClipPlanes0" to "5") consistent with its projection and view.
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Rectf.h"

class GfxDevice;

// Index of "quarn_CameraWorldClipPlanes0" in the device's built-in vector block; the six
// planes follow it.
const int kBuiltinVectorCameraWorldClipPlanes0 = 87;

// Copies the device's world, view and projection matrices; on destruction sets projection,
// then view, then world back and refreshes the clip planes.
class DeviceMVPMatricesState
{
public:
    explicit DeviceMVPMatricesState(GfxDevice& device);
    ~DeviceMVPMatricesState();
    DeviceMVPMatricesState(const DeviceMVPMatricesState&) = delete;
    DeviceMVPMatricesState& operator=(const DeviceMVPMatricesState&) = delete;

    const Matrix4x4f& GetWorldMatrix() const { return m_World; }
    const Matrix4x4f& GetViewMatrix() const { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const { return m_Projection; }

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// Copies the device's view and projection matrices; on destruction sets projection, then
// view back and refreshes the clip planes. The world matrix in force when the scope ends
// stays in force (it is set again after the view, which resets it on the device).
class DeviceViewProjMatricesState
{
public:
    explicit DeviceViewProjMatricesState(GfxDevice& device);
    ~DeviceViewProjMatricesState();
    DeviceViewProjMatricesState(const DeviceViewProjMatricesState&) = delete;
    DeviceViewProjMatricesState& operator=(const DeviceViewProjMatricesState&) = delete;

    const Matrix4x4f& GetViewMatrix() const { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const { return m_Projection; }

private:
    GfxDevice& m_Device;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// The six clip-plane built-ins from the device's projection x view (as a camera's shader
// values are set), and the built-ins marked changed.
void SetDeviceClipPlanesFromMatrices(GfxDevice& device);

// Projection = orthographic (0, 1, 0, 1, near, far), view = identity.
void SetupDeviceOrthoMatrix(GfxDevice& device, float nearPlane, float farPlane);
// Projection = orthographic (x, x + width, y, y + height, -1, 100); view = identity when asked.
void SetupOrthoForRect(const Rectf& rect, GfxDevice& device, bool identityView);
// On the global device: viewport = the display's rectangle rounded to pixels, then
// SetupOrthoForRect with that rectangle and an identity view. Display 0 is the screen
// manager's size, another display its record's rendering size; an index that names no
// display uses the main display. Nothing happens without a device or a screen manager.
void SetupPixelViewportForDisplay(int displayIndex);
// On the global device: viewport = RectfToRectInt (rect). Nothing happens without a device.
void SetViewportFromRect(const Rectf& rect);
