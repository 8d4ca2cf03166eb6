#include "engine/ui/masking/PlacementInputs.h"

#include <cstring>
#include "engine/core/utility/KnownCast.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Transform.h"

namespace UICore
{
bool PlacementInputs::Append(QuarnEngine::Transform* transform, std::vector<uint32_t>& out)
{
    if (transform == nullptr)
        return false;
    QuarnEngine::Object* object = transform;
    ::Transform* native = KnownCast<::Transform>(static_cast<::Object*>(QuarnEngine::ObjectIdentity::GetCachedPtr(object)));
    if (native == nullptr || native->GetHierarchy() == nullptr)
        return false;
    UI::RectTransform* rect = KnownCast<UI::RectTransform>(native);
    if (rect != nullptr && rect->IsRectDirty())
        return false;
    // Identity (2 words), rect and pivot (6), then 11 words a node: index, position, rotation, scale.
    const TransformHierarchy& h = *native->GetHierarchy();
    size_t words = 8;
    for (int32_t node = int32_t(native->GetNodeIndex()); node != -1; node = h.parentIndices[node])
        words += 11;
    const size_t start = out.size();
    out.resize(start + words);
    uint32_t* at = out.data() + start;
    auto put = [&at](const void* data, size_t count) {
        std::memcpy(at, data, count * 4);
        at += count;
    };
    static_assert(sizeof(void*) <= 8 && sizeof(RectT) == 16 && sizeof(Vector2f) == 8 && sizeof(Vector3f) == 12 &&
                      sizeof(Quaternionf) == 16,
                  "word counts");
    const uint64_t identity = uint64_t(reinterpret_cast<uintptr_t>(native));
    put(&identity, 2);
    const RectT r = rect != nullptr ? rect->GetCachedRect() : RectT{0, 0, 0, 0};
    const Vector2f pivot = rect != nullptr ? rect->GetPivot() : Vector2f(0, 0);
    put(&r, 4);
    put(&pivot, 2);
    for (int32_t node = int32_t(native->GetNodeIndex()); node != -1; node = h.parentIndices[node])
    {
        const TransformTRS& trs = h.localTransforms[node];
        put(&node, 1);
        put(&trs.position, 3);
        put(&trs.rotation, 4);
        put(&trs.scale, 3);
    }
    return true;
}
} // namespace UICore
