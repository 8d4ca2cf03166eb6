#include "Classes/CaptureAuthorization.h"

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "platform/pal/CaptureAuthorization.h"

#include <atomic>

namespace captureauthorization_detail
{
std::atomic<bool> g_Finished{false};
AVCaptureAuthOperation* g_Pending = nullptr;

pal::CaptureKind PlatformKind(uint32_t kind)
{
    return kind == kCaptureKindAudio ? pal::CaptureKind::kAudio : pal::CaptureKind::kVideo;
}
} // namespace captureauthorization_detail

bool AVCaptureAuthOperation::IsDone()
{
    return captureauthorization_detail::g_Finished.load();
}

int32_t GetCaptureDeviceAuthorizationStatus(uint32_t kind)
{
    return pal::GetCaptureAuthorization().Status(captureauthorization_detail::PlatformKind(kind));
}

void RequestCaptureDeviceAuthorization(uint32_t kind)
{
    pal::GetCaptureAuthorization().Request(captureauthorization_detail::PlatformKind(kind));
}

int32_t GetCaptureAuthorizationStatus(uint32_t kinds)
{
    int32_t state = 1;
    if (kinds & kCaptureKindVideo)
    {
        int32_t s = GetCaptureDeviceAuthorizationStatus(kCaptureKindVideo);
        state = s == 2 ? 2 : (s != 0 ? 1 : 0);
    }
    if (kinds & kCaptureKindAudio)
    {
        int32_t s = GetCaptureDeviceAuthorizationStatus(kCaptureKindAudio);
        state = (state == 2 || s == 2) ? 2 : ((state != 0 && s != 0) ? 1 : 0);
    }
    return state;
}

bool HasUserAuthorization(uint32_t kinds)
{
    return GetCaptureAuthorizationStatus(kinds) == 1;
}

AsyncOperation* RequestUserAuthorization(uint32_t kinds)
{
    using namespace captureauthorization_detail;
    if (g_Pending != nullptr)
    {
        WriteLogEntry("A RequestUserAuthorization is already pending.", 0, __FILE__, __LINE__, kLogModeError, 0);
        return nullptr;
    }
    if (GetCaptureAuthorizationStatus(kinds) != 0)
        return QUARN_NEW(AVCaptureAuthDoneOperation, kMemDefault)(kMemDefault);
    AVCaptureAuthOperation* operation = QUARN_NEW(AVCaptureAuthOperation, kMemDefault)(kMemDefault);
    operation->Retain(); // the pending slot's reference
    g_Pending = operation;
    operation->SetRequestedKindCount(int32_t((kinds & kCaptureKindVideo) != 0) + int32_t((kinds & kCaptureKindAudio) != 0));
    if (kinds & kCaptureKindVideo)
        RequestCaptureDeviceAuthorization(kCaptureKindVideo);
    if (kinds & kCaptureKindAudio)
        RequestCaptureDeviceAuthorization(kCaptureKindAudio);
    return operation;
}

void CaptureAuthorizationFinished()
{
    using namespace captureauthorization_detail;
    g_Finished.store(true);
    AVCaptureAuthOperation* pending = g_Pending;
    if (pending == nullptr)
        return;
    // Cleared first: a completion hook that starts a new request finds the slot free.
    g_Pending = nullptr;
    pending->InvokeCoroutine();
    pending->Release();
}

bool IsCaptureAuthorizationFinished()
{
    return captureauthorization_detail::g_Finished.load();
}

AVCaptureAuthOperation* GetPendingCaptureAuthorization()
{
    return captureauthorization_detail::g_Pending;
}

void ResetCaptureAuthorizationForTests()
{
    using namespace captureauthorization_detail;
    if (g_Pending != nullptr)
    {
        g_Pending->ReleaseCompletionHook();
        g_Pending->Release();
        g_Pending = nullptr;
    }
    g_Finished.store(false);
}
