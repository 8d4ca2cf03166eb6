#pragma once
// A camera-capture backend for tests: cameras with names and facing flags, a start that may
// answer no session, and frames made on demand (from the caller's thread or from a thread of
// their own) as one colour that encodes the frame number, at a size the test may change.
// Install with Install() and remove with Uninstall() (or let it go out of scope).
#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/pal/CameraCapture.h"

namespace pal
{
class ScriptedCameraCapture final : public CameraCapture
{
public:
    class Session final : public CameraSession
    {
    public:
        Session(int32_t width, int32_t height) : m_Width(width), m_Height(height) {}
        void Pause() override
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Paused = true;
        }
        void Resume() override
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Paused = false;
        }
        void FrameSize(int32_t& width, int32_t& height) override
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            width = m_FrameWidth;
            height = m_FrameHeight;
        }
        uint64_t FrameNumber() override
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            return m_FrameNumber;
        }
        bool CopyFrame(uint32_t* pixels, int32_t width, int32_t height) override
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_FrameNumber == 0 || width != m_FrameWidth || height != m_FrameHeight)
                return false;
            std::fill(pixels, pixels + size_t(width) * size_t(height), ColorOf(m_FrameNumber));
            return true;
        }
        // The size of the frames delivered from now on.
        void SetSize(int32_t width, int32_t height)
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Width = width;
            m_Height = height;
        }
        // One frame, as a camera delivers it; dropped while paused.
        void DeliverFrame()
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_Paused)
                return;
            m_FrameWidth = m_Width;
            m_FrameHeight = m_Height;
            ++m_FrameNumber;
        }
        // The same from a delivery thread of its own, joined before returning.
        void DeliverFrameFromThread()
        {
            std::thread delivery([this] { DeliverFrame(); });
            delivery.join();
        }
        bool IsPaused()
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            return m_Paused;
        }

    private:
        std::mutex m_Lock;
        int32_t m_Width, m_Height;
        int32_t m_FrameWidth = 0, m_FrameHeight = 0;
        uint64_t m_FrameNumber = 0;
        bool m_Paused = false;
    };

    // Frame n's colour (bytes blue, green, red, alpha): blue = n, green = 255 - n, red = 128,
    // opaque.
    static uint32_t ColorOf(uint64_t frame)
    {
        const uint32_t n = uint32_t(frame & 0xFF);
        return n | (255u - n) << 8 | 128u << 16 | 0xFF000000u;
    }

    std::vector<CameraDevice> devices;
    bool refuseStart = false;
    // Sessions started, in order (owned by whoever started them; null once destroyed).
    std::vector<Session*> sessions;
    struct StartRequest
    {
        int32_t index, width, height, frameRate;
    };
    std::vector<StartRequest> starts;

    ~ScriptedCameraCapture() override { Uninstall(); }
    void Install() { SetCameraCapture(this); }
    void Uninstall()
    {
        if (&GetCameraCapture() == this)
            SetCameraCapture(nullptr);
    }

    std::vector<CameraDevice> Devices() override { return devices; }
    std::unique_ptr<CameraSession> Start(int32_t index, int32_t width, int32_t height, int32_t frameRate) override
    {
        starts.push_back({index, width, height, frameRate});
        if (refuseStart || index < 0 || size_t(index) >= devices.size())
            return nullptr;
        auto session = std::make_unique<TrackedSession>(this, width > 0 ? width : 640, height > 0 ? height : 480);
        sessions.push_back(session->Inner());
        return session;
    }

private:
    // Clears its entry in `sessions` when destroyed, so a test sees stopped captures.
    class TrackedSession final : public CameraSession
    {
    public:
        TrackedSession(ScriptedCameraCapture* owner, int32_t width, int32_t height)
            : m_Owner(owner), m_Session(width, height)
        {
        }
        ~TrackedSession() override
        {
            std::replace(m_Owner->sessions.begin(), m_Owner->sessions.end(), static_cast<Session*>(&m_Session),
                         static_cast<Session*>(nullptr));
        }
        void Pause() override { m_Session.Pause(); }
        void Resume() override { m_Session.Resume(); }
        void FrameSize(int32_t& width, int32_t& height) override { m_Session.FrameSize(width, height); }
        uint64_t FrameNumber() override { return m_Session.FrameNumber(); }
        bool CopyFrame(uint32_t* pixels, int32_t width, int32_t height) override
        {
            return m_Session.CopyFrame(pixels, width, height);
        }
        Session* Inner() { return &m_Session; }

    private:
        ScriptedCameraCapture* m_Owner;
        Session m_Session;
    };
};
} // namespace pal
