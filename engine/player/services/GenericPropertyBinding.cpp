#include "engine/player/services/GenericPropertyBinding.h"

#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/utility/CRC32.h"

uint32_t AttributeNameHash(const char* name, size_t length)
{
    return CRC32End(CRC32Update(CRC32Begin(), name, length));
}

bool GenericPropertyBinding::Register(const char* name, const Type* valueType, GetFloatFunction getter,
                                      SetFloatFunction setter)
{
    if (m_Count >= kMaxProperties)
    {
        ErrorStringMsg("GenericPropertyBinding can hold at most %d properties; '%s' is not registered",
                       int(kMaxProperties), name != nullptr ? name : "");
        return false;
    }
    m_AttributeHashes[m_Count] = AttributeNameHash(name, name != nullptr ? std::strlen(name) : 0);
    m_Getters[m_Count] = getter;
    m_Setters[m_Count] = setter;
    m_ValueTypes[m_Count] = valueType;
    ++m_Count;
    return true;
}

int32_t GenericPropertyBinding::FindRow(uint32_t hash) const
{
    for (uint32_t i = 0; i < m_Count; ++i)
        if (m_AttributeHashes[i] == hash)
            return int32_t(i);
    return -1;
}

float GenericPropertyBinding::GetFloatValue(const BoundCurve& bound) const
{
    if (bound.boundIndex >= m_Count)
        return 0.0f;
    return m_Getters[bound.boundIndex](bound.targetObject, bound);
}

void GenericPropertyBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    if (bound.boundIndex >= m_Count)
        return;
    m_Setters[bound.boundIndex](bound.targetObject, bound, value);
}

bool GenericPropertyBinding::GenerateBinding(const core::string& attribute, bool isPPtrCurve,
                                             GenericBinding& binding) const
{
    if (isPPtrCurve)
        return false;
    const uint32_t hash = AttributeNameHash(attribute.c_str(), attribute.size());
    if (FindRow(hash) < 0)
        return false;
    binding.attribute = hash;
    return true;
}

const Type* GenericPropertyBinding::GetBindingType(Object*, const GenericBinding& binding, uint32_t& boundIndex) const
{
    const int32_t row = FindRow(binding.attribute);
    if (row < 0 || binding.isPPtrCurve)
        return nullptr;
    boundIndex = uint32_t(row);
    return m_ValueTypes[row];
}
