#pragma once
// The animation system's custom-binding interface and the two binding records a custom
// binding reads, as far as the native bindings need them. The animation module owns these
// once it is built and may extend the records; the field meanings stay as here.
#include <cstdint>
#include "engine/core/containers/String.h"

class Object;
class Type;

// The identity of one animated property. Clips store it (the animation module defines its
// transfers); custom bindings and the property binding cache read it.
struct GenericBinding
{
    uint32_t path = 0;      // CRC-32 of the transform path
    uint32_t attribute = 0; // CRC-32 of the attribute name, or a transform channel code
    int32_t script = 0;     // instance id of the script of a behaviour property
    int32_t typeID = -1;    // persistent class id of the animated component class, -1 for none
    uint8_t customType = 0;
    uint8_t isPPtrCurve = 0;

    static constexpr uint64_t kMinimumStreamSize = 28;
    static const char* GetTypeString() { return "GenericBinding"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// One bound property: what a custom binding answered for a target (its row index) and the target.
struct BoundCurve
{
    uint32_t boundIndex = 0;
    Object* targetObject = nullptr;
};

class IAnimationBinding
{
public:
    virtual float GetFloatValue(const BoundCurve& bound) const = 0;
    virtual void SetFloatValue(const BoundCurve& bound, float value) const = 0;
    virtual void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const = 0;
    virtual int32_t GetPPtrValue(const BoundCurve& bound) const = 0;
    virtual bool GenerateBinding(const core::string& attribute, bool isPPtrCurve, GenericBinding& binding) const = 0;
    // The value type of the property, writing its row into `boundIndex`; null when not bound.
    virtual const Type* GetBindingType(Object* target, const GenericBinding& binding, uint32_t& boundIndex) const = 0;
    virtual core::string SerializedPropertyPathFor(const GenericBinding& binding) const = 0;
    virtual core::string AnimatedPropertyName(const GenericBinding& binding) const = 0;
    virtual ~IAnimationBinding() {}
};
