#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

// Log entries print to standard output; tests read them back from there.
std::string CaptureLogOutput(void (*body)(void*), void* context)
{
    ::testing::internal::CaptureStdout();
    body(context);
    return ::testing::internal::GetCapturedStdout();
}
