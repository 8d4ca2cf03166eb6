#pragma once
// QuarnEngine.RectTransform: the wrapper of a rectangle transform, with the corner, offset
// and edge operations written on top of its five two-float properties, and the static event
// by which layout components are asked to re-apply the properties they drive.
#include <cstdint>
#include "engine/scripting/api/Transform.h"
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Delegate;
class Image;
} // namespace managed

namespace QuarnEngine
{
struct Rect;
struct Vector2;

class RectTransform : public Transform
{
    MANAGED_OBJECT(RectTransform)
public:
    // ---- the native properties
    Rect get_rect();
    Vector2 get_anchorMin();
    void set_anchorMin(const Vector2& v);
    Vector2 get_anchorMax();
    void set_anchorMax(const Vector2& v);
    Vector2 get_anchoredPosition();
    void set_anchoredPosition(const Vector2& v);
    Vector2 get_sizeDelta();
    void set_sizeDelta(const Vector2& v);
    Vector2 get_pivot();
    void set_pivot(const Vector2& v);

    // ---- the managed operations
    // A null array or one shorter than 4 logs an error and writes nothing; only the first
    // four elements are written.
    void GetLocalCorners(managed::Array* fourCornersArray);
    void GetWorldCorners(managed::Array* fourCornersArray);
    Vector2 GetOffsetMin();
    void SetOffsetMin(const Vector2& value);
    Vector2 GetOffsetMax();
    void SetOffsetMax(const Vector2& value);
    // Edges: 0 left, 1 right, 2 top, 3 bottom.
    void SetEdgeInsetAndSize(int32_t edge, float inset, float size);
    void SetSizeKeepingAnchors(int32_t axis, float size);
    Vector2 GetParentSize();

    // ---- reapplyDrivenProperties: handlers take one RectTransform. Adding and removing are
    // safe from any thread (the list is replaced by compare-and-swap).
    static void AddReapplyHandler(managed::Delegate* handler);
    static void RemoveReapplyHandler(managed::Delegate* handler);
    static managed::Ref<managed::Delegate> GetReapplyHandlers();
    // Called by native code by name: runs every handler, in the order added.
    static void SendReapplyDrivenProperties(RectTransform* driven);
    // "QuarnEngine.RectTransform+ReapplyDrivenProperties".
    static managed::Class* ReapplyDelegateClass();
};

extern const char* const kLocalCornersError;
extern const char* const kWorldCornersError;

// The class record in "QuarnEngine.dll" (made once, with QuarnEngine.Object's layout).
managed::Class* RegisterRectTransformClass();
// Adds the operations above and the handler delegate class.
void RegisterRectTransformOperations(managed::Image& image);
} // namespace QuarnEngine
