#include "engine/scripting/api/Hash128.h"
#include <cstddef>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Hash128.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
static_assert(sizeof(Hash128) == 16, "Hash128 is four 32-bit words");
static_assert(sizeof(Hash128) == sizeof(::Hash128), "Hash128 and the native hash share their 16 bytes");
static_assert(sizeof(HumanBoneNative) == 64, "the native human bone: two text pointers, then the 48-byte block");

managed::Ref<managed::String> Hash128::ToString() const
{
    static managed::InternalCall<managed::String* (*)(uint32_t, uint32_t, uint32_t, uint32_t)> call(
        "QuarnEngine.Hash128::Internal_Hash128ToString(System.UInt32,System.UInt32,System.UInt32,System.UInt32)");
    return managed::Ref<managed::String>(call(m_u32_0, m_u32_1, m_u32_2, m_u32_3));
}

bool Hash128::Equal(const Hash128& a, const Hash128& b)
{
    return a.m_u32_0 == b.m_u32_0 && a.m_u32_1 == b.m_u32_1 && a.m_u32_2 == b.m_u32_2 && a.m_u32_3 == b.m_u32_3;
}

bool Hash128::Equals(const managed::Object* other) const
{
    const Hash128* o = static_cast<const Hash128*>(BoxedValueOf(other, managed::ClassOf<Hash128>()));
    return o != nullptr && Equal(*this, *o);
}

int32_t Hash128::GetHashCode() const
{
    return int32_t(m_u32_0 ^ m_u32_1 ^ m_u32_2 ^ m_u32_3);
}

namespace hash128_detail
{
char* NativeCopy(const managed::String* text)
{
    if (text == nullptr)
        return nullptr;
    std::string utf8 = managed::Utf8Of(managed::ViewOf(text));
    char* copy = static_cast<char*>(AllocateMemory(utf8.size() + 1, 1, kMemString, 0, __FILE__, __LINE__));
    if (copy != nullptr)
        std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
    return copy;
}

managed::Ref<managed::String> ManagedCopy(const char* text)
{
    return text != nullptr ? managed::String::NewUTF8(text) : managed::Ref<managed::String>();
}
} // namespace hash128_detail

HumanBoneNativeScope::HumanBoneNativeScope(const HumanBone& bone)
{
    m_Native.boneName = hash128_detail::NativeCopy(bone.m_BoneName.Get());
    m_Native.humanName = hash128_detail::NativeCopy(bone.m_HumanName.Get());
    std::memcpy(m_Native.limit, bone.limit, sizeof(m_Native.limit));
}

HumanBoneNativeScope::~HumanBoneNativeScope()
{
    if (m_Native.boneName != nullptr)
        FreeMemory(m_Native.boneName, kMemString);
    if (m_Native.humanName != nullptr)
        FreeMemory(m_Native.humanName, kMemString);
}

HumanBone HumanBoneFromNative(const HumanBoneNative& native)
{
    HumanBone bone;
    bone.m_BoneName = hash128_detail::ManagedCopy(native.boneName);
    bone.m_HumanName = hash128_detail::ManagedCopy(native.humanName);
    std::memcpy(bone.limit, native.limit, sizeof(bone.limit));
    return bone;
}

namespace hash128_detail
{
bool IsValidOf(const Hash128* s)
{
    return s->get_isValid();
}
managed::Ref<managed::String> ToStringOf(const Hash128* s)
{
    return s->ToString();
}
bool EqualsOf(const Hash128* s, managed::Object* o)
{
    return s->Equals(o);
}
int32_t HashOf(const Hash128* s)
{
    return s->GetHashCode();
}
bool OpEquality(Hash128 a, Hash128 b)
{
    return Hash128::Equal(a, b);
}
bool OpInequality(Hash128 a, Hash128 b)
{
    return Hash128::NotEqual(a, b);
}
} // namespace hash128_detail

void RegisterHash128(managed::Image& image)
{
    namespace d = hash128_detail;
    managed::ClassBuilder<Hash128>(image, "QuarnEngine", "Hash128")
        .Field("m_u32_0", &Hash128::m_u32_0, managed::kFieldPrivate)
        .Field("m_u32_1", &Hash128::m_u32_1, managed::kFieldPrivate)
        .Field("m_u32_2", &Hash128::m_u32_2, managed::kFieldPrivate)
        .Field("m_u32_3", &Hash128::m_u32_3, managed::kFieldPrivate)
        .Constructor<uint32_t, uint32_t, uint32_t, uint32_t>()
        .SelfMethod("get_isValid", &d::IsValidOf)
        .SelfMethod("ToString", &d::ToStringOf)
        .SelfMethod("Equals", &d::EqualsOf)
        .SelfMethod("GetHashCode", &d::HashOf)
        .Method("op_Equality", &d::OpEquality)
        .Method("op_Inequality", &d::OpInequality);
}

void RegisterGyroscopeAndBones(managed::Image& image)
{
    managed::ClassBuilder<GyroscopeHandle>(image, "QuarnEngine", "GyroscopeHandle")
        .Field("m_GyroIndex", &GyroscopeHandle::m_GyroIndex, managed::kFieldPrivate);
    managed::ClassBuilder<HumanBone>(image, "QuarnEngine", "HumanBone")
        .Field("m_BoneName", &HumanBone::m_BoneName, managed::kFieldPrivate)
        .Field("m_HumanName", &HumanBone::m_HumanName, managed::kFieldPrivate)
        .SelfMethod(
            "get_boneName", +[](const HumanBone* s) { return s->get_boneName(); })
        .SelfMethod(
            "set_boneName", +[](HumanBone* s, managed::String* v) { s->set_boneName(v); })
        .SelfMethod(
            "get_humanName", +[](const HumanBone* s) { return s->get_humanName(); })
        .SelfMethod(
            "set_humanName", +[](HumanBone* s, managed::String* v) { s->set_humanName(v); });
    managed::ClassBuilder<SkeletonBone>(image, "QuarnEngine", "SkeletonBone")
        .Field("name", &SkeletonBone::name)
        .Field("position", &SkeletonBone::position)
        .Field("rotation", &SkeletonBone::rotation)
        .Field("scale", &SkeletonBone::scale);
}
} // namespace QuarnEngine
