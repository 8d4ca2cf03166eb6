#include "tests/framework/native/double/BridgeDouble.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include "bridge/VelmoraIOS.h"

namespace bridgedouble
{
namespace detail
{
struct State
{
    std::mutex mutex;
    std::vector<Call> calls;
    std::map<std::string, std::optional<std::string>> textResults;
    bool playResult = true;
    bool recorderStart = true;
    float safe[4] = {0, 0, 0, 0};
    int pixels[2] = {0, 0};
    std::map<std::string, const void*> callbacks;
};
State& Get()
{
    static State* s = new State();
    return *s;
}

void Record(const char* name, std::initializer_list<const char*> texts, double number = 0, int first = 0,
            int second = 0)
{
    Call c;
    c.name = name;
    for (const char* t : texts)
    {
        c.texts.push_back(t != nullptr ? std::optional<std::string>(t) : std::nullopt);
        c.textAddresses.push_back(t);
    }
    c.number = number;
    c.first = first;
    c.second = second;
    std::lock_guard<std::mutex> hold(Get().mutex);
    Get().calls.push_back(std::move(c));
}

void Store(const char* kind, const void* callback)
{
    std::lock_guard<std::mutex> hold(Get().mutex);
    Get().callbacks[kind] = callback;
}

const void* Stored(const std::string& kind)
{
    std::lock_guard<std::mutex> hold(Get().mutex);
    auto it = Get().callbacks.find(kind);
    return it != Get().callbacks.end() ? it->second : nullptr;
}

char* TextResult(const char* exportName)
{
    std::lock_guard<std::mutex> hold(Get().mutex);
    auto it = Get().textResults.find(exportName);
    if (it == Get().textResults.end() || !it->second)
        return nullptr;
    char* block = static_cast<char*>(std::malloc(it->second->size() + 1));
    std::memcpy(block, it->second->c_str(), it->second->size() + 1);
    return block;
}

// A borrowed text: valid during the callback only, scribbled over and freed after it.
struct Borrowed
{
    explicit Borrowed(const char* text)
    {
        if (text != nullptr)
        {
            size = std::strlen(text) + 1;
            block = static_cast<char*>(std::malloc(size));
            std::memcpy(block, text, size);
        }
    }
    ~Borrowed()
    {
        if (block != nullptr)
        {
            std::memset(block, 'X', size - 1);
            std::free(block);
        }
    }
    char* block = nullptr;
    size_t size = 0;
};
} // namespace detail

std::vector<Call> Calls()
{
    std::lock_guard<std::mutex> hold(detail::Get().mutex);
    return detail::Get().calls;
}

size_t CallCount()
{
    std::lock_guard<std::mutex> hold(detail::Get().mutex);
    return detail::Get().calls.size();
}

void Reset()
{
    std::lock_guard<std::mutex> hold(detail::Get().mutex);
    detail::State& s = detail::Get();
    s.calls.clear();
    s.textResults.clear();
    s.playResult = true;
    s.recorderStart = true;
    s.callbacks.clear();
}

void SetTextResult(const std::string& exportName, std::optional<std::string> text)
{
    std::lock_guard<std::mutex> hold(detail::Get().mutex);
    detail::Get().textResults[exportName] = std::move(text);
}
void SetPlayResult(bool started)
{
    std::lock_guard<std::mutex> hold(detail::Get().mutex);
    detail::Get().playResult = started;
}
void SetRecorderStartResult(bool started)
{
    std::lock_guard<std::mutex> hold(detail::Get().mutex);
    detail::Get().recorderStart = started;
}
void SetSafeArea(float x, float y, float width, float height, int pixelWidth, int pixelHeight)
{
    std::lock_guard<std::mutex> hold(detail::Get().mutex);
    detail::State& s = detail::Get();
    s.safe[0] = x;
    s.safe[1] = y;
    s.safe[2] = width;
    s.safe[3] = height;
    s.pixels[0] = pixelWidth;
    s.pixels[1] = pixelHeight;
}

bool HasCallback(const std::string& kind)
{
    return detail::Stored(kind) != nullptr;
}
const void* CallbackAddress(const std::string& kind)
{
    return detail::Stored(kind);
}

void FireInit(int value)
{
    // The flag comes as a C integer; the entry must take any non-zero value as true.
    auto callback = reinterpret_cast<void (*)(unsigned char)>(const_cast<void*>(detail::Stored("init")));
    if (callback != nullptr)
        callback(static_cast<unsigned char>(value));
}

void FireText(const std::string& kind, const char* text)
{
    auto callback = reinterpret_cast<VelmoraIOS_TextCallback>(const_cast<void*>(detail::Stored(kind)));
    if (callback == nullptr)
        return;
    detail::Borrowed borrowed(text);
    callback(borrowed.block);
}

void FireVoid(const std::string& kind)
{
    auto callback = reinterpret_cast<VelmoraIOS_VoidCallback>(const_cast<void*>(detail::Stored(kind)));
    if (callback != nullptr)
        callback();
}

void FirePicked(const char* large, const char* small)
{
    auto callback = reinterpret_cast<VelmoraIOS_PickedImagesCallback>(const_cast<void*>(detail::Stored("picked")));
    if (callback == nullptr)
        return;
    detail::Borrowed a(large), b(small);
    callback(a.block, b.block);
}

void FireFromThreads(const std::string& kind, int threads, int perThread)
{
    std::vector<std::thread> workers;
    std::atomic<int> ready{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            ++ready;
            while (ready.load() < threads)
                std::this_thread::yield();
            for (int i = 0; i < perThread; ++i)
            {
                std::string text = std::to_string(t) + ":" + std::to_string(i);
                if (kind == "init")
                    FireInit(i % 2);
                else if (kind == "picked")
                    FirePicked(text.c_str(), (text + "s").c_str());
                else if (kind == "login" || kind == "reserve")
                    FireText(kind, text.c_str());
                else
                    FireVoid(kind);
            }
        });
    for (std::thread& w : workers)
        w.join();
}
} // namespace bridgedouble

