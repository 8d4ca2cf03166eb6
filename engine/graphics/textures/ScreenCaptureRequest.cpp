#include "engine/graphics/textures/ScreenCaptureRequest.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/LocalFileSystem.h"
#include "engine/object/ModuleInterfaces.h"

char* gCaptureScreenshotPath = nullptr;
int32_t gCaptureScreenshotSuperSize = 0;

namespace screencapturerequest_detail
{
DocumentsFolderFunction gDocumentsFunction = nullptr;
// The request is made on the main thread and taken where the frame is presented.
std::mutex gRequestLock;
core::string* gDocumentsFolder = nullptr;
// Requests taken and not yet ended (captured and written on another thread).
int32_t gInFlight = 0;

class PendingCapture : public ICaptureScreenshot
{
public:
    bool IsCaptureScreenshotPending() const override { return IsScreenCapturePending(); }
};
PendingCapture gPendingCapture;

const core::string& DocumentsFolder()
{
    if (gDocumentsFolder == nullptr)
        gDocumentsFolder = new (kMemString, alignof(core::string), __FILE__, __LINE__) core::string();
    if (gDocumentsFolder->empty())
        *gDocumentsFolder = gDocumentsFunction != nullptr ? gDocumentsFunction() : GetPersistentDataPath();
    return *gDocumentsFolder;
}

// True when a path component of `name` is "..".
bool HasParentComponent(const char* name, size_t length)
{
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i)
    {
        if (i == length || name[i] == '/')
        {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.')
                return true;
            start = i + 1;
        }
    }
    return false;
}
} // namespace screencapturerequest_detail

void SetScreenCaptureDocumentsFolderFunction(DocumentsFolderFunction function)
{
    screencapturerequest_detail::gDocumentsFunction = function;
    if (screencapturerequest_detail::gDocumentsFolder != nullptr)
        screencapturerequest_detail::gDocumentsFolder->clear();
}

void RequestScreenCapture(const core::string& fileName, int32_t superSize)
{
    using namespace screencapturerequest_detail;
    // Scripts name the file: a name that climbs out of the Documents folder is refused as a
    // store failure, and nothing is captured.
    if (HasParentComponent(fileName.c_str(), fileName.size()))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Failed to store screen shot (%s)",
                            fileName.c_str());
        return;
    }
    const core::string& folder = DocumentsFolder();
    if (folder.empty())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "No Documents folder to store screen shot '%s' in", fileName.c_str());
        return;
    }
    const core::string path = AppendPathName(folder, fileName);
    char* copy = strdup(path.c_str());
    if (copy == nullptr)
        return;
    char* replaced = nullptr;
    {
        std::lock_guard<std::mutex> hold(gRequestLock);
        replaced = gCaptureScreenshotPath;
        gCaptureScreenshotPath = copy;
        gCaptureScreenshotSuperSize = superSize < 0 ? 0 : (superSize > 16 ? 16 : superSize);
    }
    free(replaced);
}

bool IsScreenCapturePending()
{
    std::lock_guard<std::mutex> hold(screencapturerequest_detail::gRequestLock);
    return gCaptureScreenshotPath != nullptr;
}

bool TakeScreenCaptureRequest(char*& path, int32_t& superSize)
{
    std::lock_guard<std::mutex> hold(screencapturerequest_detail::gRequestLock);
    path = gCaptureScreenshotPath;
    superSize = gCaptureScreenshotSuperSize;
    gCaptureScreenshotPath = nullptr;
    if (path != nullptr)
        ++screencapturerequest_detail::gInFlight;
    return path != nullptr;
}

void EndScreenCaptureRequest()
{
    std::lock_guard<std::mutex> hold(screencapturerequest_detail::gRequestLock);
    if (screencapturerequest_detail::gInFlight > 0)
        --screencapturerequest_detail::gInFlight;
}

bool IsScreenCaptureInFlight()
{
    std::lock_guard<std::mutex> hold(screencapturerequest_detail::gRequestLock);
    return screencapturerequest_detail::gInFlight > 0;
}

void InstallScreenCaptureInterface()
{
    SetICaptureScreenshot(&screencapturerequest_detail::gPendingCapture);
}
