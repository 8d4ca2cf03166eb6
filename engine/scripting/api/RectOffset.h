#pragma once
// QuarnEngine.RectOffset: owns a native record of four int32 (left, right, top, bottom) whose
// pointer is its first field; construction calls "Init", the main-thread finaliser "Cleanup".
// An offset handed out by a style points into the style's record and names the style as its
// source: it owns nothing (the style clears the pointer before its record goes).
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
    RectOffset(managed::Object* sourceStyle, void* offsetPtr);
    void* m_Ptr = nullptr;
    // Not counted: the style outlives its use through its own handle table.
    managed::Object* m_SourceStyle = nullptr;

protected:
    void Finalize() override;
};

void RegisterRectOffset(managed::Image& image);
void RegisterRectOffsetBindings();
} // namespace QuarnEngine
