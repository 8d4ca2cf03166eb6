#include "game/ScriptUtility.h"

#include "framework/audio/AudioScripting.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "engine/object/ModuleInterfaces.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/Logger.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/web/scripting/ManagedWebRequest.h"
#include "framework/assets/AssetID.h"
#include "framework/logging/LogFileRecorder.h"
#include "framework/pools/PrefabPool.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "game/GameBootstrap.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace scriptutility_detail
{
namespace net = QuarnEngine::Networking;

// The audio play items are the framework audio service's handles.
ScriptUtilityHooks g_Hooks = {&VelmoraRuntime::AudioServiceScripts::IsPlaying, &VelmoraRuntime::AudioServiceScripts::Stop};

// The store lives for the process; entries are only ever set to null.
std::map<std::string, managed::Ref<managed::Object>>& Store()
{
    static auto* store = new std::map<std::string, managed::Ref<managed::Object>>();
    return *store;
}

std::string Utf8(const managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string();
}
managed::Ref<managed::String> Text(const std::string& s)
{
    return managed::String::NewUTF8(s.c_str());
}

void LogError(const std::string& text)
{
    managed::Ref<managed::String> message = Text(text);
    QuarnEngine::Debug::LogError(message.Get());
}

// Calls (status, text); the script's failure is logged and the operation goes on.
void CallResult(const managed::Ref<managed::Delegate>& callback, int32_t status, const std::string& text)
{
    if (!callback)
        return;
    managed::Ref<managed::String> s = Text(text);
    void* args[2] = {&status, s.Get()};
    managed::Ref<managed::Exception> error;
    callback->Invoke(args, error);
    if (error)
        QuarnEngine::Debug::LogException(error.Get());
}

std::string RequestError(net::QuarnWebRequest* request)
{
    managed::Ref<managed::String> error = request->get_error();
    if (error)
        return Utf8(error.Get());
    return "HTTP/1.1 " + std::to_string(request->get_responseCode());
}

// The components of an absolute path, lexically normalised the way the log recorder makes its
// paths ("." and empty components dropped, ".." removes the previous one, never above the
// root). False for a relative path: scripts name their files absolutely.
bool Normalise(const std::string& path, std::vector<std::string>& parts)
{
    parts.clear();
    if (path.empty() || path[0] != '/')
        return false;
    const std::string normal = VelmoraRuntime::LogFileRecorder::FullPath(path);
    for (size_t start = 1; start < normal.size();)
    {
        size_t end = normal.find('/', start);
        if (end == std::string::npos)
            end = normal.size();
        parts.push_back(normal.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

std::string Join(const std::vector<std::string>& parts, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += "/" + parts[i];
    return out.empty() ? std::string("/") : out;
}

// The path with its longest existing folder prefix resolved through links.
bool Resolve(const std::string& path, std::string& resolved)
{
    std::vector<std::string> parts;
    if (!Normalise(path, parts))
        return false;
    for (size_t keep = parts.size() + 1; keep-- > 0;)
    {
        const std::string head = Join(parts, keep);
        char* real = realpath(head.c_str(), nullptr);
        if (real == nullptr)
            continue;
        resolved = real;
        free(real);
        for (size_t i = keep; i < parts.size(); ++i)
            resolved += (resolved == "/" ? "" : "/") + parts[i];
        return true;
    }
    return false;
}

bool Inside(const std::string& path, const std::string& root)
{
    if (root.empty())
        return false;
    if (path == root)
        return true;
    const std::string prefix = root.back() == '/' ? root : root + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// An engine call that may not be linked in this program: null when it is not registered.
template <typename F>
F Optional(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::FindInternalCall(name)));
}

managed::Ref<managed::String> TemporaryCachePath()
{
    auto call = Optional<managed::String* (*)()>("QuarnEngine.Application::get_temporaryCachePath");
    return call != nullptr ? managed::Ref<managed::String>(call()) : managed::Ref<managed::String>();
}

// Makes the folders of the file's path (mode 0755); false when one cannot be made.
bool MakeFolders(const std::string& filePath)
{
    for (size_t at = filePath.find('/', 1); at != std::string::npos; at = filePath.find('/', at + 1))
    {
        const std::string folder = filePath.substr(0, at);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Writes the bytes in one write to a created or truncated file; the error text on failure.
bool WriteWhole(const std::string& path, const void* bytes, size_t count, std::string& error)
{
    if (!MakeFolders(path))
    {
        error = std::string("Could not create the folder of ") + path + ": " + strerror(errno);
        return false;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        error = std::string("Could not open ") + path + ": " + strerror(errno);
        return false;
    }
    const ssize_t written = count > 0 ? write(fd, bytes, count) : 0;
    const int writeErrno = errno;
    const bool closed = close(fd) == 0;
    if (written < 0 || size_t(written) != count || !closed)
    {
        error = std::string("Could not write ") + path + ": " + strerror(written < 0 ? writeErrno : EIO);
        return false;
    }
    return true;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error = std::string("Could not open ") + path + ": " + strerror(errno);
        return false;
    }
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        error = std::string("Not a readable file: ") + path;
        close(fd);
        return false;
    }
    bytes.resize(size_t(info.st_size));
    const ssize_t got = info.st_size > 0 ? read(fd, bytes.data(), bytes.size()) : 0;
    const int readErrno = errno;
    close(fd);
    if (got < 0 || size_t(got) != bytes.size())
    {
        error = std::string("Could not read ") + path + ": " + strerror(got < 0 ? readErrno : EIO);
        return false;
    }
    return true;
}

// Starts the operation as a coroutine on the bootstrap behaviour; a missing bootstrap raises
// the null-object error into the script.
void StartOnBootstrap(const managed::Ref<ScriptWebOperation>& operation)
{
    GameBootstrap* bootstrap = GameBootstrap::get_Instance();
    if (bootstrap == nullptr)
    {
        operation->request->Dispose();
        operation->request = nullptr;
        managed::ThrowNullReference();
    }
    VelmoraRuntime::EngineCalls::StartCoroutine(bootstrap, operation.Get());
}

managed::Ref<ScriptWebOperation> MakeGet(ScriptWebOperation::Kind kind, managed::String* url,
                                         managed::Delegate* callback)
{
    managed::Ref<ScriptWebOperation> operation = managed::New<ScriptWebOperation>();
    operation->kind = kind;
    operation->callback = callback;
    operation->request = net::QuarnWebRequest::Get(url);
    operation->request->BeginSend();
    return operation;
}

managed::Object* CameraMain()
{
    auto call = Optional<managed::Object* (*)()>("QuarnEngine.Camera::get_main");
    return call != nullptr ? call() : nullptr;
}
bool IsActiveAndEnabled(managed::Object* behaviour)
{
    auto call = Optional<bool (*)(managed::Object*)>("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    return call != nullptr && call(behaviour);
}
managed::Object* GameObjectOf(managed::Object* component)
{
    auto call = Optional<managed::Object* (*)(managed::Object*)>("QuarnEngine.Component::get_gameObject");
    return call != nullptr ? call(component) : nullptr;
}
} // namespace scriptutility_detail

ScriptUtilityHooks& GetScriptUtilityHooks()
{
    return scriptutility_detail::g_Hooks;
}

const char* const ScriptUtility::kInstantiateError = "ScriptUtility.InstantiateAsset: {0} / {1} could not be loaded";
const char* const ScriptUtility::kDownloadWriteError = "ScriptUtility.Download: ";
const char* const ScriptUtility::kDownloadFailed = "Download failed";
const char* const ScriptUtility::kPathRefused = "Path outside the application's folders";
const char* const ScriptUtility::kUploadReadError = "ScriptUtility.UploadFile: ";
const char* const ScriptUtility::kMeasureFormat = "Measure {0}: {1} ms";
const char* const ScriptUtility::kScreenshotFailed = "Screenshot failed";
const char* const ScriptUtility::kPathSeparator = "/";

void ScriptUtility::SetObject(managed::String* key, managed::Object* value)
{
    scriptutility_detail::Store()[scriptutility_detail::Utf8(key)] = value;
}

void ScriptUtility::ClearObject(managed::String* key)
{
    scriptutility_detail::Store()[scriptutility_detail::Utf8(key)] = nullptr;
}

managed::Ref<managed::Object> ScriptUtility::GetObject(managed::String* key)
{
    auto& store = scriptutility_detail::Store();
    auto found = store.find(scriptutility_detail::Utf8(key));
    return found != store.end() ? found->second : managed::Ref<managed::Object>();
}

void ScriptUtility::SetLogFilter(int32_t logType)
{
    if (QuarnEngine::Logger* logger = QuarnEngine::Debug::GetLogger())
        logger->set_filterLogType(QuarnEngine::LogType(logType));
}

void ScriptUtility::InstantiateAsset(managed::String* bundleName, managed::String* assetName,
                                     managed::Delegate* callback, bool mode)
{
    namespace d = scriptutility_detail;
    const std::string bundle = d::Utf8(bundleName);
    const std::string asset = d::Utf8(assetName);
    managed::Ref<managed::Delegate> done(callback);
    VelmoraRuntime::PrefabPool* pool = VelmoraRuntime::PrefabPool::Instance();
    VelmoraRuntime::AssetID id(bundleName, assetName);
    pool->LoadAsyncCallback(
        id,
        [done, bundle, asset, pool](QuarnEngine::Object* loaded) {
            managed::Ref<QuarnEngine::Object> instance;
            if (loaded == nullptr)
            {
                std::string text = kInstantiateError;
                text.replace(text.find("{0}"), 3, bundle);
                text.replace(text.find("{1}"), 3, asset);
                d::LogError(text);
            }
            else
            {
                instance = pool->Instantiate(loaded);
                pool->ReleasePrefab(loaded, false);
                if (instance)
                {
                    std::string name = GetGameBootstrapServices().GetName(instance.Get());
                    const std::string suffix = gamenames::kCompanionSuffix;
                    for (size_t at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at))
                        name.erase(at, suffix.size());
                    GetGameBootstrapServices().SetName(instance.Get(), name);
                }
            }
            if (!done)
                return;
            void* args[1] = {instance.Get()};
            managed::Ref<managed::Exception> error;
            done->Invoke(args, error);
            if (error)
                QuarnEngine::Debug::LogException(error.Get());
        },
        mode);
}

void ScriptUtility::Ping(managed::String* url)
{
    scriptutility_detail::StartOnBootstrap(scriptutility_detail::MakeGet(ScriptWebOperation::kPing, url, nullptr));
}

void ScriptUtility::HttpGet(managed::String* url, managed::Delegate* callback)
{
    scriptutility_detail::StartOnBootstrap(scriptutility_detail::MakeGet(ScriptWebOperation::kGet, url, callback));
}

void ScriptUtility::Download(managed::String* url, managed::String* path, managed::Delegate* callback)
{
    namespace d = scriptutility_detail;
    std::string confined;
    if (!ConfinePath(d::Utf8(path), confined))
    {
        d::CallResult(managed::Ref<managed::Delegate>(callback), 0, kPathRefused);
        return;
    }
    managed::Ref<ScriptWebOperation> operation = d::MakeGet(ScriptWebOperation::kDownload, url, callback);
    operation->path = confined;
    d::StartOnBootstrap(operation);
}

bool ScriptUtility::UploadFile(managed::String* url, managed::String* path, managed::Delegate* callback)
{
    namespace d = scriptutility_detail;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!d::ReadWhole(d::Utf8(path), bytes, error))
    {
        d::LogError(kUploadReadError + error);
        return false;
    }
    managed::Ref<managed::Array> body = managed::Array::New(managed::Corlib().byte, bytes.size());
    if (!body)
    {
        d::LogError(std::string(kUploadReadError) + "out of memory");
        return false;
    }
    if (!bytes.empty())
        memcpy(body->GetData(), bytes.data(), bytes.size());
    managed::Ref<ScriptWebOperation> operation = managed::New<ScriptWebOperation>();
    operation->kind = ScriptWebOperation::kUpload;
    operation->callback = callback;
    operation->request = d::net::QuarnWebRequest::Put(url, body.Get());
    operation->request->BeginSend();
    d::StartOnBootstrap(operation);
    return true;
}

float ScriptUtility::Measure(managed::Delegate* action, managed::String* name, float thresholdMilliseconds)
{
    namespace d = scriptutility_detail;
    const auto start = std::chrono::steady_clock::now();
    if (action != nullptr)
        action->Call(nullptr);
    const float elapsed =
        std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (thresholdMilliseconds <= elapsed)
    {
        std::string text = kMeasureFormat;
        text.replace(text.find("{0}"), 3, d::Utf8(name));
        text.replace(text.find("{1}"), 3, std::to_string(int64_t(elapsed)));
        managed::Ref<managed::String> message = d::Text(text);
        QuarnEngine::Debug::Log(message.Get());
    }
    return elapsed;
}

bool ScriptUtility::IsAudioPlaying(managed::Object* playItem)
{
    const ScriptUtilityHooks& h = scriptutility_detail::g_Hooks;
    return h.isAudioPlaying != nullptr && playItem != nullptr && h.isAudioPlaying(playItem);
}

void ScriptUtility::StopAudio(managed::Object* playItem)
{
    const ScriptUtilityHooks& h = scriptutility_detail::g_Hooks;
    if (h.stopAudio != nullptr && playItem != nullptr)
        h.stopAudio(playItem);
}

std::string ScriptUtility::RelativeScreenshotName(const std::string& name)
{
    const std::string prefix = scriptutility_detail::Utf8(VelmoraRuntime::EngineCalls::PersistentDataPath().Get()) +
                               kPathSeparator;
    std::string out = name;
    if (prefix.size() <= 1)
        return out;
    for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at))
        out.erase(at, prefix.size());
    return out;
}

