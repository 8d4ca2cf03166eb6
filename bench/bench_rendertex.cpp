// The temporary render-texture pool against a hand-written free list keyed by the same fields:
// one frame is 64 request/release pairs over 8 descriptors followed by the ageing call. Both
// sides hand out textures that already exist (steady state). For scale, creating and destroying
// 64 render textures on the headless OpenGL ES device (llvmpipe).
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"
#include <vector>
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"

namespace bench_rendertex
{
bool StartDevice()
{
    static bool started = false;
    static bool ok = false;
    if (started)
        return ok;
    started = true;
    if (!headlessgles::IsAvailable())
        return false;
    InitializeObjectModelRuntime();
    RegisterTextureClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    headlessgles::Install();
    RegisterGLESDeviceFactory(&CreateGLESGfxDevice);
    ok = InitializeGfxDevice(kGfxCreateDirect) != nullptr;
    return ok;
}

const int kDescriptors = 8;
const int kPairs = 64;

RenderTextureDescriptor Desc(int i)
{
    RenderTextureDescriptor d;
    d.width = 16 << (i % 4);
    d.height = 16 << (i / 4);
    d.depthFormat = i % 2 == 0 ? 0 : 2;
    return d;
}

void BM_PoolFrame(benchmark::State& state)
{
    if (!StartDevice())
    {
        BenchSkip(state, "no headless OpenGL ES device");
        return;
    }
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTextureDescriptor descs[kDescriptors];
    for (int i = 0; i < kDescriptors; ++i)
        descs[i] = Desc(i);
    for (auto _ : state)
    {
        for (int i = 0; i < kPairs; ++i)
        {
            RenderTextureDescriptor d = descs[i % kDescriptors];
            RenderTexture* t = pool.GetTempBufferWithDesc(d);
            benchmark::DoNotOptimize(t);
            pool.ReleaseTempBuffer(t);
        }
        pool.AgeAndTrim(15);
    }
    pool.DestroyAll();
}

// The hand-written reference: a vector free list searched front to back on the same fields.
struct FreeEntry
{
    RenderTextureDescriptor desc;
    int frame;
    void* texture;
};

bool Same(const RenderTextureDescriptor& a, const RenderTextureDescriptor& b)
{
    return a.width == b.width && a.height == b.height && a.volumeDepth == b.volumeDepth &&
           a.depthFormat == b.depthFormat && a.colorFormat == b.colorFormat && a.dimension == b.dimension &&
           a.vrUsage == b.vrUsage && a.antiAliasing == b.antiAliasing && a.memoryless == b.memoryless &&
           (a.flags & 0x154u) == (b.flags & 0x154u);
}

void BM_HandFreeListFrame(benchmark::State& state)
{
    std::vector<FreeEntry> freeList;
    std::vector<int> storage(kDescriptors);
    RenderTextureDescriptor descs[kDescriptors];
    for (int i = 0; i < kDescriptors; ++i)
    {
        descs[i] = Desc(i);
        freeList.push_back({descs[i], 0, &storage[i]});
    }
    int frame = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kPairs; ++i)
        {
            const RenderTextureDescriptor& d = descs[i % kDescriptors];
            void* t = nullptr;
            FreeEntry taken{};
            for (size_t k = 0; k < freeList.size(); ++k)
                if (Same(freeList[k].desc, d))
                {
                    taken = freeList[k];
                    t = taken.texture;
                    freeList.erase(freeList.begin() + long(k));
                    break;
                }
            benchmark::DoNotOptimize(t);
            taken.frame = frame;
            freeList.push_back(taken);
        }
        ++frame;
        for (size_t k = 0; k < freeList.size();)
            if (frame - freeList[k].frame > 15)
                freeList.erase(freeList.begin() + long(k));
            else
                ++k;
    }
}

void BM_CreateDestroy64RenderTextures(benchmark::State& state)
{
    if (!StartDevice())
    {
        BenchSkip(state, "no headless OpenGL ES device");
        return;
    }
    std::vector<RenderTexture*> made(64);
    for (auto _ : state)
    {
        for (RenderTexture*& t : made)
        {
            t = static_cast<RenderTexture*>(Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, 0));
            t->Reset();
            t->SetWidth(64);
            t->SetHeight(64);
            t->Create();
        }
        for (RenderTexture* t : made)
            DeleteObject(t);
    }
}
} // namespace bench_rendertex

BENCHMARK(bench_rendertex::BM_PoolFrame);
BENCHMARK(bench_rendertex::BM_HandFreeListFrame);
BENCHMARK(bench_rendertex::BM_CreateDestroy64RenderTextures)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
