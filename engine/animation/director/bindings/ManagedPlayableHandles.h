#pragma once
// What managed code decides about playable handles and wrappers: equality and hashing, the null
// values, the input-index check, the type check of typed wrappers, and the generic validity,
// type and connection operations. Everything else forwards to the internal calls.
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"

namespace managed
{
class Class;
class Object;
} // namespace managed

namespace QuarnEngine
{
namespace Playables
{
struct ManagedHandles
{
    // The managed null values: {null, 10} for playables (the native one), {null, int max} for
    // outputs (the native null output is {null, 10}; both are invalid, and scripts compare
    // against the managed one).
    static PlayableHandle NullPlayable() { return PlayableHandle::Null(); }
    static PlayableOutputHandle NullOutput() { return PlayableOutputHandle{nullptr, 2147483647}; }

    static bool Equals(const PlayableHandle& a, const PlayableHandle& b) { return a.node == b.node && a.version == b.version; }
    static bool Equals(const PlayableOutputHandle& a, const PlayableOutputHandle& b)
    {
        return a.node == b.node && a.version == b.version;
    }
    // False for null or anything but a boxed handle of exactly this type.
    static bool EqualsObject(const PlayableHandle& self, const managed::Object* other);
    // The low 32 bits of the pointer XOR the version.
    static int32_t GetHashCode(const PlayableHandle& handle);
    static int32_t GetHashCode(const PlayableOutputHandle& handle);

    // Before reading or writing an input weight by index: -1 passes with `acceptAny`; any other
    // index outside [0, input count) raises IndexOutOfRangeException.
    static void CheckInputIndex(const PlayableHandle& handle, int32_t index, bool acceptAny = false);

    // A typed wrapper over a handle: a valid handle whose playable type is not `wrapperType`
    // raises InvalidCastException; an invalid handle is accepted as is.
    static PlayableHandle CheckWrapperType(const PlayableHandle& handle, managed::Class* wrapperType);
    static PlayableOutputHandle CheckOutputWrapperType(const PlayableOutputHandle& handle, managed::Class* wrapperType);

    static bool IsValid(const PlayableHandle& handle);
    static bool IsValid(const PlayableOutputHandle& handle);
    // The handle's playable type is exactly `type`.
    static bool IsPlayableOfType(const PlayableHandle& handle, managed::Class* type);
    // The output handle's type is exactly `type`.
    static bool IsOutputOfType(const PlayableOutputHandle& handle, managed::Class* type);
    static bool Connect(PlayableGraphHandle graph, PlayableHandle source, int32_t sourceOutputPort,
                        PlayableHandle destination, int32_t destinationInputPort);
};

extern const char* const kInputIndexNegativeMessage;
} // namespace Playables
} // namespace QuarnEngine
