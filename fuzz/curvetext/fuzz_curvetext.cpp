#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "framework/animation/AnimatorHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ::AnimationCurve curve;
    if (!VelmoraRuntime::AnimatorHelper::CurveFromText(reinterpret_cast<const char*>(data), size, curve))
        return 0;
    // What was accepted writes out and reads back to the same key count.
    const core::string text = VelmoraRuntime::AnimatorHelper::CurveToText(curve);
    ::AnimationCurve again;
    if (!VelmoraRuntime::AnimatorHelper::CurveFromText(text.c_str(), text.size(), again) ||
        again.GetKeyCount() != curve.GetKeyCount())
        abort();
    return 0;
}
