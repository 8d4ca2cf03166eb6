// Input: one byte choosing the largest frame length accepted, then chunks, each a 2-byte
// little-endian claimed size (0..4095) and up to 2048 bytes of data (what a receive of that
// size would have written). Every chunk goes through ReceiveBuffer and ProcessReceived as a
// completed receive does; delivered frames must lie inside the shared frame buffer and nothing
// may be read or written outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/scripting/api/Logger.h"
#include "framework/net/TcpMessageClient.h"
#include "platform/managed/Runtime.h"

namespace fuzztcpframes
{
void IgnoreLog(QuarnEngine::LogType, managed::String*, QuarnEngine::Object*) {}
void IgnoreException(managed::Exception*, QuarnEngine::Object*) {}

void Start()
{
    static bool started = [] {
        managed::Initialize("Fuzz Domain");
        managed::RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_Log", &IgnoreLog);
        managed::RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_LogException", &IgnoreException);
        return true;
    }();
    (void)started;
}
} // namespace fuzztcpframes

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzztcpframes::Start();
    if (size == 0)
        return 0;
    const int32_t limits[] = {64 * 1024 * 1024, 100, 0, 5000};
    VelmoraRuntime::TcpMessageClient::MaxFrameLength = limits[data[0] % 4];
    managed::Ref<VelmoraRuntime::TcpMessageClient> client = managed::New<VelmoraRuntime::TcpMessageClient>();
    uint64_t delivered = 0;
    client->add_MessageReceived([&](managed::Array* frame, int32_t length) {
        if (length < 0 || uint64_t(length) > frame->GetLength() || length > VelmoraRuntime::TcpMessageClient::MaxFrameLength)
            __builtin_trap();
        // Touches every delivered byte, so a frame outside the array is seen by the sanitizers.
        const uint8_t* bytes = static_cast<const uint8_t*>(frame->GetData());
        for (int32_t i = 0; i < length; ++i)
            delivered += bytes[i];
    });
    size_t at = 1;
    while (at + 2 <= size)
    {
        int32_t claimed = int32_t((data[at] | data[at + 1] << 8) & 0x0FFF);
        at += 2;
        size_t copy = size - at < 2048 ? size - at : 2048;
        if (copy > size_t(claimed))
            copy = size_t(claimed);
        VelmoraRuntime::ReceiveBuffer* rb = client->GetReceiveBuffer();
        int32_t offset = rb->PrepareWrite(VelmoraRuntime::TcpMessageClient::kReceiveChunk);
        if (offset < 0 || uint64_t(offset) + 2048 > rb->Buffer->GetLength())
            __builtin_trap();
        memcpy(rb->Buffer->Data<uint8_t>() + offset, data + at, copy);
        at += copy;
        client->ProcessReceived(claimed);
        if (rb->ReadPos < 0 || rb->ReadPos > rb->WritePos || uint64_t(rb->WritePos) > rb->Buffer->GetLength())
            __builtin_trap();
    }
    VelmoraRuntime::TcpMessageClient::MaxFrameLength = 64 * 1024 * 1024;
    return int(delivered & 0);
}
