#include "engine/graphics/renderer/BlendshapePropertyBinding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ModuleInterfaces.h"

namespace blendshapebinding_detail
{
BlendshapeBindingHooks g_Hooks;
BlendshapePropertyBinding* g_Binding = nullptr;
const char kPrefix[] = "blendShape.";
const size_t kPrefixLength = sizeof(kPrefix) - 1;
const char kPathPrefix[] = "m_BlendShapeWeights.Array.data[";
const size_t kPathPrefixLength = sizeof(kPathPrefix) - 1;
} // namespace blendshapebinding_detail

BlendshapeBindingHooks& GetBlendshapeBindingHooks()
{
    return blendshapebinding_detail::g_Hooks;
}

float BlendshapePropertyBinding::GetFloatValue(const BoundCurve& bound) const
{
    const BlendshapeBindingHooks& hooks = blendshapebinding_detail::g_Hooks;
    if (bound.targetObject == nullptr || hooks.getWeight == nullptr)
        return 0.0f;
    return hooks.getWeight(*bound.targetObject, bound.boundIndex);
}

void BlendshapePropertyBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    const BlendshapeBindingHooks& hooks = blendshapebinding_detail::g_Hooks;
    if (bound.targetObject != nullptr && hooks.setWeight != nullptr)
        hooks.setWeight(*bound.targetObject, bound.boundIndex, value);
}

bool BlendshapePropertyBinding::GenerateBinding(const core::string& attribute, bool isPPtrCurve,
                                                GenericBinding& binding) const
{
    namespace d = blendshapebinding_detail;
    if (isPPtrCurve || attribute.size() < d::kPrefixLength ||
        std::strncmp(attribute.c_str(), d::kPrefix, d::kPrefixLength) != 0)
        return false;
    binding.attribute = AttributeNameHash(attribute.c_str() + d::kPrefixLength, attribute.size() - d::kPrefixLength);
    return true;
}

const Type* BlendshapePropertyBinding::GetBindingType(Object* target, const GenericBinding& binding,
                                                     uint32_t& boundIndex) const
{
    const BlendshapeBindingHooks& hooks = blendshapebinding_detail::g_Hooks;
    Mesh* mesh = target != nullptr && hooks.sharedMesh != nullptr ? hooks.sharedMesh(*target) : nullptr;
    if (mesh == nullptr)
        return nullptr;
    const dynamic_array<MeshBlendShapeChannel>& channels = mesh->GetBlendShapeData().channels;
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i].nameHash == binding.attribute)
        {
            boundIndex = uint32_t(i);
            return &TypeStorage::Float;
        }
    return nullptr;
}

core::string BlendshapePropertyBinding::SerializedPropertyPathFor(const GenericBinding& binding) const
{
    return CurveAttributeToSerializedPath(binding);
}

core::string BlendshapePropertyBinding::SerializedPropertyPathToCurveAttribute(Object& target, const core::string& path)
{
    namespace d = blendshapebinding_detail;
    if (path.size() < d::kPathPrefixLength || std::strncmp(path.c_str(), d::kPathPrefix, d::kPathPrefixLength) != 0)
        return core::string();
    const long index = std::strtol(path.c_str() + d::kPathPrefixLength, nullptr, 10);
    Mesh* mesh = d::g_Hooks.sharedMesh != nullptr ? d::g_Hooks.sharedMesh(target) : nullptr;
    if (mesh == nullptr)
        return core::string();
    const dynamic_array<MeshBlendShapeChannel>& channels = mesh->GetBlendShapeData().channels;
    if (index >= long(channels.size()))
        return core::string();
    core::string result(d::kPrefix);
    if (index >= 0)
        result += channels[size_t(index)].name;
    return result;
}

core::string BlendshapePropertyBinding::CurveAttributeToSerializedPath(const GenericBinding& binding)
{
    char number[16];
    std::snprintf(number, sizeof(number), "%u", binding.path);
    core::string result(blendshapebinding_detail::kPathPrefix);
    result += number;
    result += "]";
    return result;
}

void InitializeBlendshapePropertyBinding()
{
    namespace d = blendshapebinding_detail;
    if (d::g_Binding != nullptr || GetIAnimation() == nullptr || d::g_Hooks.registerBinding == nullptr)
        return;
    d::g_Binding = QUARN_NEW(BlendshapePropertyBinding, kMemAnimation)();
    d::g_Hooks.registerBinding(&TypeStorage::SkinnedMeshRenderer, kBlendshapeCustomBindingType, d::g_Binding);
}

void CleanupBlendshapePropertyBinding()
{
    namespace d = blendshapebinding_detail;
    if (d::g_Binding == nullptr)
        return;
    if (d::g_Hooks.unregisterBinding != nullptr)
        d::g_Hooks.unregisterBinding(&TypeStorage::SkinnedMeshRenderer, kBlendshapeCustomBindingType);
    QUARN_DELETE(d::g_Binding, kMemAnimation);
    d::g_Binding = nullptr;
}
