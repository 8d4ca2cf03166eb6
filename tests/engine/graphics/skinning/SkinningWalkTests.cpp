// The skinned mesh renderer walked as a game uses it: bones and bind poses set by scripts, weights
// that do not sum to 1, 1, 2 and 4 bones per vertex, blend shape weights in and out of 0 ... 100
// and NaN, several shapes at once, baked into a script mesh, against a CPU skinning model written
// here in doubles (linear blend of bind-posed bones over the blend shape deltas); and the
// renderer's bounds after the mesh's bind poses change, against the same model's skinned points.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <algorithm>
#include <cstring>
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/graphics/skinning/SkinnedMeshRendererManager.h"
#include "engine/graphics/skinning/Skinning.h"
#include "engine/graphics/skinning/SkinningDispatch.h"
#include "tests/engine/graphics/skinning/SkinningTestSupport.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "tests/support/ResidentMemory.h"

namespace skinningwalk_tests
{
struct Vec
{
    double x = 0, y = 0, z = 0;
};

// Column-major 4x4 like Matrix4x4f.
struct Mat
{
    double m[16] = {};
    static Mat From(const Matrix4x4f& f)
    {
        Mat r;
        for (int i = 0; i < 16; ++i)
            r.m[i] = f.m_Data[i];
        return r;
    }
    static Mat Identity()
    {
        Mat r;
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
        return r;
    }
    Mat operator*(const Mat& b) const
    {
        Mat r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
            {
                double s = 0;
                for (int k = 0; k < 4; ++k)
                    s += m[k * 4 + row] * b.m[c * 4 + k];
                r.m[c * 4 + row] = s;
            }
        return r;
    }
    Vec Point(const Vec& p) const
    {
        return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    }
    Vec Direction(const Vec& p) const
    {
        return {m[0] * p.x + m[4] * p.y + m[8] * p.z, m[1] * p.x + m[5] * p.y + m[9] * p.z,
                m[2] * p.x + m[6] * p.y + m[10] * p.z};
    }
};

// The inverse of a rigid transform (rotation and translation) in doubles.
Mat InverseRigid(const Vector3f& position, const Quaternionf& rotation)
{
    Matrix4x4f r;
    r.SetTR(Vector3f(0, 0, 0), rotation);
    Mat rt = Mat::From(r);
    Mat inv = Mat::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inv.m[j * 4 + i] = rt.m[i * 4 + j];
    const Vec t = inv.Direction({position.x, position.y, position.z});
    inv.m[12] = -t.x;
    inv.m[13] = -t.y;
    inv.m[14] = -t.z;
    return inv;
}

Quaternionf AxisAngle(float x, float y, float z, float degrees)
{
    const float len = std::sqrt(x * x + y * y + z * z);
    const float half = degrees * 3.14159265f / 360.0f;
    const float s = std::sin(half) / len;
    return Quaternionf(x * s, y * s, z * s, std::cos(half));
}

// A ribbon along x from 0 to 3 of `columns` x 2 vertices over three bones at x = 0, 1, 2; each
// vertex weighs the bones near it (up to four influences, sorted heaviest first), the weights
// scaled by `weightSum` (1: normalised).
struct Ribbon
{
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    std::vector<BoneWeights4> weights;
};

Ribbon MakeRibbon(int columns, float weightSum)
{
    Ribbon r;
    for (int c = 0; c < columns; ++c)
        for (int row = 0; row < 2; ++row)
        {
            const float x = 3.0f * float(c) / float(columns - 1);
            r.positions.push_back(Vector3f(x, float(row) * 0.5f - 0.25f, 0.1f * float(c % 3)));
            r.normals.push_back(Vector3f(0.0f, 0.6f, 0.8f));
            // Raw influence of bone b falls with the distance from x = b; a fourth, small
            // influence on bone 3 (at x = 3) so every vertex has four.
            float raw[4];
            for (int b = 0; b < 4; ++b)
                raw[b] = 1.0f / (0.2f + std::fabs(x - float(b)));
            int order[4] = {0, 1, 2, 3};
            for (int i = 0; i < 4; ++i)
                for (int j = i + 1; j < 4; ++j)
                    if (raw[order[j]] > raw[order[i]])
                        std::swap(order[i], order[j]);
            const float sum = raw[0] + raw[1] + raw[2] + raw[3];
            BoneWeights4 w;
            for (int k = 0; k < 4; ++k)
            {
                w.weight[k] = raw[order[k]] / sum * weightSum;
                w.boneIndex[k] = order[k];
            }
            r.weights.push_back(w);
        }
    return r;
}

struct Shape
{
    // frames: full weight and the delta of vertex v (position, normal) as a function of v.
    std::vector<float> fullWeights;
    std::vector<Vector3f> positionDelta; // one per frame, applied to every other vertex
    std::vector<Vector3f> normalDelta;
};

// The blend shape rule: a weight w (percent) at or below 1e-4, or NaN, adds nothing; below the
// first frame's full weight (or with one frame) the first frame at w / full (at most 1); between
// frames the two neighbours interpolated; past the last full weight the last frame at 1.
std::vector<double> FrameFactors(const Shape& shape, float w)
{
    std::vector<double> f(shape.fullWeights.size(), 0.0);
    if (!(w > 1e-4f))
        return f;
    const std::vector<float>& fw = shape.fullWeights;
    if (w < fw[0] || fw.size() == 1)
    {
        f[0] = std::min(1.0, double(w) / double(fw[0]));
        return f;
    }
    for (size_t k = 0; k + 1 < fw.size(); ++k)
        if (w <= fw[k + 1])
        {
            const double t = (double(w) - fw[k]) / (double(fw[k + 1]) - fw[k]);
            f[k] = 1.0 - t;
            f[k + 1] = t;
            return f;
        }
    f.back() = 1.0;
    return f;
}

// Blend shape vertex v is touched by the shapes when v is even.
bool Shaped(size_t v)
{
    return v % 2 == 0;
}

void AddShapes(Mesh& mesh, const std::vector<Shape>& shapes, size_t vertexCount)
{
    BlendShapeData& data = mesh.GetBlendShapeDataForWrite();
    for (const Shape& s : shapes)
    {
        MeshBlendShapeChannel c;
        c.name = "shape" + std::to_string(data.channels.size());
        c.nameHash = 0;
        c.frameIndex = int32_t(data.shapes.size());
        c.frameCount = int32_t(s.fullWeights.size());
        for (size_t f = 0; f < s.fullWeights.size(); ++f)
        {
            MeshBlendShape frame{uint32_t(data.vertices.size()), 0, true, false};
            for (size_t v = 0; v < vertexCount; ++v)
                if (Shaped(v))
                {
                    data.vertices.push_back(BlendShapeVertex{s.positionDelta[f], s.normalDelta[f], Vector3f(0, 0, 0),
                                                             uint32_t(v)});
                    ++frame.vertexCount;
                }
            data.shapes.push_back(frame);
            data.fullWeights.push_back(s.fullWeights[f]);
        }
        data.channels.push_back(c);
    }
}

enum class BoneState
{
    All,
    OneNull,       // the script's array holds null for bone 2
    OneDestroyed,  // bone 2's object destroyed after the bones were set
    MoreThanPoses, // one transform more than the bind poses
    FewerThanPoses // one transform fewer: nothing is skinned
};

struct Row
{
    const char* name;
    int columns;
    int quality;
    float weightSum;
    std::vector<float> blendWeights; // one per channel of the two below
    BoneState bones;
    bool rootBone;
};

// The model's skinned position and normal of every vertex; empty when nothing is skinned.
struct Model
{
    std::vector<Vec> positions, normals;
};

} // namespace skinningwalk_tests

