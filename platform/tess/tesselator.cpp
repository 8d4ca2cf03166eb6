#include "platform/tess/tesselator.h"

#include <GL/glu.h>
#include <cstdint>
#include <cstring>
#include <vector>

struct TESStesselator
{
    // Input contours, each a list of (x, y, z) in doubles.
    std::vector<std::vector<double>> contours;
    // Working state of one tessellation.
    std::vector<double> coords;  // every vertex GLU may refer to, input and combined
    std::vector<int> corners;    // triangle corners as indices into coords / 3
    bool failed = false;
    // Results.
    std::vector<TESSreal> vertices;
    std::vector<TESSindex> elements;
    int vertexSize = 2;
};

namespace
{
// GLU hands vertex data back as pointers; ours carry index + 1.
inline void* IndexToData(size_t i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1)); }
inline int DataToIndex(void* p) { return static_cast<int>(reinterpret_cast<uintptr_t>(p)) - 1; }

void GLAPIENTRY OnBegin(GLenum, void*) {}
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}  // registering it makes GLU emit plain triangles
void GLAPIENTRY OnEnd(void*) {}

void GLAPIENTRY OnVertex(void* vertexData, void* user)
{
    static_cast<TESStesselator*>(user)->corners.push_back(DataToIndex(vertexData));
}

void GLAPIENTRY OnCombine(GLdouble coords[3], void*[4], GLfloat[4], void** outData, void* user)
{
    TESStesselator* t = static_cast<TESStesselator*>(user);
    const size_t index = t->coords.size() / 3;
    t->coords.push_back(coords[0]);
    t->coords.push_back(coords[1]);
    t->coords.push_back(coords[2]);
    *outData = IndexToData(index);
}

void GLAPIENTRY OnError(GLenum, void* user)
{
    static_cast<TESStesselator*>(user)->failed = true;
}

GLdouble WindingRule(int rule)
{
    switch (rule)
    {
    case TESS_WINDING_NONZERO: return GLU_TESS_WINDING_NONZERO;
    case TESS_WINDING_POSITIVE: return GLU_TESS_WINDING_POSITIVE;
    case TESS_WINDING_NEGATIVE: return GLU_TESS_WINDING_NEGATIVE;
    case TESS_WINDING_ABS_GEQ_TWO: return GLU_TESS_WINDING_ABS_GEQ_TWO;
    default: return GLU_TESS_WINDING_ODD;
    }
}
} // namespace

TESStesselator* tessNewTess(TESSalloc*)
{
    return new TESStesselator();
}

void tessDeleteTess(TESStesselator* tess)
{
    delete tess;
}

void tessAddContour(TESStesselator* tess, int size, const void* pointer, int stride, int count)
{
    if (tess == nullptr || pointer == nullptr || count <= 0)
        return;
    if (size < 2)
        size = 2;
    if (size > 3)
        size = 3;
    std::vector<double> contour;
    contour.reserve(static_cast<size_t>(count) * 3);
    const unsigned char* p = static_cast<const unsigned char*>(pointer);
    for (int i = 0; i < count; ++i, p += stride)
    {
        float v[3] = {0.0f, 0.0f, 0.0f};
        std::memcpy(v, p, sizeof(float) * static_cast<size_t>(size));
        contour.push_back(v[0]);
        contour.push_back(v[1]);
        contour.push_back(v[2]);
    }
    tess->contours.push_back(std::move(contour));
}

int tessTesselate(TESStesselator* tess, int windingRule, int elementType, int polySize, int vertexSize,
                  const TESSreal* normal)
{
    if (tess == nullptr)
        return 0;
    tess->vertices.clear();
    tess->elements.clear();
    tess->corners.clear();
    tess->coords.clear();
    tess->failed = false;
    tess->vertexSize = vertexSize == 3 ? 3 : 2;
    if (elementType != TESS_POLYGONS || polySize != 3)
        return 0;

    size_t total = 0;
    for (const std::vector<double>& c : tess->contours)
        total += c.size();
    // GLU keeps pointers to the input coordinates until the polygon ends: no reallocation.
    tess->coords.reserve(total * 2 + 3 * 64);
    for (const std::vector<double>& c : tess->contours)
        tess->coords.insert(tess->coords.end(), c.begin(), c.end());
    std::vector<double> input(tess->coords);

    GLUtesselator* glu = gluNewTess();
    if (glu == nullptr)
        return 0;
    gluTessCallback(glu, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&OnBegin));
    gluTessCallback(glu, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&OnEdgeFlag));
    gluTessCallback(glu, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&OnVertex));
    gluTessCallback(glu, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&OnEnd));
    gluTessCallback(glu, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&OnCombine));
    gluTessCallback(glu, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&OnError));
    gluTessProperty(glu, GLU_TESS_WINDING_RULE, WindingRule(windingRule));
    if (normal != nullptr)
        gluTessNormal(glu, normal[0], normal[1], normal[2]);
    else if (tess->vertexSize == 2)
        gluTessNormal(glu, 0.0, 0.0, 1.0);

    gluTessBeginPolygon(glu, tess);
    size_t index = 0;
    for (const std::vector<double>& c : tess->contours)
    {
        gluTessBeginContour(glu);
        for (size_t i = 0; i < c.size() / 3; ++i, ++index)
            gluTessVertex(glu, &input[index * 3], IndexToData(index));
        gluTessEndContour(glu);
    }
    gluTessEndPolygon(glu);
    gluDeleteTess(glu);
    tess->contours.clear();
    if (tess->failed)
    {
        tess->corners.clear();
        return 0;
    }

    // Output only the vertices the triangles use, in order of first use.
    std::vector<int> remap(tess->coords.size() / 3, -1);
    for (int corner : tess->corners)
    {
        if (corner < 0 || static_cast<size_t>(corner) >= remap.size())
            return 0;
        if (remap[corner] < 0)
        {
            remap[corner] = static_cast<int>(tess->vertices.size() / tess->vertexSize);
            for (int k = 0; k < tess->vertexSize; ++k)
                tess->vertices.push_back(static_cast<TESSreal>(tess->coords[corner * 3 + k]));
        }
        tess->elements.push_back(remap[corner]);
    }
    tess->elements.resize(tess->elements.size() / 3 * 3);
    return 1;
}

int tessGetVertexCount(TESStesselator* tess)
{
    return tess ? static_cast<int>(tess->vertices.size() / tess->vertexSize) : 0;
}

const TESSreal* tessGetVertices(TESStesselator* tess)
{
    return tess && !tess->vertices.empty() ? tess->vertices.data() : nullptr;
}

int tessGetElementCount(TESStesselator* tess)
{
    return tess ? static_cast<int>(tess->elements.size() / 3) : 0;
}

const TESSindex* tessGetElements(TESStesselator* tess)
{
    return tess && !tess->elements.empty() ? tess->elements.data() : nullptr;
}
