#include "platform/pal/ImagePicker.h"

#include "platform/pal/Application.h"
#include "platform/pal/Image.h"
#include "platform/pal/ImageCodecs.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/TiedChild.h"

#include <csignal>
#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace pal
{
const char* const kMediaTypeImage = "public.image";

namespace imagepicker_detail
{
ZenityImagePicker g_Zenity;
std::atomic<ImagePickerService*> g_Service{&g_Zenity};

bool IsExecutable(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: as given when it holds a '/', else the first match on PATH.
std::string FindProgram(const std::string& program)
{
    if (program.empty())
        return std::string();
    if (program.find('/') != std::string::npos)
        return IsExecutable(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size())
    {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string folder = list.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/')
        {
            std::string candidate = folder + "/" + program;
            if (IsExecutable(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

bool HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}
} // namespace imagepicker_detail

PickedMediaInfo MakePickedMediaInfo(const std::string& path, bool allowsEditing)
{
    PickedMediaInfo info;
    info.mediaType = kMediaTypeImage;
    info.originalImage = LoadImageFile(path);
    if (info.originalImage && allowsEditing)
        info.editedImage = CentredSquareImage(*info.originalImage);
    return info;
}

std::shared_ptr<ImagePickerController> ImagePickerController::Make()
{
    return std::shared_ptr<ImagePickerController>(new ImagePickerController());
}

bool ImagePickerController::IsSourceTypeAvailable(ImagePickerSourceType source)
{
    return GetImagePickerService().IsSourceTypeAvailable(source);
}

bool ImagePickerController::IsCameraDeviceAvailable(ImagePickerCameraDevice device)
{
    return GetImagePickerService().IsCameraDeviceAvailable(device);
}

void ImagePickerController::DeliverPicked(const PickedMediaInfo& info)
{
    if (m_Answered)
        return;
    m_Answered = true;
    std::shared_ptr<ImagePickerController> self = shared_from_this();
    if (m_Delegate)
        m_Delegate->DidFinishPickingMedia(*this, info);
    else
        DismissPresented(*this, true);
}

void ImagePickerController::DeliverCancel()
{
    if (m_Answered)
        return;
    m_Answered = true;
    std::shared_ptr<ImagePickerController> self = shared_from_this();
    if (m_Delegate)
        m_Delegate->DidCancel(*this);
    else
        DismissPresented(*this, true);
}

void ImagePickerController::ViewDidAppear(bool animated)
{
    ViewController::ViewDidAppear(animated);
    GetImagePickerService().Begin(shared_from_this());
}

ZenityImagePicker::ZenityImagePicker(std::string program) : m_Program(std::move(program))
{
}

ZenityImagePicker::~ZenityImagePicker()
{
    // A selection still open belongs to the user; do not hold the process's exit for it.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Worker.joinable())
        m_Worker.detach();
}

bool ZenityImagePicker::IsSourceTypeAvailable(ImagePickerSourceType source)
{
    if (source == ImagePickerSourceType::kCamera)
        return false;
    return imagepicker_detail::HasDisplay() && !imagepicker_detail::FindProgram(m_Program).empty();
}

std::string ZenityImagePicker::RunSelection(const std::string& program)
{
    std::string path = imagepicker_detail::FindProgram(program);
    if (path.empty())
        return std::string();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::string();
    std::vector<std::string> argv = {path, "--file-selection", "--title=Choose a picture",
                                     "--file-filter=Pictures | *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG"};
    // Tied to the client: the chooser goes with it, however it ends.
    const pid_t pid = StartTiedChild(argv, {{fds[1], 1}}, SIGTERM);
    ::close(fds[1]);
    if (pid < 0)
    {
        ::close(fds[0]);
        Log(LogLevel::kWarning, "The picture chooser could not be started");
        return std::string();
    }
    std::string output;
    char buffer[4096];
    for (;;)
    {
        ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // A path, not a stream: anything longer is not one.
        if (output.size() < 65536)
            output.append(buffer, size_t(got));
    }
    ::close(fds[0]);
    const int status = WaitTiedChild(pid);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.size() >= 65536)
        return std::string();
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (output.empty() || output.front() != '/' || output.find('\0') != std::string::npos ||
        output.find('\n') != std::string::npos)
        return std::string();
    return output;
}

void ZenityImagePicker::Begin(std::shared_ptr<ImagePickerController> picker)
{
    Application* application = GetApplication();
    if (!application || picker->SourceType() == ImagePickerSourceType::kCamera)
    {
        Log(LogLevel::kWarning, "The picture chooser cannot run here");
        picker->DeliverCancel();
        return;
    }
    RunLoop* loop = &application->MainRunLoop();
    bool editing = picker->AllowsEditing();
    std::string program = m_Program;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Worker.joinable())
        m_Worker.join();
    // The chooser waits for the user: off the main thread, the answer posted back to it.
    m_Worker = std::thread([loop, picker, editing, program] {
        std::string path = RunSelection(program);
        if (path.empty())
        {
            loop->Post([picker] { picker->DeliverCancel(); });
            return;
        }
        PickedMediaInfo info = MakePickedMediaInfo(path, editing);
        loop->Post([picker, info] { picker->DeliverPicked(info); });
    });
}

void ZenityImagePicker::Join()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Worker.joinable())
        m_Worker.join();
}

ImagePickerService& GetImagePickerService()
{
    return *imagepicker_detail::g_Service.load();
}

void SetImagePickerService(ImagePickerService* service)
{
    imagepicker_detail::g_Service.store(service ? service : &imagepicker_detail::g_Zenity);
}
} // namespace pal