namespace skinningwalk_tests
{
// Channel 0: one frame at 100; channel 1: frames at 30 and 100.
std::vector<Shape> TwoShapes()
{
    return {
        {{100.0f}, {Vector3f(0, 0, 0.5f)}, {Vector3f(0.2f, 0, 0)}},
        {{30.0f, 100.0f}, {Vector3f(0, 0.3f, 0), Vector3f(0.4f, 0, -0.2f)}, {Vector3f(0, 0, 0.1f), Vector3f(0, 0.1f, 0)}},
    };
}

// A character: its object, five chained bones at x = 0 .. 4 (the bind poses are the first
// four's rest), the ribbon mesh with the two shapes, posed as a game's animation leaves it.
struct Character
{
    GameObject* holder = nullptr;
    GameObject* bones[5] = {};
    Matrix4x4f poses[4];
    Mesh* mesh = nullptr;
    SkinnedMeshRenderer* renderer = nullptr;
    Ribbon ribbon;
    std::vector<Shape> shapes;
};

Character MakeCharacter(skinning_support::SkinnedWorld& world, int columns, float weightSum)
{
    Character ch;
    ch.ribbon = MakeRibbon(columns, weightSum);
    ch.shapes = TwoShapes();
    const size_t n = ch.ribbon.positions.size();
    ch.holder = world.MakeObject("character");
    Transform& own = *ch.holder->QueryComponent<Transform>();
    own.SetPosition(Vector3f(0.5f, -1.0f, 2.0f));
    own.SetRotation(AxisAngle(0, 1, 0, 25));
    GameObject* parent = ch.holder;
    for (int b = 0; b < 5; ++b)
    {
        ch.bones[b] = world.MakeObject(("bone" + std::to_string(b)).c_str(), parent);
        ch.bones[b]->QueryComponent<Transform>()->SetLocalPosition(Vector3f(b == 0 ? 0.0f : 1.0f, 0, 0));
        parent = ch.bones[b];
    }
    for (int b = 0; b < 4; ++b)
        ch.poses[b] = ch.bones[b]->QueryComponent<Transform>()->GetWorldToLocalMatrix();

    ch.mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    world.assets.push_back(ch.mesh);
    ch.mesh->SetVertices(ch.ribbon.positions.data(), n);
    ch.mesh->SetNormals(ch.ribbon.normals.data(), n);
    std::vector<int32_t> tris;
    for (int c = 0; c + 1 < columns; ++c)
    {
        const int32_t a = 2 * c;
        tris.insert(tris.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
    }
    ch.mesh->SetIndicesFrom32(tris.data(), tris.size(), 0, kMeshTopologyTriangles, true);
    ch.mesh->SetBoneWeights(ch.ribbon.weights.data(), n);
    ch.mesh->SetBindposes(ch.poses, 4);
    AddShapes(*ch.mesh, ch.shapes, n);

    for (int b = 0; b < 4; ++b)
    {
        Transform& t = *ch.bones[b]->QueryComponent<Transform>();
        t.SetLocalRotation(AxisAngle(0.2f, 0.3f, 1.0f, 20.0f + 15.0f * float(b)));
        if (b == 2)
            t.SetLocalScale(Vector3f(1.2f, 0.8f, 1.0f));
    }
    ch.renderer = static_cast<SkinnedMeshRenderer*>(
        AddComponent(*ch.holder, SkinnedMeshRenderer::GetTypeStatic(), nullptr, nullptr));
    ch.renderer->SetMesh(ch.mesh);
    return ch;
}

void SetBones(Character& ch, int count, int nullAt)
{
    dynamic_array<PPtr<Transform>> list(kMemTempAlloc);
    for (int b = 0; b < count; ++b)
        list.push_back(b == nullAt ? PPtr<Transform>() : PPtr<Transform>(ch.bones[b]->QueryComponent<Transform>()));
    ch.renderer->SetBones(list);
}

// The model's skinned vertices: the bones' world matrices given (a missing bone at the
// identity), in the rigid frame of the renderer's own transform.
Model SkinModel(const Character& ch, const Mat boneWorld[4], int quality, const std::vector<float>& blendWeights,
                const Transform* frame = nullptr)
{
    Model model;
    const Transform& own = frame != nullptr ? *frame : *ch.holder->QueryComponent<Transform>();
    const Mat base = InverseRigid(own.GetPosition(), own.GetRotation());
    Mat skin[4];
    for (int b = 0; b < 4; ++b)
        skin[b] = base * boneWorld[b] * Mat::From(ch.poses[b]);
    // 0 is the quality level's blend weights: this program has no quality levels, so one bone.
    const int q = quality <= 0 ? 1 : (quality == 3 ? 2 : (quality > 4 ? 4 : quality));
    const size_t n = ch.ribbon.positions.size();
    for (size_t v = 0; v < n; ++v)
    {
        Vec p{ch.ribbon.positions[v].x, ch.ribbon.positions[v].y, ch.ribbon.positions[v].z};
        Vec nn{ch.ribbon.normals[v].x, ch.ribbon.normals[v].y, ch.ribbon.normals[v].z};
        if (Shaped(v))
            for (size_t c = 0; c < ch.shapes.size() && c < blendWeights.size(); ++c)
            {
                const std::vector<double> f = FrameFactors(ch.shapes[c], blendWeights[c]);
                for (size_t k = 0; k < f.size(); ++k)
                {
                    p.x += f[k] * ch.shapes[c].positionDelta[k].x;
                    p.y += f[k] * ch.shapes[c].positionDelta[k].y;
                    p.z += f[k] * ch.shapes[c].positionDelta[k].z;
                    nn.x += f[k] * ch.shapes[c].normalDelta[k].x;
                    nn.y += f[k] * ch.shapes[c].normalDelta[k].y;
                    nn.z += f[k] * ch.shapes[c].normalDelta[k].z;
                }
            }
        const BoneWeights4& w = ch.ribbon.weights[v];
        double wk[4] = {w.weight[0], w.weight[1], w.weight[2], w.weight[3]};
        if (q == 2)
        {
            const double s = wk[0] + wk[1];
            wk[0] = s > 0 ? wk[0] / s : 1.0;
            wk[1] = s > 0 ? wk[1] / s : 0.0;
            wk[2] = wk[3] = 0;
        }
        else if (q == 1)
        {
            wk[0] = 1;
            wk[1] = wk[2] = wk[3] = 0;
        }
        Vec op, on;
        for (int k = 0; k < 4; ++k)
        {
            const Vec a = skin[w.boneIndex[k]].Point(p);
            const Vec d = skin[w.boneIndex[k]].Direction(nn);
            op.x += wk[k] * a.x;
            op.y += wk[k] * a.y;
            op.z += wk[k] * a.z;
            on.x += wk[k] * d.x;
            on.y += wk[k] * d.y;
            on.z += wk[k] * d.z;
        }
        model.positions.push_back(op);
        model.normals.push_back(on);
    }
    return model;
}

// Vertices of 24-byte position and normal records against the model; the count of wrong ones.
int CountWrong(const Model& model, const std::vector<Vector3f>& positions, const std::vector<Vector3f>& normals)
{
    int wrong = 0;
    for (size_t v = 0; v < model.positions.size(); ++v)
    {
        const Vec& e = model.positions[v];
        const Vec& en = model.normals[v];
        const Vector3f& g = positions[v];
        const Vector3f& gn = normals[v];
        const bool finite = std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z);
        const double err = std::fabs(g.x - e.x) + std::fabs(g.y - e.y) + std::fabs(g.z - e.z);
        const double nerr = std::fabs(gn.x - en.x) + std::fabs(gn.y - en.y) + std::fabs(gn.z - en.z);
        if (!finite || !(err < 2e-4) || !(nerr < 2e-4))
        {
            if (wrong++ < 3)
                ADD_FAILURE() << "vertex " << v << ": (" << g.x << ", " << g.y << ", " << g.z << ") normal (" << gn.x
                              << ", " << gn.y << ", " << gn.z << "), the model's (" << e.x << ", " << e.y << ", " << e.z
                              << ") normal (" << en.x << ", " << en.y << ", " << en.z << ")";
        }
    }
    return wrong;
}

void WorldMatrices(const Character& ch, Mat out[4])
{
    for (int b = 0; b < 4; ++b)
        out[b] = Mat::From(ch.bones[b]->QueryComponent<Transform>()->GetLocalToWorldMatrix());
}
} // namespace skinningwalk_tests

