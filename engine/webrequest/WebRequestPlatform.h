#pragma once
// The platform connection as the engine's transport reaches it: a table of the platform
// layer's C entry points, filled by Classes/ at start-up (QuarnInstallWebRequestTransport)
// and by tests. Without a table no connection can be made and an attempt ends with result 3.
// The connection reports back through the hooks below, each given the transport first.
#include <cstdint>
#include "engine/core/containers/String.h"

struct WebRequestPlatformCalls
{
    void* (*MakeHeaderDictionary)(int32_t count);
    void (*SetHeaderValue)(void* dictionary, const core::string& name, const core::string& value);
    void (*ReleaseHeaderDictionary)(void* dictionary);
    // The dictionary is copied; the caller frees it.
    void* (*CreateConnection)(void* transport, const char* method, const void* headers, const char* url);
    void (*StartConnection)(void* connection, const void* body, uint32_t bodyLength, uint8_t blocking,
                            uint64_t timeoutSeconds);
    void (*WaitForConnection)(void* connection);
    void (*CancelConnection)(void* connection);
    void (*DestroyConnection)(void* connection);
};

// Null removes the table; the table is copied.
void SetWebRequestPlatformCalls(const WebRequestPlatformCalls* calls);
// Null when none is installed.
const WebRequestPlatformCalls* GetWebRequestPlatformCalls();

// The time-out the platform reads as none (all bits set).
const uint64_t kWebRequestNoTimeoutSeconds = ~0ull;

// The transport's entry points, in the layout of the platform connection's hook table.
struct WebRequestTransportHooks
{
    void (*OnResponse)(void* transport, int32_t status, int32_t expectedLength, const char* headerText);
    void (*OnHttpErrorStatus)(void* transport, int64_t status, const char* statusText);
    void (*OnFailure)(void* transport, int32_t errorCode, const char* description);
    void (*OnReceivedData)(void* transport, const void* bytes, int32_t length, int32_t expectedLength);
    void (*OnSentBodyData)(void* transport, int64_t totalBytesWritten, int64_t totalBytesExpected);
    void (*OnConnectionEnded)(void* transport);
};
const WebRequestTransportHooks& GetWebRequestTransportHooks();
