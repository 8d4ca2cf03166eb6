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
    Color color;
    float time;
};
static_assert(sizeof(GradientColorKey) == 20, "a managed colour key is 20 bytes");
struct GradientAlphaKey
{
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