class SkinningWalk : public ::testing::Test
{
protected:
    skinning_support::SkinnedWorld world;
};

TEST_F(SkinningWalk, BakedVerticesFollowTheLinearBlendModel)
{
    using namespace skinningwalk_tests;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {"four bones, rest of the shapes", 12, 4, 1.0f, {0, 0}, BoneState::All, false},
        {"four bones, weights summing to 0.6", 12, 4, 0.6f, {0, 0}, BoneState::All, false},
        {"four bones, weights summing to 1.4", 12, 4, 1.4f, {0, 0}, BoneState::All, false},
        {"two bones renormalised", 12, 2, 1.0f, {0, 0}, BoneState::All, false},
        {"two bones of weights summing to 0.6", 12, 2, 0.6f, {0, 0}, BoneState::All, false},
        {"one bone", 12, 1, 1.0f, {0, 0}, BoneState::All, false},
        {"quality 3 is two bones", 12, 3, 1.0f, {0, 0}, BoneState::All, false},
        {"quality 9 is four bones", 12, 9, 1.0f, {0, 0}, BoneState::All, false},
        {"quality 0 without quality levels is one bone", 12, 0, 1.0f, {0, 0}, BoneState::All, false},
        {"quality -3 is automatic", 12, -3, 1.0f, {0, 0}, BoneState::All, false},
        {"shape 0 at 50", 12, 4, 1.0f, {50, 0}, BoneState::All, false},
        {"both shapes: 100 and 65 (between the frames)", 12, 4, 1.0f, {100, 65}, BoneState::All, false},
        {"shape 1 below its first frame (15)", 12, 2, 1.0f, {0, 15}, BoneState::All, false},
        {"shape 1 exactly on its first frame", 12, 4, 1.0f, {0, 30}, BoneState::All, false},
        {"over 100: 150 and 250", 12, 4, 1.0f, {150, 250}, BoneState::All, false},
        {"negative weights", 12, 4, 1.0f, {-20, -300}, BoneState::All, false},
        {"NaN and a weight", 12, 4, 1.0f, {nan, 70}, BoneState::All, false},
        {"infinite weights", 12, 4, 1.0f, {inf, -inf}, BoneState::All, false},
        {"the largest float", 12, 1, 1.0f, {std::numeric_limits<float>::max(), 1e-5f}, BoneState::All, false},
        {"a null bone in the script's array", 12, 4, 1.0f, {40, 0}, BoneState::OneNull, false},
        {"a destroyed bone", 12, 4, 1.0f, {0, 80}, BoneState::OneDestroyed, false},
        {"more transforms than bind poses", 12, 4, 1.0f, {0, 0}, BoneState::MoreThanPoses, false},
        {"fewer transforms than bind poses", 12, 4, 1.0f, {0, 0}, BoneState::FewerThanPoses, false},
        {"a root bone set (the bake ignores it)", 12, 2, 1.0f, {60, 40}, BoneState::All, true},
        {"thousands of vertices, four bones, shapes", 3000, 4, 1.0f, {30, 90}, BoneState::All, false},
        {"thousands of vertices, one bone", 3000, 1, 1.0f, {0, 0}, BoneState::All, false},
    };
    ASSERT_EQ(GetQualitySettingsPtr(), nullptr) << "the automatic rows expect no quality levels";
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Character ch = MakeCharacter(world, row.columns, row.weightSum);
        const size_t n = ch.ribbon.positions.size();
        ch.renderer->SetQuality(row.quality);
        const int listed = row.bones == BoneState::MoreThanPoses ? 5 : (row.bones == BoneState::FewerThanPoses ? 3 : 4);
        SetBones(ch, listed, row.bones == BoneState::OneNull ? 2 : -1);
        if (row.rootBone)
            ch.renderer->SetRootBone(ch.bones[1]->QueryComponent<Transform>());
        for (size_t c = 0; c < row.blendWeights.size(); ++c)
            ch.renderer->SetBlendShapeWeight(uint32_t(c), row.blendWeights[c]);

        // The model's bone matrices, taken before a bone is destroyed (a gone bone stands still
        // at the identity).
        Mat boneWorld[4];
        WorldMatrices(ch, boneWorld);
        if (row.bones == BoneState::OneNull || row.bones == BoneState::OneDestroyed)
            boneWorld[2] = Mat::Identity();
        if (row.bones == BoneState::OneDestroyed)
        {
            // Its child goes with it: bone 3 is gone too.
            DestroyObjectImmediate(ch.bones[2], true);
            boneWorld[3] = Mat::Identity();
        }
        Model model;
        if (row.bones != BoneState::FewerThanPoses)
            model = SkinModel(ch, boneWorld, row.quality, row.blendWeights);

        Mesh* target = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        world.assets.push_back(target);
        ch.renderer->BakeMesh(*target);
        if (model.positions.empty())
        {
            EXPECT_EQ(target->GetVertexCount(), 0u) << "nothing to skin: the target keeps what it had";
            continue;
        }
        ASSERT_EQ(target->GetVertexCount(), n);
        EXPECT_FALSE(target->HasBoneWeights());
        std::vector<Vector3f> got(n), normals(n);
        target->ExtractVertexArray(got.data());
        StrideIterator normalsIt = target->GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
        ASSERT_FALSE(normalsIt.IsNull());
        for (size_t v = 0; v < n; ++v)
            normals[v] = normalsIt.LoadVector3(uint32_t(v));
        EXPECT_EQ(CountWrong(model, got, normals), 0) << "of " << n << " vertices";
    }
}

