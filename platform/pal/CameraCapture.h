#pragma once
// Camera capture: the device's cameras, and sessions that capture one camera's frames as 32-bit
// pixels (bytes blue, green, red, alpha). The Linux backend captures V4L2 devices through
// libv4l2 on a capture thread of each session; a machine without cameras lists none. The test
// backend (testing/ScriptedCameraCapture.h) is scripted. Sessions keep the newest frame only;
// the reader takes it under the session's lock, from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pal
{
struct CameraDevice
{
    std::string name; // UTF-8, at most 31 bytes from the driver
    bool frontFacing = false;
};

class CameraSession
{
public:
    virtual ~CameraSession() = default;
    // A paused session drops the frames it receives.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // The newest frame's size (0 x 0 before the first frame).
    virtual void FrameSize(int32_t& width, int32_t& height) = 0;
    // Counts the frames received; a change tells that a new frame is there.
    virtual uint64_t FrameNumber() = 0;
    // Copies the newest frame when its size is width x height; false otherwise.
    virtual bool CopyFrame(uint32_t* pixels, int32_t width, int32_t height) = 0;
    virtual int32_t RotationAngle() { return 0; }
    virtual bool VerticallyMirrored() { return false; }
};

class CameraCapture
{
public:
    virtual ~CameraCapture() = default;
    virtual std::vector<CameraDevice> Devices() = 0;
    // Starts camera `index` at (about) the requested size and rate (0: the camera's choice);
    // null when it cannot start. Destroying the session stops the capture.
    virtual std::unique_ptr<CameraSession> Start(int32_t index, int32_t width, int32_t height, int32_t frameRate) = 0;
};

// V4L2 capture devices ("video*" character devices of `deviceFolder` that can capture).
class V4L2CameraCapture final : public CameraCapture
{
public:
    explicit V4L2CameraCapture(std::string deviceFolder = "/dev");
    std::vector<CameraDevice> Devices() override;
    std::unique_ptr<CameraSession> Start(int32_t index, int32_t width, int32_t height, int32_t frameRate) override;

private:
    std::vector<std::string> CapturePaths(std::vector<CameraDevice>* devices);
    std::string m_Folder;
};

// A driver's card name as UTF-8: cut at its fixed field (or its first zero byte), invalid bytes
// replaced by U+FFFD.
std::string CameraNameFromDriver(const uint8_t* field, size_t fieldSize);
// Whether a frame of this size may be taken (both sides 1 to 16384).
bool IsAcceptableCameraFrameSize(int64_t width, int64_t height);

// The process's backend (V4L2 over /dev unless a test installed another; null restores).
CameraCapture& GetCameraCapture();
void SetCameraCapture(CameraCapture* capture);
} // namespace pal
