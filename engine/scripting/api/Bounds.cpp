#include "engine/scripting/api/Bounds.h"
#include <cstddef>
#include "engine/scripting/api/FormatHelper.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(Bounds) == 24, "Bounds is 24 bytes: centre then extents");
static_assert(offsetof(Bounds, m_Extents) == 12, "Bounds' extents follow the centre");
static_assert(sizeof(BoneWeight) == 32, "BoneWeight is four weights then four bone indices");
static_assert(offsetof(BoneWeight, m_BoneIndex0) == 16, "BoneWeight's indices follow the weights");

Bounds::Bounds(Vector3 center, Vector3 size) : m_Center(center), m_Extents(Vector3::Multiply(size, 0.5f)) {}

Vector3 Bounds::get_size() const
{
    return Vector3::Multiply(m_Extents, 2.0f);
}
void Bounds::set_size(Vector3 v)
{
    m_Extents = Vector3::Multiply(v, 0.5f);
}
Vector3 Bounds::get_min() const
{
    return Vector3::Subtract(m_Center, m_Extents);
}
Vector3 Bounds::get_max() const
{
    return Vector3::Add(m_Center, m_Extents);
}

void Bounds::SetMinMax(Vector3 min, Vector3 max)
{
    m_Extents = Vector3::Multiply(Vector3::Subtract(max, min), 0.5f);
    m_Center = Vector3::Add(min, m_Extents);
}

void Bounds::Encapsulate(Vector3 point)
{
    SetMinMax(Vector3::Min(get_min(), point), Vector3::Max(get_max(), point));
}

bool Bounds::Contains(Vector3 point) const
{
    static managed::InternalCall<bool (*)(const Bounds*, const Vector3*)> call(
        "QuarnEngine.Bounds::INTERNAL_CALL_Internal_Contains(QuarnEngine.Bounds&,QuarnEngine.Vector3&)");
    Bounds box = *this;
    return call(&box, &point);
}

bool Bounds::Equal(const Bounds& a, const Bounds& b)
{
    return Vector3::Equal(a.m_Center, b.m_Center) && Vector3::Equal(a.m_Extents, b.m_Extents);
}

bool Bounds::NotEqual(const Bounds& a, const Bounds& b)
{
    return !Equal(a, b);
}

bool Bounds::Equals(const managed::Object* other) const
{
    const Bounds* o = static_cast<const Bounds*>(BoxedValueOf(other, managed::ClassOf<Bounds>()));
    if (o == nullptr)
        return false;
    return m_Center.Equals(managed::Box(o->m_Center).Get()) && m_Extents.Equals(managed::Box(o->m_Extents).Get());
}

int32_t Bounds::GetHashCode() const
{
    return m_Center.GetHashCode() ^ int32_t(uint32_t(m_Extents.GetHashCode()) << 2);
}

managed::Ref<managed::String> Bounds::ToString() const
{
    managed::Ref<managed::String> center = m_Center.ToString();
    managed::Ref<managed::String> extents = m_Extents.ToString();
    managed::Object* args[2] = {center.Get(), extents.Get()};
    return FormatHelper::Format(u"Center: {0}, Extents: {1}", args, 2);
}

int32_t BoneWeight::GetHashCode() const
{
    return m_BoneIndex0 ^ int32_t(uint32_t(m_BoneIndex1) << 2) ^ (m_BoneIndex2 >> 2) ^ (m_BoneIndex3 >> 1) ^
           int32_t(uint32_t(SingleBits(m_Weight0)) << 5) ^ int32_t(uint32_t(SingleBits(m_Weight1)) << 4) ^
           (SingleBits(m_Weight2) >> 4) ^ (SingleBits(m_Weight3) >> 3);
}

bool BoneWeight::Equals(const managed::Object* other) const
{
    const BoneWeight* o = static_cast<const BoneWeight*>(BoxedValueOf(other, managed::ClassOf<BoneWeight>()));
    if (o == nullptr)
        return false;
    if (m_BoneIndex0 != o->m_BoneIndex0 || m_BoneIndex1 != o->m_BoneIndex1 || m_BoneIndex2 != o->m_BoneIndex2 ||
        m_BoneIndex3 != o->m_BoneIndex3)
        return false;
    Vector4 mine(m_Weight0, m_Weight1, m_Weight2, m_Weight3);
    Vector4 theirs(o->m_Weight0, o->m_Weight1, o->m_Weight2, o->m_Weight3);
    return mine.Equals(managed::Box(theirs).Get());
}

namespace bounds_detail
{
Vector3 GetCenter(const Bounds* self)
{
    return self->get_center();
}
void SetCenter(Bounds* self, Vector3 v)
{
    self->set_center(v);
}
Vector3 GetExtents(const Bounds* self)
{
    return self->get_extents();
}
void SetExtents(Bounds* self, Vector3 v)
{
    self->set_extents(v);
}
Vector3 GetSize(const Bounds* self)
{
    return self->get_size();
}
void SetSize(Bounds* self, Vector3 v)
{
    self->set_size(v);
}
Vector3 GetMin(const Bounds* self)
{
    return self->get_min();
}
Vector3 GetMax(const Bounds* self)
{
    return self->get_max();
}
void SetMinMaxOf(Bounds* self, Vector3 min, Vector3 max)
{
    self->SetMinMax(min, max);
}
void EncapsulateOf(Bounds* self, Vector3 p)
{
    self->Encapsulate(p);
}
bool ContainsOf(const Bounds* self, Vector3 p)
{
    return self->Contains(p);
}
bool EqualsOf(const Bounds* self, managed::Object* other)
{
    return self->Equals(other);
}
int32_t HashOf(const Bounds* self)
{
    return self->GetHashCode();
}
managed::Ref<managed::String> ToStringOf(const Bounds* self)
{
    return self->ToString();
}
bool OpEquality(Bounds a, Bounds b)
{
    return Bounds::Equal(a, b);
}
bool OpInequality(Bounds a, Bounds b)
{
    return Bounds::NotEqual(a, b);
}

int32_t BoneHashOf(const BoneWeight* self)
{
    return self->GetHashCode();
}
bool BoneEqualsOf(const BoneWeight* self, managed::Object* other)
{
    return self->Equals(other);
}
} // namespace bounds_detail

