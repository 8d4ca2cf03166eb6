#include "platform/pal/CaptureAuthorization.h"

#include <atomic>

namespace pal
{
namespace captureauthorization_detail
{
std::atomic<CaptureAuthorization*> g_Authorization{nullptr};
} // namespace captureauthorization_detail

CaptureAuthorization& GetCaptureAuthorization()
{
    if (CaptureAuthorization* a = captureauthorization_detail::g_Authorization.load())
        return *a;
    static LinuxCaptureAuthorization linuxBackend;
    return linuxBackend;
}

void SetCaptureAuthorization(CaptureAuthorization* authorization)
{
    captureauthorization_detail::g_Authorization.store(authorization);
}
} // namespace pal
