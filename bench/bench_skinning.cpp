// CPU skinning of 100 meshes of 5,000 vertices (position, normal, tangent) with 60 bones:
// DeformSkinnedMesh against a plain scalar loop of linear blend skinning over the same data, for
// 4, 2 and 1 bones per vertex; and the whole batch as one skin job per mesh, run on the calling
// thread alone and on the job system held to 1, 4 and 5 processors (5: four workers; the
// batch's own work without a device or renderers; target: four workers at least 3x the calling
// thread alone).
#include "bench/BenchPrograms.h"

#include <cmath>
#include <cstring>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/skinning/Skinning.h"
#include "engine/player/jobs/JobQueue.h"
#include "BenchJobCores.h"
#include "BenchPair.h"

namespace bench_skinning
{
const int kMeshes = 100;
const int kVertices = 5000;
// The source vertices and weights hold this many: the pair's larger case.
const int kMostVertices = 4 * kVertices;
const int kBones = 60;
const int kStride = 40;

struct Data
{
    std::vector<float> in;
    std::vector<std::vector<float>> out;
    std::vector<BoneWeights4> w4;
    std::vector<BoneWeights2> w2;
    std::vector<int32_t> w1;
    std::vector<Matrix4x4f> bones;
};

Data& Get()
{
    static Data* data = nullptr;
    if (data != nullptr)
        return *data;
    data = new Data;
    data->in.resize(size_t(kMostVertices) * 10);
    for (int v = 0; v < kMostVertices; ++v)
    {
        float* p = &data->in[size_t(v) * 10];
        const float t = float(v) * 0.001f;
        const float values[10] = {t, 1.0f - t, 0.5f * t, 0, 0, 1, 1, 0, 0, 1};
        std::memcpy(p, values, sizeof(values));
        const int b = v % kBones;
        data->w4.push_back(BoneWeights4{{0.4f, 0.3f, 0.2f, 0.1f}, {b, (b + 7) % kBones, (b + 13) % kBones, (b + 29) % kBones}});
        data->w2.push_back(BoneWeights2{{0.6f, 0.4f}, {b, (b + 7) % kBones}});
        data->w1.push_back(b);
    }
    for (int b = 0; b < kBones; ++b)
    {
        Matrix4x4f m;
        m.SetTRS(Vector3f(0.1f * float(b), 0, 0), Quaternionf(0, 0, std::sin(0.01f * float(b)), std::cos(0.01f * float(b))),
                 Vector3f(1, 1, 1));
        data->bones.push_back(m);
    }
    data->out.assign(kMeshes, std::vector<float>(size_t(kVertices) * 10));
    return *data;
}

const void* Weights(Data& d, int bones)
{
    return bones == 4 ? static_cast<const void*>(d.w4.data())
                      : (bones == 2 ? static_cast<const void*>(d.w2.data()) : static_cast<const void*>(d.w1.data()));
}

SkinMeshInfo* MakeRecord(Data& d, int bones, float* out, int vertices = kVertices)
{
    SkinMeshInfo* info = SkinMeshInfo::Create(kBones, 0, false);
    std::memcpy(static_cast<void*>(info->skinMatrices), d.bones.data(), sizeof(Matrix4x4f) * kBones);
    info->boneCount = kBones;
    info->bonesPerVertex = bones;
    info->boneWeights = Weights(d, bones);
    info->inVertices = d.in.data();
    info->outVertices = out;
    info->inStride = info->outStride = kStride;
    info->hasNormals = info->hasTangents = 1;
    info->normalOffset = 12;
    info->tangentOffset = 24;
    info->vertexCount = vertices;
    info->releaseAfterDeform = 0;
    return info;
}

// The straightforward loop: blend the matrix of the vertex's bones (one bone: its matrix as it
// is, no blend), transform position, normal and tangent.
void HandLoop(const Data& d, int bones, float* out, int vertices = kVertices)
{
    for (int v = 0; v < vertices; ++v)
    {
        float blended[16];
        const float* m = blended;
        if (bones == 1)
            m = d.bones[size_t(d.w1[size_t(v)])].m_Data;
        else
        {
            const float* weights = bones == 4 ? d.w4[size_t(v)].weight : d.w2[size_t(v)].weight;
            const int* indices = bones == 4 ? d.w4[size_t(v)].boneIndex : d.w2[size_t(v)].boneIndex;
            const float* b0 = d.bones[size_t(indices[0])].m_Data;
            for (int i = 0; i < 16; ++i)
                blended[i] = weights[0] * b0[i];
            for (int k = 1; k < bones; ++k)
            {
                const float* bk = d.bones[size_t(indices[k])].m_Data;
                for (int i = 0; i < 16; ++i)
                    blended[i] += weights[k] * bk[i];
            }
        }
        const float* s = &d.in[size_t(v) * 10];
        float* o = out + size_t(v) * 10;
        for (int r = 0; r < 3; ++r)
        {
            o[r] = m[r] * s[0] + m[4 + r] * s[1] + m[8 + r] * s[2] + m[12 + r];
            o[3 + r] = m[r] * s[3] + m[4 + r] * s[4] + m[8 + r] * s[5];
            o[6 + r] = m[r] * s[6] + m[4 + r] * s[7] + m[8 + r] * s[8];
        }
        o[9] = s[9];
    }
}

void BM_DeformSkinnedMesh(benchmark::State& state)
{
    Data& d = Get();
    const int bones = int(state.range(0));
    SkinMeshInfo* info = MakeRecord(d, bones, d.out[0].data());
    for (auto _ : state)
    {
        DeformSkinnedMesh(*info);
        benchmark::DoNotOptimize(d.out[0].data());
    }
    info->Release();
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_DeformSkinnedMesh)->Arg(4)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

// Both sides must write the same vertices for the same bone count before either is timed.
bool SameOutput(Data& d, int bones)
{
    SkinMeshInfo* info = MakeRecord(d, bones, d.out[1].data());
    DeformSkinnedMesh(*info);
    info->Release();
    HandLoop(d, bones, d.out[2].data());
    for (size_t i = 0; i < d.out[1].size(); ++i)
        if (!(std::fabs(d.out[1][i] - d.out[2][i]) <= 1e-4f * (1.0f + std::fabs(d.out[2][i]))))
            return false;
    return true;
}

void BM_HandSkinningLoop(benchmark::State& state)
{
    Data& d = Get();
    const int bones = int(state.range(0));
    if (!SameOutput(d, bones))
    {
        state.SkipWithError("the hand loop and DeformSkinnedMesh write different vertices");
        return;
    }
    for (auto _ : state)
    {
        HandLoop(d, bones, d.out[0].data());
        benchmark::DoNotOptimize(d.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_HandSkinningLoop)->Arg(4)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

// Both alternating in one run: "ratio" is DeformSkinnedMesh's time over the hand loop's. Args:
// bones a vertex, vertices (5,000, 1,250, 20,000).
void BM_DeformOverHandLoop(benchmark::State& state)
{
    Data& d = Get();
    const int bones = int(state.range(0));
    const int vertices = int(state.range(1));
    std::vector<float> engineOut(size_t(vertices) * 10), handOut(size_t(vertices) * 10);
    SkinMeshInfo* info = MakeRecord(d, bones, engineOut.data(), vertices);
    DeformSkinnedMesh(*info);
    HandLoop(d, bones, handOut.data(), vertices);
    for (size_t i = 0; i < handOut.size(); ++i)
        if (!(std::fabs(engineOut[i] - handOut[i]) <= 1e-4f * (1.0f + std::fabs(handOut[i]))))
        {
            info->Release();
            state.SkipWithError("the hand loop and DeformSkinnedMesh write different vertices");
            return;
        }
    BenchPair(
        state, [] {},
        [&] {
            DeformSkinnedMesh(*info);
            benchmark::DoNotOptimize(engineOut.data());
        },
        [&] {
            HandLoop(d, bones, handOut.data(), vertices);
            benchmark::DoNotOptimize(handOut.data());
        });
    BenchWorkSize(state, double(vertices));
    // Four bones a vertex are to be at least as fast as the hand loop; 2 and 1 are only reported.
    if (bones == 4)
        BenchTarget(state, "ratio", 1.0);
    info->Release();
}
BENCHMARK(BM_DeformOverHandLoop)
    ->ArgsProduct({{4, 2, 1}, {kVertices, kVertices / 4, kMostVertices}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// Arg: the processors the case runs on, its job system made for them; 0 = one processor, no job system, the batch's skin jobs
// run one after another on the calling thread (the one-thread baseline: a job system made for
// one processor still has one worker beside the main thread).
void BM_SkinBatchJobs(benchmark::State& state)
{
    Data& d = Get();
    const bool onCallingThread = state.range(0) == 0;
    // The calling-thread baseline runs on one processor as well.
    BenchJobSystemOnCores jobs(state, onCallingThread ? 1 : int(state.range(0)), false);
    if (!jobs.Ok())
        return;
    if (onCallingThread)
        DestroyJobSystem();
    std::vector<SkinMeshInfo*> infos;
    for (int m = 0; m < kMeshes; ++m)
        infos.push_back(MakeRecord(d, 4, d.out[size_t(m)].data()));
    std::vector<JobFence> fences(kMeshes);
    for (auto _ : state)
    {
        if (onCallingThread)
        {
            for (SkinMeshInfo* info : infos)
                SkinJob(info);
            continue;
        }
        {
            JobBatchDispatcher dispatcher(0u, -1);
            for (int m = 0; m < kMeshes; ++m)
                dispatcher.ScheduleJobDepends(fences[size_t(m)], &SkinJob, infos[size_t(m)], JobFence());
            dispatcher.KickJobs();
        }
        for (JobFence& f : fences)
            SyncFence(f);
    }
    for (SkinMeshInfo* info : infos)
        info->Release();
    state.counters["workers"] = double(GetJobQueueThreadCount());
    state.SetItemsProcessed(state.iterations() * kMeshes * kVertices);
}
BENCHMARK(BM_SkinBatchJobs)->Arg(0)->Arg(1)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace bench_skinning

BENCHMARK_MAIN();