// The frame's skin records go to the device, whose workers fill the renderer's buffer while the
// main thread goes on to the cameras' callbacks; a script there may clear or destroy the mesh or
// give it new data. The job must skin what it was handed: here it runs after the script's call.
TEST_F(SkinningWalk, AMeshChangedWhileItsSkinJobIsQueuedLeavesTheJobWhatItWasHanded)
{
    using namespace skinningwalk_tests;
    enum class Change
    {
        None,
        Clear,
        ClearLayout,
        Destroy,
        NewVertices,
        NewWeights,
        NewBindposes,
        RendererMeshSwapped,
    };
    struct ChangeRow
    {
        const char* name;
        Change change;
        int quality;
        std::vector<float> weights;
    };
    const ChangeRow rows[] = {
        {"nothing changed", Change::None, 4, {60, 45}},
        {"Clear() with shapes weighted", Change::Clear, 4, {60, 45}},
        {"Clear(true) with shapes weighted", Change::ClearLayout, 2, {100, 80}},
        {"the mesh destroyed", Change::Destroy, 4, {60, 45}},
        {"new vertices", Change::NewVertices, 4, {30, 0}},
        {"new bone weights", Change::NewWeights, 1, {0, 100}},
        {"new bind poses", Change::NewBindposes, 4, {60, 45}},
        {"the renderer given another mesh", Change::RendererMeshSwapped, 4, {60, 45}},
    };
    for (const ChangeRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        Character ch = MakeCharacter(world, 40, 1.0f);
        SetBones(ch, 4, -1);
        ch.renderer->SetQuality(row.quality);
        for (size_t c = 0; c < row.weights.size(); ++c)
            ch.renderer->SetBlendShapeWeight(uint32_t(c), row.weights[c]);
        Mat boneWorld[4];
        WorldMatrices(ch, boneWorld);
        const Model model = SkinModel(ch, boneWorld, row.quality, row.weights);
        const size_t n = ch.ribbon.positions.size();

        RecordingGfxDevice device;
        GfxBufferDesc desc;
        std::memset(&desc, 0, sizeof(desc));
        desc.size = uint64_t(n) * 24;
        desc.target = kGfxBufferTargetVertex;
        ch.renderer->SetSkinnedBuffer(SkinnedVertexBuffer::Create(kMemGeometry, device.CreateBuffer(desc, nullptr, 0)));
        SkinMeshInfo* info = PrepareSkin(*ch.renderer, kSkinPrepareNoVertexBuffer, nullptr);
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->inStride, 24);
        GeometryJobInstruction record;
        int count = 0;
        DispatchSkin(*ch.renderer, info, false, device, &record, count);
        ASSERT_EQ(count, 1);
        // What the device maps for the job.
        std::vector<uint8_t> mapped(n * 24, 0xCD);
        info->mappedOutput = mapped.data();

        switch (row.change)
        {
            case Change::None: break;
            case Change::Clear: ch.mesh->Clear(false); break;
            case Change::ClearLayout: ch.mesh->Clear(true); break;
            case Change::Destroy:
                world.assets.erase(std::find(world.assets.begin(), world.assets.end(), ch.mesh));
                DestroyObjectImmediate(ch.mesh, true);
                break;
            case Change::NewVertices:
            {
                std::vector<Vector3f> moved(n, Vector3f(9, 9, 9));
                ch.mesh->SetVertices(moved.data(), n);
                break;
            }
            case Change::NewWeights:
            {
                std::vector<BoneWeights4> w(n, BoneWeights4{{1, 0, 0, 0}, {3, 0, 0, 0}});
                ch.mesh->SetBoneWeights(w.data(), n);
                break;
            }
            case Change::NewBindposes:
            {
                Matrix4x4f poses[4];
                for (Matrix4x4f& p : poses)
                    p.SetIdentity();
                ch.mesh->SetBindposes(poses, 4);
                break;
            }
            case Change::RendererMeshSwapped:
            {
                Character other = MakeCharacter(world, 3, 1.0f);
                ch.renderer->SetMesh(other.mesh);
                break;
            }
        }
        // A worker runs the job now.
        SkinJob(record.output);
        std::vector<Vector3f> positions(n), normals(n);
        for (size_t v = 0; v < n; ++v)
        {
            std::memcpy(&positions[v], mapped.data() + v * 24, 12);
            std::memcpy(&normals[v], mapped.data() + v * 24 + 12, 12);
        }
        EXPECT_EQ(CountWrong(model, positions, normals), 0) << "of " << n << " vertices";

        ch.renderer->SetWriteHandle(0);
        SkinnedVertexBuffer* holder = ch.renderer->GetSkinnedBuffer();
        device.DeleteBuffer(holder->buffer);
        holder->buffer = nullptr;
        holder->Release();
        ch.renderer->SetSkinnedBuffer(nullptr);
    }
}

