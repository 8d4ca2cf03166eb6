#pragma once
// The table-driven custom binding through which native classes expose a handful of float
// properties to animation by name ("m_Intensity", "m_Color.r", ...).
#include "engine/player/services/AnimationBinding.h"

class GenericPropertyBinding : public IAnimationBinding
{
public:
    typedef float (*GetFloatFunction)(Object* target, const BoundCurve& bound);
    typedef void (*SetFloatFunction)(Object* target, const BoundCurve& bound, float value);
    enum
    {
        kMaxProperties = 16
    };

    // Adds one row. A row past the 16th is refused (logged, false) rather than written past
    // the table.
    bool Register(const char* name, const Type* valueType, GetFloatFunction getter, SetFloatFunction setter);

    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const core::string& attribute, bool isPPtrCurve, GenericBinding& binding) const override;
    const Type* GetBindingType(Object* target, const GenericBinding& binding, uint32_t& boundIndex) const override;
    core::string SerializedPropertyPathFor(const GenericBinding&) const override { return core::string(); }
    core::string AnimatedPropertyName(const GenericBinding&) const override { return core::string(); }

    uint32_t GetCount() const { return m_Count; }

private:
    // The first registered row with this hash, or -1.
    int32_t FindRow(uint32_t hash) const;

    uint32_t m_AttributeHashes[kMaxProperties] = {};
    GetFloatFunction m_Getters[kMaxProperties] = {};
    SetFloatFunction m_Setters[kMaxProperties] = {};
    const Type* m_ValueTypes[kMaxProperties] = {};
    uint32_t m_Count = 0;
};

// CRC-32 of a property name, as the animation system hashes attribute names.
uint32_t AttributeNameHash(const char* name, size_t length);