void RegisterBounds(managed::Image& image)
{
    namespace d = bounds_detail;
    managed::ClassBuilder<Bounds>(image, "QuarnEngine", "Bounds")
        .Field("m_Center", &Bounds::m_Center, managed::kFieldPrivate)
        .Field("m_Extents", &Bounds::m_Extents, managed::kFieldPrivate)
        .Constructor<Vector3, Vector3>()
        .SelfMethod("get_center", &d::GetCenter)
        .SelfMethod("set_center", &d::SetCenter)
        .SelfMethod("get_extents", &d::GetExtents)
        .SelfMethod("set_extents", &d::SetExtents)
        .SelfMethod("get_size", &d::GetSize)
        .SelfMethod("set_size", &d::SetSize)
        .SelfMethod("get_min", &d::GetMin)
        .SelfMethod("get_max", &d::GetMax)
        .SelfMethod("SetMinMax", &d::SetMinMaxOf)
        .SelfMethod("Encapsulate", &d::EncapsulateOf)
        .SelfMethod("Contains", &d::ContainsOf)
        .SelfMethod("Equals", &d::EqualsOf)
        .SelfMethod("GetHashCode", &d::HashOf)
        .SelfMethod("ToString", &d::ToStringOf)
        .Method("op_Equality", &d::OpEquality)
        .Method("op_Inequality", &d::OpInequality);
}

void RegisterBoneWeight(managed::Image& image)
{
    namespace d = bounds_detail;
    managed::ClassBuilder<BoneWeight>(image, "QuarnEngine", "BoneWeight")
        .Field("m_Weight0", &BoneWeight::m_Weight0, managed::kFieldPrivate)
        .Field("m_Weight1", &BoneWeight::m_Weight1, managed::kFieldPrivate)
        .Field("m_Weight2", &BoneWeight::m_Weight2, managed::kFieldPrivate)
        .Field("m_Weight3", &BoneWeight::m_Weight3, managed::kFieldPrivate)
        .Field("m_BoneIndex0", &BoneWeight::m_BoneIndex0, managed::kFieldPrivate)
        .Field("m_BoneIndex1", &BoneWeight::m_BoneIndex1, managed::kFieldPrivate)
        .Field("m_BoneIndex2", &BoneWeight::m_BoneIndex2, managed::kFieldPrivate)
        .Field("m_BoneIndex3", &BoneWeight::m_BoneIndex3, managed::kFieldPrivate)
        .SelfMethod(
            "get_weight0", +[](const BoneWeight* s) -> float { return s->m_Weight0; })
        .SelfMethod(
            "set_weight0", +[](BoneWeight* s, float v) { s->m_Weight0 = v; })
        .SelfMethod(
            "get_weight1", +[](const BoneWeight* s) -> float { return s->m_Weight1; })
        .SelfMethod(
            "set_weight1", +[](BoneWeight* s, float v) { s->m_Weight1 = v; })
        .SelfMethod(
            "get_weight2", +[](const BoneWeight* s) -> float { return s->m_Weight2; })
        .SelfMethod(
            "set_weight2", +[](BoneWeight* s, float v) { s->m_Weight2 = v; })
        .SelfMethod(
            "get_weight3", +[](const BoneWeight* s) -> float { return s->m_Weight3; })
        .SelfMethod(
            "set_weight3", +[](BoneWeight* s, float v) { s->m_Weight3 = v; })
        .SelfMethod(
            "get_boneIndex0", +[](const BoneWeight* s) -> int32_t { return s->m_BoneIndex0; })
        .SelfMethod(
            "set_boneIndex0", +[](BoneWeight* s, int32_t v) { s->m_BoneIndex0 = v; })
        .SelfMethod(
            "get_boneIndex1", +[](const BoneWeight* s) -> int32_t { return s->m_BoneIndex1; })
        .SelfMethod(
            "set_boneIndex1", +[](BoneWeight* s, int32_t v) { s->m_BoneIndex1 = v; })
        .SelfMethod(
            "get_boneIndex2", +[](const BoneWeight* s) -> int32_t { return s->m_BoneIndex2; })
        .SelfMethod(
            "set_boneIndex2", +[](BoneWeight* s, int32_t v) { s->m_BoneIndex2 = v; })
        .SelfMethod(
            "get_boneIndex3", +[](const BoneWeight* s) -> int32_t { return s->m_BoneIndex3; })
        .SelfMethod(
            "set_boneIndex3", +[](BoneWeight* s, int32_t v) { s->m_BoneIndex3 = v; })
        .SelfMethod("GetHashCode", &d::BoneHashOf)
        .SelfMethod("Equals", &d::BoneEqualsOf);
}
} // namespace QuarnEngine
