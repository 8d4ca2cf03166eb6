#pragma once
// QuarnEngine.Gradient with its key value types: the managed gradient owns a native gradient,
// whose pointer is its first field; construction calls "Init", the main-thread finaliser
// "Cleanup".
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "platform/managed/Object.h"

namespace managed
{
class Image;
} // namespace managed

namespace QuarnEngine
{
struct GradientColorKey
{
    GradientColorKey() = default;
    // Stored as given: the native gradient clamps the time and keeps at most eight keys.
    GradientColorKey(Color keyColor, float keyTime) : color(keyColor), time(keyTime) {}
    Color color;
    float time;
};
static_assert(sizeof(GradientColorKey) == 20, "a managed colour key is 20 bytes");
struct GradientAlphaKey
{
    GradientAlphaKey() = default;
    GradientAlphaKey(float keyAlpha, float keyTime) : alpha(keyAlpha), time(keyTime) {}
    float alpha;
    float time;
};

class Gradient : public managed::Object
{
    MANAGED_OBJECT(Gradient)
public:
    Gradient();
    void* m_Ptr = nullptr;

protected:
    void Finalize() override;
};

void RegisterGradient(managed::Image& image);
void RegisterGradientBindings();
} // namespace QuarnEngine
