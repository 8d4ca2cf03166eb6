#include "engine/graphics/renderer/RendererAnimationBinding.h"

#include <climits>
#include <cstring>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/services/GenericPropertyBinding.h"

namespace rendereranimationbinding_detail
{
RendererAnimationBinding* g_Slots = nullptr;
RendererMaterialAnimationBinding* g_Properties = nullptr;
GenericPropertyBinding* g_Generic = nullptr;
bool g_Registered = false;

const char kSlotPrefix[] = "m_Materials.Array.data[";
const char kPropertyPrefix[] = "material.";
const uint32_t kIdMask = 0x0FFFFFFFu;

Renderer* TargetRenderer(const BoundCurve& bound)
{
    Object* o = bound.targetObject;
    return o != nullptr && o->IsDerivedFrom(&TypeStorage::Renderer) ? static_cast<Renderer*>(o) : nullptr;
}

// The integer at the start of the text as atoi reads it (sign, digits), held to the int range.
int64_t LeadingInteger(const char* text)
{
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9')
    {
        value = value * 10 + (*text++ - '0');
        if (value > int64_t(INT_MAX) + 1)
            value = int64_t(INT_MAX) + 1;
    }
    return negative ? -value : value;
}

uint32_t Component(uint32_t bound)
{
    return (bound >> 28) & 3u;
}
uint32_t Kind(uint32_t bound)
{
    return bound >> 30;
}

float GetReceiveShadows(Object* target, const BoundCurve&)
{
    return GetReceiveShadowsAnimated(*static_cast<Renderer*>(target));
}
void SetReceiveShadows(Object* target, const BoundCurve&, float value)
{
    SetReceiveShadowsAnimated(*static_cast<Renderer*>(target), value);
}

int32_t EmissionColorName()
{
    static int32_t id = -1;
    if (id == -1 && FastPropertyName::IsInitialized())
        FastPropertyName::Init(id, "_EmissionColor");
    return id;
}
} // namespace rendereranimationbinding_detail

// ---- material slots

bool RendererAnimationBinding::GenerateBinding(const core::string& attribute, bool isPPtrCurve, GenericBinding& binding) const
{
    namespace d = rendereranimationbinding_detail;
    if (!isPPtrCurve)
        return false;
    const char* path = attribute.c_str();
    const size_t prefix = sizeof(d::kSlotPrefix) - 1;
    if (attribute.size() < prefix || std::strncmp(path, d::kSlotPrefix, prefix) != 0 || std::strchr(path, ']') == nullptr)
        return false;
    const int64_t slot = d::LeadingInteger(path + prefix);
    // -1 is refused; so is any other negative slot (no slot lies below 0).
    if (slot < 0 || slot > INT_MAX)
        return false;
    binding.attribute = uint32_t(slot);
    return true;
}

const Type* RendererAnimationBinding::GetBindingType(Object*, const GenericBinding& binding, uint32_t& boundIndex) const
{
    boundIndex = binding.attribute;
    return &TypeStorage::Material;
}

int32_t RendererAnimationBinding::GetPPtrValue(const BoundCurve& bound) const
{
    Renderer* renderer = rendereranimationbinding_detail::TargetRenderer(bound);
    if (renderer == nullptr || bound.boundIndex >= uint32_t(renderer->GetMaterialCount()))
        return 0;
    return renderer->GetMaterial(int(bound.boundIndex));
}

void RendererAnimationBinding::SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const
{
    Renderer* renderer = rendereranimationbinding_detail::TargetRenderer(bound);
    if (renderer == nullptr || bound.boundIndex >= uint32_t(renderer->GetMaterialCount()))
        return;
    renderer->SetMaterial(instanceID, int(bound.boundIndex));
}

// ---- material properties

