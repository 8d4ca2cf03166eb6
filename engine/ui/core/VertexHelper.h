#pragma once
// VertexHelper: the mesh under construction, kept as nine parallel lists borrowed from the
// shared list pools (positions, colours, four texture channels, normals, tangents, triangle
// indices), with conversions to and from flat UIVertex streams and FillMesh into an engine mesh.
#include <cstdint>
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/List.h"

namespace managed
{
class Image;
}
namespace QuarnEngine
{
class Mesh;
}

namespace UICore
{
class VertexHelper : public managed::Object
{
    MANAGED_OBJECT(VertexHelper)
public:
    // FillMesh refuses this many vertices or more.
    static const int32_t kMaxVertexCount = 65000;
    static const QuarnEngine::Vector3 s_DefaultNormal;
    static const QuarnEngine::Vector4 s_DefaultTangent;

    VertexHelper();
    // Appends the mesh's channels and the indices of its sub-mesh 0.
    explicit VertexHelper(QuarnEngine::Mesh* mesh);
    ~VertexHelper() override;

    void Clear();
    int32_t GetVertexCount() const;
    int32_t GetIndexCount() const;
    void ReadVertex(QuarnEngine::UIVertex& vertex, int32_t index) const;
    void WriteVertex(const QuarnEngine::UIVertex& vertex, int32_t index);
    void AddVertex(const QuarnEngine::Vector3& position, QuarnEngine::Color32 color, const QuarnEngine::Vector2& uv0,
                   const QuarnEngine::Vector2& uv1, const QuarnEngine::Vector3& normal,
                   const QuarnEngine::Vector4& tangent);
    void AddVertex(const QuarnEngine::Vector3& position, QuarnEngine::Color32 color, const QuarnEngine::Vector2& uv0);
    // The record's uv2 and uv3 are not kept.
    void AddVertex(const QuarnEngine::UIVertex& vertex);
    // Four vertices (default uv1, normal and tangent, as the three-argument AddVertex gives) and
    // the triangles (start, start+1, start+2) and (start+2, start+3, start), appended with one
    // capacity step per list.
    void AddSimpleQuad(const QuarnEngine::Vector3* positions, QuarnEngine::Color32 color,
                       const QuarnEngine::Vector2* uvs, int32_t start);
    void AddTriangle(int32_t a, int32_t b, int32_t c);
    // Four corners in order; fewer than four raise the range error after those added.
    void AddQuad(const QuarnEngine::UIVertex* corners, int32_t count);
    // Replace the vertex lists by the stream's records (null lists are ignored).
    void AddVertexStream(managed::List<QuarnEngine::UIVertex>* vertices, managed::List<int32_t>* indices);
    void AddTriangleStream(managed::List<QuarnEngine::UIVertex>* vertices);
    void GetTriangleStream(managed::List<QuarnEngine::UIVertex>* stream);
    // Clears the mesh (keeping its layout) and writes the lists into it; 65000 vertices or more
    // raise ArgumentException and leave the mesh empty.
    void FillMesh(QuarnEngine::Mesh* mesh);
    // Whether FillMesh would store every list whole, so that a helper made from the filled mesh
    // holds the same lists: fewer than 65000 vertices (at least one), every channel list as long
    // as the positions, and whole triangles over existing vertices. False when disposed.
    bool FillKeepsWhole() const;
    // Makes the lists copies of `other`'s.
    void CopyFrom(const VertexHelper& other);
    // Release: gives the lists back to their pools; any later use raises NullReferenceException
    // (named Dispose here: Release is the reference count's).
    void Dispose();

    managed::Ref<managed::List<QuarnEngine::Vector3>> m_Positions;
    managed::Ref<managed::List<QuarnEngine::Color32>> m_Colors;
    managed::Ref<managed::List<QuarnEngine::Vector2>> m_Uv0;
    managed::Ref<managed::List<QuarnEngine::Vector2>> m_Uv1;
    managed::Ref<managed::List<QuarnEngine::Vector2>> m_Uv2;
    managed::Ref<managed::List<QuarnEngine::Vector2>> m_Uv3;
    managed::Ref<managed::List<QuarnEngine::Vector3>> m_Normals;
    managed::Ref<managed::List<QuarnEngine::Vector4>> m_Tangents;
    managed::Ref<managed::List<int32_t>> m_Indices;

private:
    void TakeLists();
};

void RegisterVertexHelperClass(managed::Image& image);
} // namespace UICore