void ScriptUtility::TakeScreenshot(managed::String* fileName, managed::Delegate* callback, int32_t superSize)
{
    namespace d = scriptutility_detail;
    auto capture = d::Optional<void (*)(managed::String*, int32_t)>("QuarnEngine.ScreenCapture::CaptureScreenshot");
    managed::Ref<ScriptScreenshotWait> wait = managed::New<ScriptScreenshotWait>();
    wait->relativeName = RelativeScreenshotName(d::Utf8(fileName));
    wait->fullPath = d::Utf8(VelmoraRuntime::EngineCalls::PersistentDataPath().Get()) + kPathSeparator +
                     wait->relativeName;
    wait->callback = callback;
    // A file left by an earlier capture of the name (a previous run's) is not this one's; it
    // stays until the capture replaces it.
    wait->RememberEarlierFile();
    if (capture != nullptr)
    {
        managed::Ref<managed::String> name = d::Text(wait->relativeName);
        capture(name.Get(), superSize);
    }
    wait->requestTime = VelmoraRuntime::EngineCalls::Time();
    VelmoraRuntime::Scheduler::RunCoroutine(wait.Get());
}

void ScriptUtility::DeleteFile(managed::String* path)
{
    std::string confined;
    if (!ConfinePath(scriptutility_detail::Utf8(path), confined))
        return;
    struct stat info = {};
    if (lstat(confined.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        unlink(confined.c_str());
}

void ScriptUtility::ResetCameraZoom()
{
    namespace d = scriptutility_detail;
    managed::Object* camera = d::CameraMain();
    if (camera == nullptr || !d::IsActiveAndEnabled(camera) || d::g_Hooks.resetGameCameraZoom == nullptr)
        return;
    if (managed::Object* go = d::GameObjectOf(camera))
        d::g_Hooks.resetGameCameraZoom(static_cast<QuarnEngine::Object*>(go));
}

void ScriptUtility::SetEffectLimit(int32_t limit)
{
    if (scriptutility_detail::g_Hooks.setEffectLimit != nullptr)
        scriptutility_detail::g_Hooks.setEffectLimit(limit);
}

bool ScriptUtility::ConfinePath(const std::string& path, std::string& confined)
{
    namespace d = scriptutility_detail;
    std::string resolved;
    if (!d::Resolve(path, resolved))
        return false;
    std::vector<std::string> roots;
    roots.push_back(d::Utf8(VelmoraRuntime::EngineCalls::PersistentDataPath().Get()));
    roots.push_back(d::Utf8(d::TemporaryCachePath().Get()));
    const char* tmp = getenv("TMPDIR");
    roots.push_back(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
    for (const std::string& root : roots)
    {
        std::string real;
        if (root.empty() || !d::Resolve(root, real) || real == "/")
            continue;
        if (d::Inside(resolved, real) && resolved != real)
        {
            confined = resolved;
            return true;
        }
    }
    return false;
}

ScriptWebOperation::~ScriptWebOperation()
{
    // A coroutine stopped while waiting still gives its request back.
    if (request)
        request->Dispose();
}

void ScriptWebOperation::Finish()
{
    if (request)
        request->Dispose();
    request = nullptr;
    callback = nullptr;
}

void ScriptWebOperation::Complete()
{
    namespace d = scriptutility_detail;
    d::net::QuarnWebRequest* r = request.Get();
    switch (kind)
    {
    case kPing:
        break;
    case kGet:
        if (r->get_isNetworkError())
            d::CallResult(callback, 0, d::RequestError(r));
        else
        {
            managed::Ref<d::net::DownloadHandler> handler = r->get_downloadHandler();
            managed::Ref<managed::String> text = handler ? handler->get_text() : managed::Ref<managed::String>();
            d::CallResult(callback, 1, d::Utf8(text.Get()));
        }
        break;
    case kDownload:
        if (r->get_isNetworkError() || r->get_isHttpError())
            d::CallResult(callback, 0, d::RequestError(r));
        else
        {
            managed::Ref<d::net::DownloadHandler> handler = r->get_downloadHandler();
            managed::Ref<managed::Array> data = handler ? handler->get_data() : managed::Ref<managed::Array>();
            std::string error;
            if (d::WriteWhole(path, data ? data->GetData() : nullptr, data ? size_t(data->GetLength()) : 0, error))
                d::CallResult(callback, 1, std::string());
            else
            {
                d::LogError(ScriptUtility::kDownloadWriteError + error);
                d::CallResult(callback, 0, ScriptUtility::kDownloadFailed);
            }
        }
        break;
    case kUpload:
        // An HTTP error answer is a failure too, reported as the download's are.
        if (r->get_isNetworkError() || r->get_isHttpError())
            d::CallResult(callback, 0, d::RequestError(r));
        else
            d::CallResult(callback, 1, std::string());
        break;
    }
}

bool ScriptWebOperation::MoveNext()
{
    if (!request)
        return false;
    if (!request->get_isDone())
        return true;
    // The request goes whatever the callback does.
    struct Disposer
    {
        ScriptWebOperation* self;
        ~Disposer() { self->Finish(); }
    } disposer{this};
    Complete();
    return false;
}

namespace scriptutility_detail
{
int64_t ModifiedNanoseconds(const struct stat& info)
{
    return int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
}
} // namespace scriptutility_detail

void ScriptScreenshotWait::RememberEarlierFile()
{
    // The file a link at the name points at, as WrittenByThisCapture looks at it.
    struct stat info = {};
    if (stat(fullPath.c_str(), &info) != 0)
        return;
    keptOld = true;
    oldDevice = uint64_t(info.st_dev);
    oldInode = uint64_t(info.st_ino);
    oldSize = int64_t(info.st_size);
    oldModified = scriptutility_detail::ModifiedNanoseconds(info);
}

bool ScriptScreenshotWait::WrittenByThisCapture() const
{
    struct stat info = {};
    if (stat(fullPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (!keptOld)
        return true;
    return uint64_t(info.st_dev) != oldDevice || uint64_t(info.st_ino) != oldInode || int64_t(info.st_size) != oldSize ||
           scriptutility_detail::ModifiedNanoseconds(info) != oldModified;
}

bool ScriptScreenshotWait::MoveNext()
{
    if (done)
        return false;
    // While the capture module holds the request (the capture step has not run, or the file is
    // still being written) there is no answer: a half-written file is not stored, and a file of
    // the name from before the request is not this capture's. Once the module lets it go the
    // answer is final; without a module that reports, the file gets a second's grace.
    const ICaptureScreenshot* capturer = GetICaptureScreenshot();
    const bool busy =
        capturer != nullptr && (capturer->IsCaptureScreenshotPending() || capturer->IsStoringScreenshot());
    if (busy)
    {
        sawCapturerBusy = true;
        return true;
    }
    const bool stored = WrittenByThisCapture();
    if (!stored && !sawCapturerBusy && VelmoraRuntime::EngineCalls::Time() - requestTime <= 1.0f)
        return true;
    done = true;
    if (!stored)
        scriptutility_detail::LogError("ScriptUtility: the screenshot " + relativeName + " was not stored (" + fullPath +
                                       " was not written)");
    managed::Ref<managed::Delegate> call = callback;
    callback = nullptr;
    // A script's callback whose state was closed meanwhile (the game restarted) is skipped by
    // the delegate itself.
    if (call)
    {
        bool ok = stored;
        managed::Ref<managed::String> text =
            scriptutility_detail::Text(stored ? relativeName : std::string(ScriptUtility::kScreenshotFailed));
        void* args[2] = {&ok, text.Get()};
        managed::Ref<managed::Exception> error;
        call->Invoke(args, error);
        if (error)
            QuarnEngine::Debug::LogException(error.Get());
    }
    return false;
}

namespace scriptutility_detail
{
// The members as the Lua wrappers reach them (internal calls by name: the wrappers are built
// below the game library).
managed::Object* GetObjectCall(managed::String* key)
{
    return managed::KeepLocal(ScriptUtility::GetObject(key).Get());
}
typedef managed::Ref<managed::Delegate> DelegateRef;
void InstantiateAssetCall(managed::String* bundle, managed::String* asset, DelegateRef callback, bool mode)
{
    ScriptUtility::InstantiateAsset(bundle, asset, callback.Get(), mode);
}
void HttpGetCall(managed::String* url, DelegateRef callback)
{
    ScriptUtility::HttpGet(url, callback.Get());
}
void DownloadCall(managed::String* url, managed::String* path, DelegateRef callback)
{
    ScriptUtility::Download(url, path, callback.Get());
}
bool UploadFileCall(managed::String* url, managed::String* path, DelegateRef callback)
{
    return ScriptUtility::UploadFile(url, path, callback.Get());
}
float MeasureCall(DelegateRef action, managed::String* name, float threshold)
{
    return ScriptUtility::Measure(action.Get(), name, threshold);
}
void TakeScreenshotCall(managed::String* name, DelegateRef callback, int32_t superSize)
{
    ScriptUtility::TakeScreenshot(name, callback.Get(), superSize);
}
} // namespace scriptutility_detail

void RegisterScriptUtilityClasses(managed::Image& image)
{
    namespace d = scriptutility_detail;
    managed::ClassBuilder<ScriptWebOperation>(image, gamenames::kGameNamespace, "ScriptWebOperation")
        .Interface(managed::Corlib().enumerator);
    managed::ClassBuilder<ScriptScreenshotWait>(image, gamenames::kGameNamespace, "ScriptScreenshotWait")
        .Interface(managed::Corlib().enumerator);
    managed::ClassBuilder<ScriptUtility>(image, gamenames::kGameNamespace, "ScriptUtility")
        .Flags(managed::kClassAbstract | managed::kClassSealed)
        .Method("SetObject", &ScriptUtility::SetObject)
        .Method("ClearObject", &ScriptUtility::ClearObject)
        .Method("GetObject", &ScriptUtility::GetObject)
        .Method("SetLogFilter", &ScriptUtility::SetLogFilter)
        .Method("Ping", &ScriptUtility::Ping)
        .Method("HttpGet", &ScriptUtility::HttpGet)
        .Method("Download", &ScriptUtility::Download)
        .Method("UploadFile", &ScriptUtility::UploadFile)
        .Method("Measure", &ScriptUtility::Measure)
        .Method("TakeScreenshot", &ScriptUtility::TakeScreenshot)
        .Method("DeleteFile", &ScriptUtility::DeleteFile)
        .Method("ResetCameraZoom", &ScriptUtility::ResetCameraZoom)
        .Method("SetEffectLimit", &ScriptUtility::SetEffectLimit);
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::SetObject", &ScriptUtility::SetObject);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::ClearObject", &ScriptUtility::ClearObject);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::GetObject", &d::GetObjectCall);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::SetLogFilter", &ScriptUtility::SetLogFilter);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::InstantiateAsset", &d::InstantiateAssetCall);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::Ping", &ScriptUtility::Ping);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::HttpGet", &d::HttpGetCall);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::Download", &d::DownloadCall);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::UploadFile", &d::UploadFileCall);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::Measure", &d::MeasureCall);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::IsAudioPlaying", &ScriptUtility::IsAudioPlaying);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::StopAudio", &ScriptUtility::StopAudio);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::TakeScreenshot", &d::TakeScreenshotCall);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::DeleteFile", &ScriptUtility::DeleteFile);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::ResetCameraZoom", &ScriptUtility::ResetCameraZoom);
    RegisterTypedInternalCall("Velmora.Game.ScriptUtility::SetEffectLimit", &ScriptUtility::SetEffectLimit);
}
} // namespace VelmoraGame