// The renderer's bounds as a game reads them (`localBounds` with update when offscreen on, and a
// baked mesh's bounds) hold every skinned vertex, also after a script changed the mesh's bind
// poses, weights or vertices once the bounds had been read.
TEST_F(SkinningWalk, BoundsHoldEverySkinnedVertexAfterTheMeshChanges)
{
    using namespace skinningwalk_tests;
    enum class Change
    {
        None,
        Bindposes,
        BindposesSameAsBefore,
        Weights,
        Vertices,
    };
    struct BoundsRow
    {
        const char* name;
        Change change;
        std::vector<float> weights;
        bool rootBone;
    };
    const BoundsRow rows[] = {
        {"as made", Change::None, {0, 0}, false},
        {"shapes at full weight", Change::None, {100, 100}, false},
        {"a root bone", Change::None, {50, 0}, true},
        {"bind poses moved by a script", Change::Bindposes, {0, 0}, false},
        {"bind poses moved, shapes weighted", Change::Bindposes, {100, 60}, false},
        {"bind poses moved, a root bone", Change::Bindposes, {0, 0}, true},
        {"bind poses set again unchanged", Change::BindposesSameAsBefore, {0, 0}, false},
        {"bone weights swapped to other bones", Change::Weights, {0, 0}, false},
        {"vertices moved", Change::Vertices, {0, 0}, false},
    };
    for (const BoundsRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        Character ch = MakeCharacter(world, 20, 1.0f);
        SetBones(ch, 4, -1);
        ch.renderer->SetQuality(4);
        ch.renderer->SetUpdateWhenOffscreen(true);
        for (size_t c = 0; c < row.weights.size(); ++c)
            ch.renderer->SetBlendShapeWeight(uint32_t(c), row.weights[c]);
        Transform* frame = ch.holder->QueryComponent<Transform>();
        if (row.rootBone)
        {
            frame = ch.bones[1]->QueryComponent<Transform>();
            ch.renderer->SetRootBone(frame);
        }
        // A frame drawn: the bounds read once and given back as the game's localBounds (which
        // lets the frame's renderer update keep a hierarchy record holding a copy of the mesh's
        // per-bone boxes), and that update run.
        ch.renderer->SetLocalBounds(ch.renderer->GetLocalBounds());
        SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
        ASSERT_NE(manager, nullptr);
        if (ch.renderer->GetManagerIndex() < 0)
            manager->RegisterRenderer(*ch.renderer);
        const RendererUpdateEntry& entry = RendererUpdateTable::Get()->GetEntry(kRendererSkinnedMesh);
        ASSERT_NE(entry.update, nullptr);
        auto refresh = [&](int32_t frameIndex)
        {
            const TransformAccess access = ch.holder->QueryComponent<Transform>()->GetTransformAccess();
            RendererUpdateContext* context = entry.createContext(nullptr, kMemRenderer);
            context->frame = frameIndex;
            entry.update(context, 0, &access, 1);
            entry.destroyContext(context, kMemRenderer);
        };
        refresh(1);
        EXPECT_NE(manager->GetRecord(*ch.renderer), nullptr);
        Mesh* target = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        world.assets.push_back(target);
        ch.renderer->BakeMesh(*target);

        const size_t n = ch.ribbon.positions.size();
        switch (row.change)
        {
            case Change::None: break;
            case Change::Bindposes:
            case Change::BindposesSameAsBefore:
            {
                // Retargeting: the rest pose moves 2 along y and turns (a new skeleton proportion).
                if (row.change == Change::Bindposes)
                    for (int b = 0; b < 4; ++b)
                    {
                        Matrix4x4f shift;
                        shift.SetTR(Vector3f(0.3f * float(b), 2.0f, -1.0f), AxisAngle(1, 0, 0, 40));
                        Matrix4x4f moved;
                        MultiplyMatrices4x4(shift, ch.poses[b], moved);
                        ch.poses[b] = moved;
                    }
                ch.mesh->SetBindposes(ch.poses, 4);
                break;
            }
            case Change::Weights:
                for (BoneWeights4& w : ch.ribbon.weights)
                    for (int k = 0; k < 4; ++k)
                        w.boneIndex[k] = 3 - w.boneIndex[k];
                ch.mesh->SetBoneWeights(ch.ribbon.weights.data(), n);
                break;
            case Change::Vertices:
                for (Vector3f& p : ch.ribbon.positions)
                    p.y += 3.0f;
                ch.mesh->SetVertices(ch.ribbon.positions.data(), n);
                break;
        }
        Mat boneWorld[4];
        WorldMatrices(ch, boneWorld);
        const Model inFrame = SkinModel(ch, boneWorld, 4, row.weights, frame);
        const Model inOwn = SkinModel(ch, boneWorld, 4, row.weights);

        const AABB local = ch.renderer->GetLocalBounds();
        refresh(3);
        const AABB frameLocal = ch.renderer->GetTransformInfo().localAABB;
        ch.renderer->BakeMesh(*target);
        const AABB baked = target->GetLocalAABB();
        int outsideLocal = 0, outsideBaked = 0, outsideFrame = 0;
        const double slack = 1e-4;
        auto inside = [&](const AABB& box, const Vec& p)
        {
            return std::fabs(p.x - box.center.x) <= box.extent.x + slack &&
                   std::fabs(p.y - box.center.y) <= box.extent.y + slack &&
                   std::fabs(p.z - box.center.z) <= box.extent.z + slack;
        };
        for (size_t v = 0; v < n; ++v)
        {
            if (!inside(local, inFrame.positions[v]) && outsideLocal++ < 2)
                ADD_FAILURE() << "vertex " << v << " (" << inFrame.positions[v].x << ", " << inFrame.positions[v].y << ", "
                              << inFrame.positions[v].z << ") outside localBounds centre (" << local.center.x << ", "
                              << local.center.y << ", " << local.center.z << ") extent (" << local.extent.x << ", "
                              << local.extent.y << ", " << local.extent.z << ")";
            if (!inside(baked, inOwn.positions[v]) && outsideBaked++ < 2)
                ADD_FAILURE() << "vertex " << v << " outside the baked mesh's bounds";
            if (!inside(frameLocal, inFrame.positions[v]) && outsideFrame++ < 2)
                ADD_FAILURE() << "vertex " << v << " outside the frame's bounds";
        }
        EXPECT_EQ(outsideFrame, 0) << "of " << n << " vertices outside the frame's bounds";
        EXPECT_EQ(outsideLocal, 0) << "of " << n << " vertices outside localBounds";
        EXPECT_EQ(outsideBaked, 0) << "of " << n << " vertices outside the baked mesh's bounds";
    }
}

