#pragma once
// QuarnEngine.RectOffset: owns a native record of four int32 (left, right, top, bottom) whose
// pointer is its first field; construction calls "Init", the main-thread finaliser "Cleanup".
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Image;
} // namespace managed

namespace QuarnEngine
{
class RectOffset : public managed::Object
{
    MANAGED_OBJECT(RectOffset)
public:
    RectOffset();
    void* m_Ptr = nullptr;

protected:
    void Finalize() override;
};

void RegisterRectOffset(managed::Image& image);
void RegisterRectOffsetBindings();
} // namespace QuarnEngine
