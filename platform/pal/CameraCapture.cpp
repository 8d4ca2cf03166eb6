#include "platform/pal/CameraCapture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

namespace pal
{
namespace cameracapture_detail
{
std::atomic<CameraCapture*> g_Capture{nullptr};

int Ioctl(int fd, unsigned long request, void* argument)
{
    int r;
    do
        r = v4l2_ioctl(fd, request, argument);
    while (r == -1 && errno == EINTR);
    return r;
}

bool CanCapture(const v4l2_capability& cap)
{
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
}

// One V4L2 capture: memory-mapped buffers filled by the driver, RGB24 (converted by libv4l2
// from whatever the camera gives) widened to BGRA on the capture thread.
class V4L2Session final : public CameraSession
{
public:
    ~V4L2Session() override
    {
        m_Running.store(false);
        if (m_Thread.joinable())
            m_Thread.join();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(m_Fd, VIDIOC_STREAMOFF, &type);
        for (Mapping& m : m_Mappings)
            v4l2_munmap(m.start, m.length);
        v4l2_close(m_Fd);
    }

    static std::unique_ptr<CameraSession> Open(const std::string& path, int32_t width, int32_t height,
                                               int32_t frameRate)
    {
        const int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        std::unique_ptr<V4L2Session> s(new V4L2Session(fd));
        if (!s->Configure(width, height, frameRate))
            return nullptr;
        s->m_Running.store(true);
        s->m_Thread = std::thread([p = s.get()] { p->Run(); });
        return s;
    }

    void Pause() override { m_Paused.store(true); }
    void Resume() override { m_Paused.store(false); }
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
        std::copy(m_Frame.begin(), m_Frame.end(), pixels);
        return true;
    }

private:
    struct Mapping
    {
        void* start;
        size_t length;
    };

    explicit V4L2Session(int fd) : m_Fd(fd) {}

    bool Configure(int32_t width, int32_t height, int32_t frameRate)
    {
        v4l2_format format = {};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(m_Fd, VIDIOC_G_FMT, &format) != 0)
            return false;
        if (width > 0 && height > 0)
        {
            format.fmt.pix.width = uint32_t(width);
            format.fmt.pix.height = uint32_t(height);
        }
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (Ioctl(m_Fd, VIDIOC_S_FMT, &format) != 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24)
            return false;
        m_Width = int32_t(format.fmt.pix.width);
        m_Height = int32_t(format.fmt.pix.height);
        m_Stride = format.fmt.pix.bytesperline != 0 ? format.fmt.pix.bytesperline : uint32_t(m_Width) * 3;
        if (!IsAcceptableCameraFrameSize(m_Width, m_Height) || m_Stride < uint32_t(m_Width) * 3)
            return false;
        if (frameRate > 0)
        {
            v4l2_streamparm parm = {};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            parm.parm.capture.timeperframe.numerator = 1;
            parm.parm.capture.timeperframe.denominator = uint32_t(frameRate);
            Ioctl(m_Fd, VIDIOC_S_PARM, &parm); // a camera without rate control keeps its own
        }
        v4l2_requestbuffers request = {};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(m_Fd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0)
            return false;
        for (uint32_t i = 0; i < request.count; ++i)
        {
            v4l2_buffer buffer = {};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (Ioctl(m_Fd, VIDIOC_QUERYBUF, &buffer) != 0)
                return false;
            void* start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_Fd, buffer.m.offset);
            if (start == MAP_FAILED)
                return false;
            m_Mappings.push_back({start, buffer.length});
            if (Ioctl(m_Fd, VIDIOC_QBUF, &buffer) != 0)
                return false;
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        return Ioctl(m_Fd, VIDIOC_STREAMON, &type) == 0;
    }

    void Run()
    {
        while (m_Running.load())
        {
            pollfd p = {m_Fd, POLLIN, 0};
            // Bounded so a stop is seen even when the camera sends nothing.
            if (poll(&p, 1, 100) <= 0)
                continue;
            v4l2_buffer buffer = {};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (Ioctl(m_Fd, VIDIOC_DQBUF, &buffer) != 0)
                continue;
            if (buffer.index < m_Mappings.size() && !m_Paused.load())
                Take(static_cast<const uint8_t*>(m_Mappings[buffer.index].start),
                     std::min<size_t>(buffer.bytesused, m_Mappings[buffer.index].length));
            Ioctl(m_Fd, VIDIOC_QBUF, &buffer);
        }
    }

