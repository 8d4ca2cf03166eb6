#pragma once
// Camera and microphone authorization for scripts (QuarnEngine.Application's
// HasUserAuthorization and RequestUserAuthorization): the combined state of the kinds asked
// for, at most one pending request, and its completion when the platform layer reports the
// user's answer (CaptureAuthorizationFinished, run by the deferred platform events). Main
// thread.
#include <cstdint>
#include "engine/player/services/AsyncOperation.h"

// Capture-kind flags.
enum CaptureKindFlags : uint32_t
{
    kCaptureKindVideo = 1u << 0, // camera
    kCaptureKindAudio = 1u << 1, // microphone
};

// The per-kind platform functions of the engine entry points, for one flag (video or audio):
// the state 0 not decided, 1 granted, 2 decided and not granted, and the request. This build
// has no capture devices: the query answers 2 for both kinds and the request asks nobody.
int32_t GetCaptureDeviceAuthorizationStatus(uint32_t kind);
void RequestCaptureDeviceAuthorization(uint32_t kind);

// A refusal of any kind asked for wins, then an undecided kind; no kinds counts as granted.
int32_t GetCaptureAuthorizationStatus(uint32_t kinds);
bool HasUserAuthorization(uint32_t kinds);
// A new operation with one reference for the caller, or null (and an error logged) when a
// request is already pending. An operation that is done at once when nothing needs asking.
AsyncOperation* RequestUserAuthorization(uint32_t kinds);
// Sets the finished flag (never cleared) and completes the pending request once.
void CaptureAuthorizationFinished();

class AVCaptureAuthOperation : public AsyncOperation
{
public:
    explicit AVCaptureAuthOperation(MemLabelId label) : AsyncOperation(label) {}
    bool IsDone() override;
    float GetProgress() override { return 0.0f; }
    int32_t GetRequestedKindCount() const { return m_RequestedKindCount; }
    void SetRequestedKindCount(int32_t count) { m_RequestedKindCount = count; }

private:
    int32_t m_RequestedKindCount = 0;
};

class AVCaptureAuthDoneOperation : public AsyncOperation
{
public:
    explicit AVCaptureAuthDoneOperation(MemLabelId label) : AsyncOperation(label) {}
    bool IsDone() override { return true; }
    float GetProgress() override { return 0.0f; }
};

bool IsCaptureAuthorizationFinished();
// The pending operation (no reference taken), or null.
AVCaptureAuthOperation* GetPendingCaptureAuthorization();
// Drops the pending request and clears the finished flag. For tests.
void ResetCaptureAuthorizationForTests();