// One mesh shared by several renderers, each with its own quality, blend weights and bones; one
// of them given another mesh, then back; each bake follows the model of its own settings.
TEST_F(SkinningWalk, RenderersSharingAMeshSkinEachWithItsOwnSettings)
{
    using namespace skinningwalk_tests;
    Character first = MakeCharacter(world, 16, 1.0f);
    struct Setting
    {
        int quality;
        std::vector<float> weights;
        float turn;
    };
    const Setting settings[] = {{1, {0, 0}, 10}, {2, {100, 0}, 35}, {4, {30, 75}, 60}, {4, {0, 0}, -40}};
    std::vector<Character> others;
    std::vector<SkinnedMeshRenderer*> renderers;
    for (size_t i = 0; i < 4; ++i)
    {
        // Each renderer on a rig of its own, all drawing the first character's mesh.
        Character ch = i == 0 ? first : MakeCharacter(world, 16, 1.0f);
        ch.mesh = first.mesh;
        ch.renderer->SetMesh(first.mesh);
        for (int b = 0; b < 4; ++b)
        {
            ch.poses[b] = first.poses[b];
            ch.bones[b]->QueryComponent<Transform>()->SetLocalRotation(AxisAngle(0, 0, 1, settings[i].turn));
        }
        SetBones(ch, 4, -1);
        ch.renderer->SetQuality(settings[i].quality);
        for (size_t c = 0; c < 2; ++c)
            ch.renderer->SetBlendShapeWeight(uint32_t(c), settings[i].weights[c]);
        others.push_back(ch);
    }
    // The second renderer takes another mesh and comes back: its weights stay.
    Character spare = MakeCharacter(world, 3, 1.0f);
    others[1].renderer->SetMesh(spare.mesh);
    others[1].renderer->SetMesh(first.mesh);
    for (size_t round = 0; round < 2; ++round)
        for (size_t i = 0; i < others.size(); ++i)
        {
            SCOPED_TRACE("renderer " + std::to_string(i) + ", round " + std::to_string(round));
            Mat boneWorld[4];
            WorldMatrices(others[i], boneWorld);
            const Model model = SkinModel(others[i], boneWorld, settings[i].quality, settings[i].weights);
            Mesh* target = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
            world.assets.push_back(target);
            others[i].renderer->BakeMesh(*target);
            const size_t n = model.positions.size();
            ASSERT_EQ(target->GetVertexCount(), n);
            std::vector<Vector3f> positions(n), normals(n);
            target->ExtractVertexArray(positions.data());
            StrideIterator it = target->GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
            for (size_t v = 0; v < n; ++v)
                normals[v] = it.LoadVector3(uint32_t(v));
            EXPECT_EQ(CountWrong(model, positions, normals), 0);
        }
}