    // A frame shorter than its announced size is dropped.
    void Take(const uint8_t* data, size_t bytes)
    {
        const size_t needed = size_t(m_Stride) * size_t(m_Height - 1) + size_t(m_Width) * 3;
        if (bytes < needed)
            return;
        m_Staging.resize(size_t(m_Width) * size_t(m_Height));
        for (int32_t y = 0; y < m_Height; ++y)
        {
            const uint8_t* row = data + size_t(y) * m_Stride;
            uint32_t* out = m_Staging.data() + size_t(y) * size_t(m_Width);
            for (int32_t x = 0; x < m_Width; ++x)
            {
                const uint8_t* p = row + size_t(x) * 3;
                // Memory bytes blue, green, red, alpha.
                out[x] = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | 0xFF000000u;
            }
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Frame.swap(m_Staging);
        m_FrameWidth = m_Width;
        m_FrameHeight = m_Height;
        ++m_FrameNumber;
    }

    int m_Fd;
    int32_t m_Width = 0, m_Height = 0;
    uint32_t m_Stride = 0;
    std::vector<Mapping> m_Mappings;
    std::vector<uint32_t> m_Staging;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Paused{false};
    std::thread m_Thread;
    std::mutex m_Lock;
    std::vector<uint32_t> m_Frame;
    int32_t m_FrameWidth = 0, m_FrameHeight = 0;
    uint64_t m_FrameNumber = 0;
};
} // namespace cameracapture_detail

std::string CameraNameFromDriver(const uint8_t* field, size_t fieldSize)
{
    size_t n = 0;
    while (n < fieldSize && field[n] != 0)
        ++n;
    std::string out;
    size_t i = 0;
    while (i < n)
    {
        const uint8_t c = field[i];
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = length != 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k)
            valid = (field[i + k] & 0xC0) == 0x80;
        if (valid && length > 1)
        {
            // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
            uint32_t cp = c & (0xFF >> (length + 1));
            for (size_t k = 1; k < length; ++k)
                cp = cp << 6 | (field[i + k] & 0x3F);
            const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= minimum[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (!valid)
        {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(field + i), length);
        i += length;
    }
    return out;
}

bool IsAcceptableCameraFrameSize(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= 16384 && height <= 16384;
}

V4L2CameraCapture::V4L2CameraCapture(std::string deviceFolder) : m_Folder(std::move(deviceFolder)) {}

std::vector<std::string> V4L2CameraCapture::CapturePaths(std::vector<CameraDevice>* devices)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(m_Folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
            if (std::strncmp(entry->d_name, "video", 5) == 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    // video2 before video10: by number, then by name.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::string> paths;
    for (const std::string& name : names)
    {
        const std::string path = m_Folder + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        const int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability cap = {};
        const bool capture = cameracapture_detail::Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 &&
                             cameracapture_detail::CanCapture(cap);
        v4l2_close(fd);
        if (!capture)
            continue;
        paths.push_back(path);
        if (devices != nullptr)
            devices->push_back({CameraNameFromDriver(cap.card, sizeof(cap.card)), false});
    }
    return paths;
}

std::vector<CameraDevice> V4L2CameraCapture::Devices()
{
    std::vector<CameraDevice> devices;
    CapturePaths(&devices);
    return devices;
}

std::unique_ptr<CameraSession> V4L2CameraCapture::Start(int32_t index, int32_t width, int32_t height,
                                                        int32_t frameRate)
{
    const std::vector<std::string> paths = CapturePaths(nullptr);
    if (index < 0 || size_t(index) >= paths.size())
        return nullptr;
    return cameracapture_detail::V4L2Session::Open(paths[size_t(index)], width, height, frameRate);
}

CameraCapture& GetCameraCapture()
{
    if (CameraCapture* c = cameracapture_detail::g_Capture.load())
        return *c;
    static V4L2CameraCapture linuxBackend;
    return linuxBackend;
}

void SetCameraCapture(CameraCapture* capture)
{
    cameracapture_detail::g_Capture.store(capture);
}
} // namespace pal