bool RendererMaterialAnimationBinding::GenerateBinding(const core::string& attribute, bool isPPtrCurve,
                                                       GenericBinding& binding) const
{
    namespace d = rendereranimationbinding_detail;
    const size_t prefix = sizeof(d::kPropertyPrefix) - 1;
    if (isPPtrCurve || attribute.size() <= prefix || std::strncmp(attribute.c_str(), d::kPropertyPrefix, prefix) != 0)
        return false;
    const core::string name = attribute.substr(prefix);
    const size_t dot = name.find('.');
    if (dot == 0)
        return false;
    if (dot == core::string::npos)
    {
        int32_t id = -1;
        FastPropertyName::Init(id, name.c_str());
        binding.attribute = FastPropertyName::NameHash(name.c_str()) | (uint32_t(kMaterialBindingFloat) << 30);
        return true;
    }
    if (name.size() != dot + 2)
        return false;
    uint32_t component, kind;
    switch (name[dot + 1])
    {
    case 'r': component = 0; kind = kMaterialBindingColor; break;
    case 'g': component = 1; kind = kMaterialBindingColor; break;
    case 'b': component = 2; kind = kMaterialBindingColor; break;
    case 'a': component = 3; kind = kMaterialBindingColor; break;
    case 'x': component = 0; kind = kMaterialBindingVector; break;
    case 'y': component = 1; kind = kMaterialBindingVector; break;
    case 'z': component = 2; kind = kMaterialBindingVector; break;
    case 'w': component = 3; kind = kMaterialBindingVector; break;
    default: return false;
    }
    const core::string property = name.substr(0, dot);
    int32_t id = -1;
    FastPropertyName::Init(id, property.c_str());
    binding.attribute = FastPropertyName::NameHash(property.c_str()) | (component << 28) | (kind << 30);
    return true;
}

const Type* RendererMaterialAnimationBinding::GetBindingType(Object*, const GenericBinding& binding,
                                                             uint32_t& boundIndex) const
{
    int32_t id = -1;
    FastPropertyName::InitByNameHash(id, binding.attribute & rendereranimationbinding_detail::kIdMask);
    boundIndex = (uint32_t(id) & rendereranimationbinding_detail::kIdMask) | (binding.attribute & ~rendereranimationbinding_detail::kIdMask);
    return &TypeStorage::Float;
}

float RendererMaterialAnimationBinding::GetFloatValue(const BoundCurve& bound) const
{
    namespace d = rendereranimationbinding_detail;
    Renderer* renderer = d::TargetRenderer(bound);
    if (renderer == nullptr)
        return 0.0f;
    const int32_t id = int32_t(bound.boundIndex & d::kIdMask);
    const uint32_t component = d::Component(bound.boundIndex), kind = d::Kind(bound.boundIndex);
    if (const ShaderPropertySheet* sheet = renderer->GetCustomProperties())
    {
        if (kind == kMaterialBindingFloat)
        {
            const int32_t at = sheet->FindFloat(id);
            if (at >= 0)
                return *sheet->GetFloatAt(at);
        }
        else if (kind <= kMaterialBindingColor)
        {
            const int32_t at = sheet->FindVector(id);
            if (at >= 0)
                return sheet->GetFloatAt(at)[component];
        }
    }
    for (int slot = 0; slot < renderer->GetMaterialCount(); ++slot)
    {
        Material* material = PPtr<Material>(renderer->GetMaterial(slot)).Dereference();
        if (material == nullptr || !material->HasProperty(id))
            continue;
        if (kind == kMaterialBindingFloat)
            return material->GetFloat(id);
        if (kind <= kMaterialBindingColor)
        {
            const Vector4f c = material->GetColor(id);
            return c[int(component)];
        }
        return 0.0f;
    }
    return 0.0f;
}

void RendererMaterialAnimationBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    namespace d = rendereranimationbinding_detail;
    Renderer* renderer = d::TargetRenderer(bound);
    if (renderer == nullptr)
        return;
    const int32_t id = int32_t(bound.boundIndex & d::kIdMask);
    const uint32_t component = d::Component(bound.boundIndex), kind = d::Kind(bound.boundIndex);
    if (kind > kMaterialBindingFloat)
        return;
    ShaderPropertySheet& sheet = renderer->GetWritablePropertySheet();
    if (kind == kMaterialBindingFloat)
        sheet.SetFloat(id, value, 0);
    else
        sheet.SetVectorComponent(id, int32_t(component), Vector4f(0, 0, 0, 0),
                                 kind == kMaterialBindingColor ? kShaderPropFlagGamma : 0u, value);
    sheet.ComputeHash();
    // The emission follows the animation in real-time GI, once per write of its blue component.
    const RendererAnimationHooks& hooks = GetRendererAnimationHooks();
    const int realtimeLightmap = renderer->GetLightmapIndex(1);
    if (component == 2 && id == d::EmissionColorName() && realtimeLightmap >= 0 && realtimeLightmap <= 0xFFFD &&
        hooks.updateRealtimeEmission != nullptr)
    {
        const int32_t at = sheet.FindVector(id);
        if (at >= 0)
        {
            const float* v = sheet.GetFloatAt(at);
            hooks.updateRealtimeEmission(*renderer, ColorRGBAf(v[0], v[1], v[2], v[3]));
        }
    }
}

// ---- registration

void InitializeRendererAnimationBindings()
{
    namespace d = rendereranimationbinding_detail;
    if (d::g_Slots == nullptr)
    {
        d::g_Slots = QUARN_NEW(RendererAnimationBinding, kMemAnimation)();
        d::g_Properties = QUARN_NEW(RendererMaterialAnimationBinding, kMemAnimation)();
        d::g_Generic = QUARN_NEW(GenericPropertyBinding, kMemAnimation)();
        d::g_Generic->Register("m_ReceiveShadows", &TypeStorage::Bool, &d::GetReceiveShadows, &d::SetReceiveShadows);
    }
    const RendererAnimationHooks& hooks = GetRendererAnimationHooks();
    if (d::g_Registered || hooks.registerBinding == nullptr || GetIAnimation() == nullptr)
        return;
    hooks.registerBinding(&TypeStorage::Renderer, kRendererAnimationBindingType, d::g_Slots);
    hooks.registerBinding(&TypeStorage::Renderer, kRendererMaterialAnimationBindingType, d::g_Properties);
    hooks.registerBinding(&TypeStorage::Renderer, kRendererGenericAnimationBindingType, d::g_Generic);
    d::g_Registered = true;
}

void CleanupRendererAnimationBindings()
{
    namespace d = rendereranimationbinding_detail;
    const RendererAnimationHooks& hooks = GetRendererAnimationHooks();
    if (d::g_Registered && hooks.unregisterBinding != nullptr)
    {
        hooks.unregisterBinding(&TypeStorage::Renderer, kRendererAnimationBindingType);
        hooks.unregisterBinding(&TypeStorage::Renderer, kRendererMaterialAnimationBindingType);
        hooks.unregisterBinding(&TypeStorage::Renderer, kRendererGenericAnimationBindingType);
    }
    d::g_Registered = false;
    if (d::g_Slots != nullptr)
    {
        QUARN_DELETE(d::g_Slots, kMemAnimation);
        QUARN_DELETE(d::g_Properties, kMemAnimation);
        QUARN_DELETE(d::g_Generic, kMemAnimation);
    }
    d::g_Slots = nullptr;
    d::g_Properties = nullptr;
    d::g_Generic = nullptr;
}

RendererAnimationBinding* GetRendererAnimationBinding()
{
    return rendereranimationbinding_detail::g_Slots;
}
RendererMaterialAnimationBinding* GetRendererMaterialAnimationBinding()
{
    return rendereranimationbinding_detail::g_Properties;
}
GenericPropertyBinding* GetRendererGenericAnimationBinding()
{
    return rendereranimationbinding_detail::g_Generic;
}