// A trail effect bakes a character every frame into the same script mesh: what it holds stays
// the one snapshot, in resident memory too.
TEST_F(SkinningWalk, BakingEveryFrameIntoOneMeshHoldsOneSnapshot)
{
    using namespace skinningwalk_tests;
    Character ch = MakeCharacter(world, 5000, 1.0f); // 10000 vertices of 24 bytes
    SetBones(ch, 4, -1);
    ch.renderer->SetQuality(4);
    ch.renderer->SetBlendShapeWeight(1, 50);
    Mesh* target = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    world.assets.push_back(target);
    for (int i = 0; i < 20; ++i)
        ch.renderer->BakeMesh(*target);
    const size_t before = testsupport::ResidentBytes();
    for (int i = 0; i < 600; ++i)
    {
        ch.bones[1]->QueryComponent<Transform>()->SetLocalRotation(AxisAngle(0, 0, 1, float(i % 90)));
        ch.renderer->BakeMesh(*target);
    }
    const size_t after = testsupport::ResidentBytes();
    ASSERT_EQ(target->GetVertexCount(), 10000u);
    // 600 snapshots kept would be 600 x 240 kB = 144 MB; one is 0.24 MB.
    if (testsupport::kResidentIsTheProgramsOwn && testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(after, before + 8u * 1024u * 1024u) << "resident growth " << (after - before) / 1024 << " kB";
    }
}

