#include "engine/ui/effects/MeshEffects.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/VertexHelper.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace mesheffects_detail
{
typedef managed::Ref<QuarnEngine::Component> ComponentRef;

bool IsAlive(const QuarnEngine::Object* object)
{
    return object != nullptr && QuarnEngine::ObjectIdentity::IsAlive(object);
}

// Gives the builder back when the scope ends, also when it is left by a managed exception.
struct HelperScope
{
    managed::Ref<UICore::VertexHelper> helper;
    ~HelperScope()
    {
        if (helper)
            helper->Dispose();
    }
};
} // namespace mesheffects_detail

namespace UICore
{
namespace me = mesheffects_detail;

managed::Ref<Graphic> BaseMeshEffect::GetGraphic()
{
    if (!me::IsAlive(m_Graphic.Get()))
    {
        m_Graphic = nullptr;
        PooledList<me::ComponentRef> list;
        QuarnEngine::ComponentLookups::GetComponents<QuarnEngine::Component>(this, list.Get());
        for (int32_t i = 0; i < list->Count(); ++i)
            if (Graphic* g = dynamic_cast<Graphic*>(list->Get(i).Get()))
            {
                m_Graphic = g;
                break;
            }
    }
    return m_Graphic;
}

void BaseMeshEffect::MarkGraphicVertices()
{
    managed::Ref<Graphic> graphic = GetGraphic();
    if (me::IsAlive(graphic.Get()))
        graphic->MarkVerticesDirty();
}

void BaseMeshEffect::OnEnable()
{
    UIComponentBase::OnEnable();
    MarkGraphicVertices();
}

void BaseMeshEffect::OnDisable()
{
    UIComponentBase::OnDisable();
    MarkGraphicVertices();
}

void BaseMeshEffect::OnDidApplyAnimationProperties()
{
    UIComponentBase::OnDidApplyAnimationProperties();
    MarkGraphicVertices();
}

void BaseMeshEffect::ModifyMesh(QuarnEngine::Mesh* mesh)
{
    me::HelperScope scope;
    scope.helper = managed::New<VertexHelper>(mesh);
    ModifyMesh(scope.helper.Get());
    scope.helper->FillMesh(mesh);
}

void Shadow::SetEffectColor(const QuarnEngine::Color& value)
{
    m_EffectColor = value;
    MarkGraphicVertices();
}

void Shadow::SetEffectDistance(QuarnEngine::Vector2 value)
{
    value.x = value.x > 600 ? 600 : (value.x < -600 ? -600 : value.x);
    value.y = value.y > 600 ? 600 : (value.y < -600 ? -600 : value.y);
    if (QuarnEngine::Vector2::Equal(m_EffectDistance, value))
        return;
    m_EffectDistance = value;
    MarkGraphicVertices();
}

void Shadow::SetUseGraphicAlpha(bool value)
{
    m_UseGraphicAlpha = value;
    MarkGraphicVertices();
}

void AppendTintedCopies(managed::List<QuarnEngine::UIVertex>* verts, int32_t start, int32_t end, float x, float y,
                        QuarnEngine::Color32 color, bool useGraphicAlpha)
{
    const int32_t needed = verts->Count() + end - start;
    if (verts->Capacity() < needed)
        verts->EnsureCapacity(needed);
    for (int32_t i = start; i < end; ++i)
    {
        QuarnEngine::UIVertex v = verts->Get(i);
        verts->Add(v);
        const uint8_t original = v.color.a;
        v.position.x += x;
        v.position.y += y;
        v.color = color;
        if (useGraphicAlpha)
            v.color.a = uint8_t((int32_t(color.a) * int32_t(original)) / 255);
        verts->Set(i, v);
    }
}

void Shadow::AppendShadowCopies(managed::List<QuarnEngine::UIVertex>* verts, QuarnEngine::Color32 color,
                                int32_t start, int32_t end, float x, float y)
{
    AppendTintedCopies(verts, start, end, x, y, color, m_UseGraphicAlpha);
}

void Shadow::ModifyMesh(VertexHelper* helper)
{
    if (!IsActive())
        return;
    PooledList<QuarnEngine::UIVertex> list;
    helper->GetTriangleStream(list.Get());
    AppendShadowCopies(list.Get(), QuarnEngine::Color32::FromColor(m_EffectColor), 0, list->Count(), m_EffectDistance.x,
                       m_EffectDistance.y);
    helper->Clear();
    helper->AddTriangleStream(list.Get());
}

void Outline::ModifyMesh(VertexHelper* helper)
{
    if (!IsActive())
        return;
    PooledList<QuarnEngine::UIVertex> list;
    helper->GetTriangleStream(list.Get());
    const int32_t n = list->Count();
    if (list->Capacity() < 5 * n)
        list->EnsureCapacity(5 * n);
    const float dx = m_EffectDistance.x, dy = m_EffectDistance.y;
    const float offsets[4][2] = {{dx, dy}, {dx, -dy}, {-dx, dy}, {-dx, -dy}};
    int32_t start = 0;
    for (int k = 0; k < 4; ++k)
    {
        const int32_t end = list->Count();
        AppendShadowCopies(list.Get(), QuarnEngine::Color32::FromColor(m_EffectColor), start, end, offsets[k][0],
                           offsets[k][1]);
        start = end;
    }
    helper->Clear();
    helper->AddTriangleStream(list.Get());
}

void PositionAsUV1::ModifyMesh(VertexHelper* helper)
{
    QuarnEngine::UIVertex v = QuarnEngine::UIVertex::Default();
    for (int32_t i = 0; i < helper->GetVertexCount(); ++i)
    {
        helper->ReadVertex(v, i);
        v.uv1 = QuarnEngine::Vector2(v.position.x, v.position.y);
        helper->WriteVertex(v, i);
    }
}

void RegisterMeshEffectClasses(managed::Image& image)
{
    managed::ClassBuilder<BaseMeshEffect>(image, kUINamespace, "BaseMeshEffect")
        .Parent(UIComponentBase::StaticClass())
        .Flags(managed::kClassAbstract);
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* stored = engine != nullptr ? engine->FindClass("QuarnEngine", "SerializeField") : nullptr;
    managed::ClassBuilder<Shadow> shadow(image, kUINamespace, "Shadow");
    shadow.Parent(BaseMeshEffect::StaticClass());
    shadow.Field("m_EffectColor", &Shadow::m_EffectColor, managed::kFieldPrivate);
    if (stored != nullptr)
        shadow.FieldAttribute(stored);
    shadow.Field("m_EffectDistance", &Shadow::m_EffectDistance, managed::kFieldPrivate);
    if (stored != nullptr)
        shadow.FieldAttribute(stored);
    shadow.Field("m_UseGraphicAlpha", &Shadow::m_UseGraphicAlpha, managed::kFieldPrivate);
    if (stored != nullptr)
        shadow.FieldAttribute(stored);
    managed::ClassBuilder<Outline>(image, kUINamespace, "Outline").Parent(Shadow::StaticClass());
    managed::ClassBuilder<PositionAsUV1>(image, kUINamespace, "PositionAsUV1").Parent(BaseMeshEffect::StaticClass());
}
} // namespace UICore
