#pragma once
// Capture permission that tests set per kind; records the requests made.
#include "platform/pal/CaptureAuthorization.h"

#include <vector>

namespace pal
{
class FakeCaptureAuthorization : public CaptureAuthorization
{
public:
    int32_t video = 0;
    int32_t audio = 0;
    std::vector<CaptureKind> requests;

    int32_t Status(CaptureKind kind) override { return kind == CaptureKind::kVideo ? video : audio; }
    void Request(CaptureKind kind) override { requests.push_back(kind); }
};
} // namespace pal