// A bake's target holds the deformed snapshot: shapes the target had before (a copy of a
// character's mesh is a common target) describe other vertices, and a skinned renderer given the
// snapshot would add them a second time. The snapshot carries none, as it carries no weights.
TEST_F(SkinningWalk, BakingIntoAMeshWithShapesLeavesASnapshotWithoutThem)
{
    using namespace skinningwalk_tests;
    Character ch = MakeCharacter(world, 10, 1.0f); // 20 vertices
    SetBones(ch, 4, -1);
    ch.renderer->SetQuality(4);
    ch.renderer->SetBlendShapeWeight(0, 100);
    struct Row
    {
        const char* what;
        int targetColumns; // 0: a plain mesh
    };
    const Row rows[] = {
        {"a character's mesh of the same size", 10},
        {"a character's mesh of more vertices (its shapes past the snapshot's)", 40},
        {"a plain mesh", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Mesh* target = nullptr;
        if (row.targetColumns > 0)
        {
            Character other = MakeCharacter(world, row.targetColumns, 1.0f);
            target = other.mesh;
        }
        else
        {
            target = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
            world.assets.push_back(target);
        }
        ch.renderer->BakeMesh(*target);
        ASSERT_EQ(target->GetVertexCount(), ch.mesh->GetVertexCount());
        EXPECT_FALSE(target->HasBlendShapes());
        EXPECT_TRUE(target->GetBlendShapeData().vertices.empty());
        EXPECT_FALSE(target->HasBoneWeights());
        // What a stored copy of the snapshot is checked against when read.
        EXPECT_TRUE(target->ValidateLoadedData());
        ASSERT_EQ(target->GetVertexCount(), ch.mesh->GetVertexCount());

        // The snapshot drawn by a skinned renderer of its own (no bones, every channel at
        // full weight) stays the snapshot.
        GameObject* viewer = world.MakeObject("viewer");
        SkinnedMeshRenderer* second = static_cast<SkinnedMeshRenderer*>(
            AddComponent(*viewer, SkinnedMeshRenderer::GetTypeStatic(), nullptr, nullptr));
        second->SetMesh(target);
        for (size_t c = 0; c < target->GetBlendShapeData().channels.size(); ++c)
            second->SetBlendShapeWeight(uint32_t(c), 100);
        Mesh* again = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        world.assets.push_back(again);
        second->BakeMesh(*again);
        ASSERT_EQ(again->GetVertexCount(), target->GetVertexCount());
        std::vector<Vector3f> a(target->GetVertexCount()), b(again->GetVertexCount());
        target->ExtractVertexArray(a.data());
        again->ExtractVertexArray(b.data());
        int moved = 0;
        for (size_t v = 0; v < a.size(); ++v)
            moved += std::fabs(a[v].x - b[v].x) + std::fabs(a[v].y - b[v].y) + std::fabs(a[v].z - b[v].z) > 1e-5f ? 1 : 0;
        EXPECT_EQ(moved, 0) << "of " << a.size() << " vertices moved by the snapshot's own shapes";
    }
}
