#include "framework/render/KeywordSet.h"

#include "engine/scripting/api/Assert.h"
#include "platform/managed/Runtime.h"

namespace keywordset_detail
{
std::string g_Names[32];

void CheckIndex(int32_t index)
{
    if (index >= 0 && index < 32)
        return;
    managed::Ref<managed::String> message =
        managed::String::NewUTF8(("Keyword index " + std::to_string(index) + " is outside 0 to 31").c_str());
    QuarnEngine::Assertions::Assert::IsTrue(false, message.Get());
}

void CheckTableIndex(int32_t index)
{
    CheckIndex(index);
    if (index < 0 || index >= 32)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
}
} // namespace keywordset_detail

namespace VelmoraRuntime
{
void KeywordSet::SetKeywordName(int32_t index, const std::string& name)
{
    keywordset_detail::CheckTableIndex(index);
    keywordset_detail::g_Names[index] = name;
}

const std::string& KeywordSet::GetKeywordName(int32_t index)
{
    keywordset_detail::CheckTableIndex(index);
    return keywordset_detail::g_Names[index];
}

uint32_t KeywordSet::Mask(int32_t bit)
{
    keywordset_detail::CheckIndex(bit);
    return 1u << (uint32_t(bit) & 31u);
}

void KeywordSet::Set(int32_t bit)
{
    Bits |= Mask(bit);
}

void KeywordSet::Clear(int32_t bit)
{
    Bits &= ~Mask(bit);
}

void KeywordSet::Toggle(int32_t bit)
{
    Bits ^= Mask(bit);
}

bool KeywordSet::Has(int32_t bit) const
{
    return (Bits & Mask(bit)) != 0;
}

bool KeywordSet::Enumerator::MoveNext()
{
    while (Position < 31)
    {
        ++Position;
        if ((Bits >> uint32_t(Position)) & 1u)
            return true;
    }
    Position = 32;
    return false;
}
} // namespace VelmoraRuntime