// ---- the exports ----------------------------------------------------------------------------
extern "C" {
void VelmoraIOS_ChannelAgent_SetInitCallback(VelmoraIOS_InitCallback callback)
{
    bridgedouble::detail::Record("SetInitCallback", {});
    bridgedouble::detail::Store("init", reinterpret_cast<const void*>(callback));
}
void VelmoraIOS_ChannelAgent_SetLoginCallback(VelmoraIOS_TextCallback callback)
{
    bridgedouble::detail::Record("SetLoginCallback", {});
    bridgedouble::detail::Store("login", reinterpret_cast<const void*>(callback));
}
void VelmoraIOS_ChannelAgent_SetLogoutCallback(VelmoraIOS_VoidCallback callback)
{
    bridgedouble::detail::Record("SetLogoutCallback", {});
    bridgedouble::detail::Store("logout", reinterpret_cast<const void*>(callback));
}
void VelmoraIOS_ChannelAgent_SetExitCallback(void (*callback)(void))
{
    bridgedouble::detail::Record("SetExitCallback", {});
    bridgedouble::detail::Store("exit", reinterpret_cast<const void*>(callback));
}
void VelmoraIOS_ChannelAgent_SetReserveCallback(VelmoraIOS_TextCallback callback)
{
    bridgedouble::detail::Record("SetReserveCallback", {});
    bridgedouble::detail::Store("reserve", reinterpret_cast<const void*>(callback));
}
char* VelmoraIOS_ChannelAgent_GetChannelID(void)
{
    bridgedouble::detail::Record("GetChannelID", {});
    return bridgedouble::detail::TextResult("GetChannelID");
}
char* VelmoraIOS_ChannelAgent_GetAgentID(void)
{
    bridgedouble::detail::Record("GetAgentID", {});
    return bridgedouble::detail::TextResult("GetAgentID");
}
char* VelmoraIOS_ChannelAgent_GetInitUrl(void)
{
    bridgedouble::detail::Record("GetInitUrl", {});
    return bridgedouble::detail::TextResult("GetInitUrl");
}
void VelmoraIOS_ChannelAgent_Init(void)
{
    bridgedouble::detail::Record("Init", {});
}
void VelmoraIOS_ChannelAgent_Login(const char* parameter)
{
    bridgedouble::detail::Record("Login", {parameter});
}
void VelmoraIOS_ChannelAgent_Logout(const char* parameter)
{
    bridgedouble::detail::Record("Logout", {parameter});
}
void VelmoraIOS_ChannelAgent_Pay(const char* payText, const char* orderID, const char* productID, double amount)
{
    bridgedouble::detail::Record("Pay", {payText, orderID, productID}, amount);
}
void VelmoraIOS_ChannelAgent_ReportEnterZone(const char* json)
{
    bridgedouble::detail::Record("ReportEnterZone", {json});
}
void VelmoraIOS_ChannelAgent_ReportCreateRole(const char* json)
{
    bridgedouble::detail::Record("ReportCreateRole", {json});
}
void VelmoraIOS_ChannelAgent_ReportLoginRole(const char* json)
{
    bridgedouble::detail::Record("ReportLoginRole", {json});
}
void VelmoraIOS_ChannelAgent_ReportLogoutRole(const char* json)
{
    bridgedouble::detail::Record("ReportLogoutRole", {json});
}
void VelmoraIOS_ChannelAgent_ReportLevelUp(const char* json)
{
    bridgedouble::detail::Record("ReportLevelUp", {json});
}
void VelmoraIOS_ChannelAgent_FacebookActive(const char* type)
{
    bridgedouble::detail::Record("FacebookActive", {type});
}
void VelmoraIOS_ChannelAgent_DeleteSplash(void)
{
    bridgedouble::detail::Record("DeleteSplash", {});
}
void VelmoraIOS_WebView_Open(const char* url)
{
    bridgedouble::detail::Record("WebView_Open", {url});
}
void VelmoraIOS_ImagePicker_PickFromCamera(int scale, int size, VelmoraIOS_PickedImagesCallback callback)
{
    bridgedouble::detail::Record("PickFromCamera", {}, 0, scale, size);
    bridgedouble::detail::Store("picked", reinterpret_cast<const void*>(callback));
}
void VelmoraIOS_ImagePicker_PickFromPhoto(int scale, int size, VelmoraIOS_PickedImagesCallback callback)
{
    bridgedouble::detail::Record("PickFromPhoto", {}, 0, scale, size);
    bridgedouble::detail::Store("picked", reinterpret_cast<const void*>(callback));
}
void VelmoraIOS_ViewControllerFinder_GetSafeAreaImpl(float* x, float* y, float* width, float* height, int* pixelWidth,
                                                     int* pixelHeight)
{
    bridgedouble::detail::Record("GetSafeAreaImpl", {});
    std::lock_guard<std::mutex> hold(bridgedouble::detail::Get().mutex);
    bridgedouble::detail::State& s = bridgedouble::detail::Get();
    *x = s.safe[0];
    *y = s.safe[1];
    *width = s.safe[2];
    *height = s.safe[3];
    *pixelWidth = s.pixels[0];
    *pixelHeight = s.pixels[1];
}
void VelmoraIOS_DialogManager_ShowMessage(const char* title, const char* message, const char* button,
                                          VelmoraIOS_VoidCallback callback)
{
    bridgedouble::detail::Record("ShowMessage", {title, message, button});
    bridgedouble::detail::Store("confirm", reinterpret_cast<const void*>(callback));
}
void VelmoraIOS_DialogManager_ShowConfirm(const char* title, const char* message, const char* confirmLabel,
                                          VelmoraIOS_VoidCallback onConfirm, const char* cancelLabel,
                                          VelmoraIOS_VoidCallback onCancel)
{
    bridgedouble::detail::Record("ShowConfirm", {title, message, confirmLabel, cancelLabel});
    bridgedouble::detail::Store("confirm", reinterpret_cast<const void*>(onConfirm));
    bridgedouble::detail::Store("cancel", reinterpret_cast<const void*>(onCancel));
}
bool VelmoraIOS_AudioRecorder_Start(void)
{
    bridgedouble::detail::Record("AudioRecorder_Start", {});
    std::lock_guard<std::mutex> hold(bridgedouble::detail::Get().mutex);
    return bridgedouble::detail::Get().recorderStart;
}
char* VelmoraIOS_AudioRecorder_Stop(void)
{
    bridgedouble::detail::Record("AudioRecorder_Stop", {});
    return bridgedouble::detail::TextResult("AudioRecorder_Stop");
}
bool VelmoraIOS_AudioPlayer_Play(const char* path, VelmoraIOS_VoidCallback callback)
{
    bridgedouble::detail::Record("AudioPlayer_Play", {path});
    bridgedouble::detail::Store("finished", reinterpret_cast<const void*>(callback));
    std::lock_guard<std::mutex> hold(bridgedouble::detail::Get().mutex);
    return bridgedouble::detail::Get().playResult;
}
void VelmoraIOS_AudioPlayer_Stop(void)
{
    bridgedouble::detail::Record("AudioPlayer_Stop", {});
}
void VelmoraIOS_EndForExit(void)
{
    bridgedouble::detail::Record("EndForExit", {});
}
char* VelmoraIOS_GetVersion(void)
{
    bridgedouble::detail::Record("GetVersion", {});
    return bridgedouble::detail::TextResult("GetVersion");
}
char* VelmoraIOS_GetDeviceID(void)
{
    bridgedouble::detail::Record("GetDeviceID", {});
    return bridgedouble::detail::TextResult("GetDeviceID");
}
}
