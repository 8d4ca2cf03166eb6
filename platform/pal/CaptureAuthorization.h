#pragma once
// Camera and microphone permission. The platform reports one state per kind: 0 not decided
// yet, 1 granted, 2 decided and not granted. This build has no capture devices, so the Linux
// backend answers 2 for both kinds and a request asks nobody. The test backend
// (testing/FakeCaptureAuthorization.h) is scripted.
#include <cstdint>

namespace pal
{
enum class CaptureKind
{
    kVideo,
    kAudio,
};

class CaptureAuthorization
{
public:
    virtual ~CaptureAuthorization() = default;
    virtual int32_t Status(CaptureKind kind) = 0;
    // Asks the user; the answer is reported through the platform layer's deferred events.
    virtual void Request(CaptureKind kind) = 0;
};

class LinuxCaptureAuthorization final : public CaptureAuthorization
{
public:
    int32_t Status(CaptureKind) override { return 2; }
    void Request(CaptureKind) override {}
};

// The process's backend (the Linux one unless a test installed another; null restores).
CaptureAuthorization& GetCaptureAuthorization();
void SetCaptureAuthorization(CaptureAuthorization* authorization);
} // namespace pal
