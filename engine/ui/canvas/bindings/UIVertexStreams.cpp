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
    // Every output is sized first, then filled in one pass over the vertices (each vertex read
    // once instead of once per channel). The same list given for two channels of one type ends
    // with the later channel's values, as filling the lists one after another leaves it.
    p->ResizeForFill(n);
    nm->ResizeForFill(n);
    c->ResizeForFill(n);
    t0->ResizeForFill(n);
    t1->ResizeForFill(n);
    t2->ResizeForFill(n);
    t3->ResizeForFill(n);
    tg->ResizeForFill(n);
    if (n == 0)
        return;
    Vector3* positionsOut = p->Items()->Data<Vector3>();
    Vector3* normalsOut = nm->Items()->Data<Vector3>();
    Color32* colorsOut = c->Items()->Data<Color32>();
    Vector2* uv0Out = t0->Items()->Data<Vector2>();
    Vector2* uv1Out = t1->Items()->Data<Vector2>();
    Vector2* uv2Out = t2->Items()->Data<Vector2>();
    Vector2* uv3Out = t3->Items()->Data<Vector2>();
    Vector4* tangentsOut = tg->Items()->Data<Vector4>();
    for (int32_t i = 0; i < n; ++i)
    {
        const UIVertex& in = src[i];
        positionsOut[i] = in.position;
        normalsOut[i] = in.normal;
        colorsOut[i] = in.color;
        uv0Out[i] = in.uv0;
        uv1Out[i] = in.uv1;
        uv2Out[i] = in.uv2;
        uv3Out[i] = in.uv3;
        tangentsOut[i] = in.tangent;
    }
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
    // The range of the indices first (one pass the compiler can vectorise); only a list that
    // fails it is walked again to name the first bad index.
    int32_t least = 0, most = -1, shortest = counts[0];
    for (int s = 1; s < 8; ++s)
        shortest = counts[s] < shortest ? counts[s] : shortest;
    if (n > 0)
    {
        least = most = idx[0];
        for (int32_t i = 1; i < n; ++i)
        {
            least = idx[i] < least ? idx[i] : least;
            most = idx[i] > most ? idx[i] : most;
        }
    }
    if (least < 0 || most >= shortest)
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t m = idx[i];
            if (m < 0)
                RaiseArgumentException("Index %d at position %d of indices is negative.", m, i);
            for (int s = 0; s < 8; ++s)
                if (m >= counts[s])
                    RaiseArgumentException("Index %d at position %d of indices is out of range of %s (%d elements).", m,
                                           i, kNames[s], counts[s]);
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
