// The three vertex-stream calls of QuarnEngine.CanvasRenderer: a UIVertex list split into
// per-channel lists, the identity index list of a split list, and a vertex list built from
// per-channel lists through an index list. Output arrays are reused when large enough.
// Arguments are checked before any element is read: a null or mistyped list raises the
// argument error, as does an index outside a stream; the outputs are then untouched.
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/ui/canvas/bindings/StreamValueEquality.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"

namespace uivertexstreams_detail
{
typedef managed::Object MObj;
using QuarnEngine::Color32;
using QuarnEngine::UIVertex;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using QuarnEngine::Vector4;

template <typename T>
managed::List<T>* ListArg(MObj* object, const char* name)
{
    if (object == nullptr)
        RaiseArgumentNullException(name);
    managed::List<T>* list = dynamic_cast<managed::List<T>*>(object);
    if (list == nullptr)
        RaiseArgumentException("%s is not a list of the stream's element type.", name);
    return list;
}

// Writes n elements produced by `value(i)`: a shorter array is replaced by one of exactly n.
template <typename T, typename F>
void WriteList(managed::List<T>* list, int32_t n, F value)
{
    list->ResizeForFill(n);
    T* items = list->Items() != nullptr ? list->Items()->template Data<T>() : nullptr;
    for (int32_t i = 0; i < n; ++i)
        items[i] = value(i);
}

void Split(MObj* vertices, MObj* positions, MObj* colors, MObj* uv0S, MObj* uv1S, MObj* uv2S, MObj* uv3S,
           MObj* normals, MObj* tangents)
{
    managed::List<UIVertex>* v = ListArg<UIVertex>(vertices, "vertices");
    managed::List<Vector3>* p = ListArg<Vector3>(positions, "positions");
    managed::List<Color32>* c = ListArg<Color32>(colors, "colors");
    managed::List<Vector2>* t0 = ListArg<Vector2>(uv0S, "uv0S");
    managed::List<Vector2>* t1 = ListArg<Vector2>(uv1S, "uv1S");
    managed::List<Vector2>* t2 = ListArg<Vector2>(uv2S, "uv2S");
    managed::List<Vector2>* t3 = ListArg<Vector2>(uv3S, "uv3S");
    managed::List<Vector3>* nm = ListArg<Vector3>(normals, "normals");
    managed::List<Vector4>* tg = ListArg<Vector4>(tangents, "tangents");
    const int32_t n = v->Count();
    // The vertex data is read in place; a list written below may be the source itself only
    // through a mistyped argument, which the checks above refused.
    const UIVertex* src = n > 0 ? v->Items()->Data<UIVertex>() : nullptr;
    WriteList(p, n, [&](int32_t i) { return src[i].position; });
    WriteList(nm, n, [&](int32_t i) { return src[i].normal; });
    WriteList(c, n, [&](int32_t i) { return src[i].color; });
    WriteList(t0, n, [&](int32_t i) { return src[i].uv0; });
    WriteList(t1, n, [&](int32_t i) { return src[i].uv1; });
    WriteList(t2, n, [&](int32_t i) { return src[i].uv2; });
    WriteList(t3, n, [&](int32_t i) { return src[i].uv3; });
    WriteList(tg, n, [&](int32_t i) { return src[i].tangent; });
}

void SplitIndices(MObj* vertices, MObj* indices)
{
    managed::List<UIVertex>* v = ListArg<UIVertex>(vertices, "vertices");
    managed::List<int32_t>* out = ListArg<int32_t>(indices, "indices");
    const int32_t n = v->Count();
    WriteList(out, n, [](int32_t i) { return i; });
}

void Build(MObj* vertices, MObj* positions, MObj* colors, MObj* uv0S, MObj* uv1S, MObj* uv2S, MObj* uv3S,
           MObj* normals, MObj* tangents, MObj* indices)
{
    managed::List<UIVertex>* v = ListArg<UIVertex>(vertices, "vertices");
    managed::List<Vector3>* p = ListArg<Vector3>(positions, "positions");
    managed::List<Color32>* c = ListArg<Color32>(colors, "colors");
    managed::List<Vector2>* t0 = ListArg<Vector2>(uv0S, "uv0S");
    managed::List<Vector2>* t1 = ListArg<Vector2>(uv1S, "uv1S");
    managed::List<Vector2>* t2 = ListArg<Vector2>(uv2S, "uv2S");
    managed::List<Vector2>* t3 = ListArg<Vector2>(uv3S, "uv3S");
    managed::List<Vector3>* nm = ListArg<Vector3>(normals, "normals");
    managed::List<Vector4>* tg = ListArg<Vector4>(tangents, "tangents");
    managed::List<int32_t>* ix = ListArg<int32_t>(indices, "indices");
    const int32_t n = ix->Count();
    const int32_t* idx = n > 0 ? ix->Items()->Data<int32_t>() : nullptr;
    // Every stream must hold max(index) + 1 elements: checked before anything is read.
    const int32_t counts[8] = {p->Count(), c->Count(), t0->Count(), t1->Count(),
                               t2->Count(), t3->Count(), nm->Count(), tg->Count()};
    static const char* const kNames[8] = {"positions", "colors", "uv0S", "uv1S", "uv2S", "uv3S", "normals", "tangents"};
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t m = idx[i];
        if (m < 0)
            RaiseArgumentException("Index %d at position %d of indices is negative.", m, i);
        for (int s = 0; s < 8; ++s)
            if (m >= counts[s])
                RaiseArgumentException("Index %d at position %d of indices is out of range of %s (%d elements).", m, i,
                                       kNames[s], counts[s]);
    }
    // Written straight into the stream: its element type differs from every source's, so it is
    // none of them (the checks above refused a mistyped one) and filling it moves no source.
    const Vector3* positionsIn = n > 0 ? p->Items()->Data<Vector3>() : nullptr;
    const Vector3* normalsIn = n > 0 ? nm->Items()->Data<Vector3>() : nullptr;
    const Color32* colorsIn = n > 0 ? c->Items()->Data<Color32>() : nullptr;
    const Vector2* uv0In = n > 0 ? t0->Items()->Data<Vector2>() : nullptr;
    const Vector2* uv1In = n > 0 ? t1->Items()->Data<Vector2>() : nullptr;
    const Vector2* uv2In = n > 0 ? t2->Items()->Data<Vector2>() : nullptr;
    const Vector2* uv3In = n > 0 ? t3->Items()->Data<Vector2>() : nullptr;
    const Vector4* tangentsIn = n > 0 ? tg->Items()->Data<Vector4>() : nullptr;
    WriteList(v, n, [&](int32_t i) {
        const int32_t m = idx[i];
        UIVertex out;
        out.position = positionsIn[m];
        out.normal = normalsIn[m];
        out.color = colorsIn[m];
        out.uv0 = uv0In[m];
        out.uv1 = uv1In[m];
        out.uv2 = uv2In[m];
        out.uv3 = uv3In[m];
        out.tangent = tangentsIn[m];
        return out;
    });
}
} // namespace uivertexstreams_detail

namespace UI
{
void RegisterVertexStreamCalls()
{
    namespace d = uivertexstreams_detail;
    managed::RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::SplitUIVertexStreamsInternal", &d::Split);
    managed::RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::SplitIndicesStreamsInternal", &d::SplitIndices);
    managed::RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::CreateUIVertexStreamInternal", &d::Build);
}
} // namespace UI
