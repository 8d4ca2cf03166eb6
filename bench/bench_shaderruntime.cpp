// The shader runtime's hot paths against hand loops doing the same work, same run.
//
// - BM_ApplyPass / BM_ApplyPassHandLoop: 10,000 applications of one pass with its variant and
//   state key cached, on the null device, against a loop making the same device calls
//   (the same programs set, four state objects set) with a one-entry cache of its own: the
//   keywords compared with those of its last selection, the state set found by key.
// - BM_FirstSelection / BM_PlainScoringScan: the first selection of 256 distinct keyword sets
//   (scoring, cache insert) against a plain best-score scan over the same variants.
#include "bench/BenchPrograms.h"
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"

namespace
{
struct Setup
{
    GfxDeviceNull* device;
    Setup()
    {
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        InitShaderTags();
        device = QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
        SetRealGfxDevice(device);
    }
};
Setup& Once()
{
    static Setup setup;
    return setup;
}

ShaderKit::Program* MakeProgram(int stage, int variants)
{
    ShaderKit::Program* program = QUARN_NEW(ShaderKit::Program, kMemShader)(kMemShader, variants, stage);
    for (int v = 0; v < variants; ++v)
    {
        ShaderSubProgram* sub = QUARN_NEW(ShaderSubProgram, kMemShader)();
        for (int bit = 0; bit < 6; ++bit)
            if ((v >> bit) & 1)
                sub->m_KeywordSet.Enable(40 + bit);
        sub->m_VertexChannelMask = 9;
        // Programs exist already: the selection is measured, not the device's compilation.
        sub->m_GpuProgram.store(QUARN_NEW(GpuProgram, kMemGfxDevice)());
        program->AddSubProgram(sub);
    }
    return program;
}

ShaderKit::Pass* MakePass(int variants)
{
    ShaderKit::Pass* pass = QUARN_NEW(ShaderKit::Pass, kMemShader)();
    for (int stage = 1; stage <= 2; ++stage)
    {
        ShaderKit::Program* p = MakeProgram(stage, variants);
        pass->m_State.SetProgram(stage, p);
        p->Release();
    }
    pass->m_State.m_Blend[0].srcBlend.val = 1.0f;
    pass->m_State.m_Blend[0].writeMask.val = 15.0f;
    pass->m_State.EnsureStateSet(0, nullptr, nullptr);
    return pass;
}

void BM_ApplyPass(benchmark::State& state)
{
    GfxDeviceNull& device = *Once().device;
    ShaderKit::Pass* pass = MakePass(16);
    ShaderPassContext context;
    context.keywords.Enable(41);
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize(pass->ApplyPass(0, nullptr, context, nullptr, 0, nullptr, nullptr));
    (void)device;
    pass->Release();
}
BENCHMARK(BM_ApplyPass);

void BM_ApplyPassHandLoop(benchmark::State& state)
{
    GfxDeviceNull& device = *Once().device;
    ShaderKit::Pass* pass = MakePass(16);
    ShaderPassContext context;
    context.keywords.Enable(41);
    // What a careful hand-written application keeps for a pass applied again and again: the
    // keywords of its last selection with the variants chosen, and the state objects by key.
    ShaderKeywordSet cachedKeywords = context.keywords;
    ShaderSubProgram* programs[6];
    pass->m_State.SelectSubPrograms(nullptr, programs, context);
    const dynamic_array<ShaderKit::DeviceStateSet>& sets = pass->m_State.m_StateSets;
    const int32_t stateKey = 0;
    // Same output as the engine: the same variants (so the same programs reach the device).
    ShaderSubProgram* engineChosen[6];
    pass->ApplyPass(stateKey, nullptr, context, nullptr, 0, nullptr, engineChosen);
    for (int s = 0; s < 6; ++s)
        if (engineChosen[s] != programs[s])
            state.SkipWithError("the hand loop chose other variants than the engine");
    // The keywords are read every time, as the engine reads its caller's context.
    benchmark::DoNotOptimize(&context);
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i)
        {
            device.IncrementPassCounter();
            if (!(context.keywords == cachedKeywords))
            {
                pass->m_State.SelectSubPrograms(nullptr, programs, context);
                cachedKeywords = context.keywords;
            }
            GpuProgram* gpu[6];
            const GpuProgramParameters* params[6] = {};
            const uint8_t* data[6] = {};
            for (int s = 0; s < 6; ++s)
                gpu[s] = programs[s] != nullptr ? programs[s]->GetGpuProgram() : nullptr;
            device.SetGpuProgramsForPass(gpu, params, data);
            const ShaderKit::DeviceStateSet* set = &sets[0];
            for (const ShaderKit::DeviceStateSet& candidate : sets)
                if (candidate.key == stateKey)
                {
                    set = &candidate;
                    break;
                }
            device.SetBlendState(set->blend);
            device.SetDepthState(set->depth);
            device.SetRasterState(set->raster);
            device.SetStencilState(set->stencil, 0);
            benchmark::DoNotOptimize(programs[1]->m_VertexChannelMask);
        }
    pass->Release();
}
BENCHMARK(BM_ApplyPassHandLoop);

std::vector<ShaderKeywordSet> DistinctSets()
{
    std::vector<ShaderKeywordSet> sets(256);
    for (int i = 0; i < 256; ++i)
    {
        for (int bit = 0; bit < 6; ++bit)
            if ((i >> bit) & 1)
                sets[size_t(i)].Enable(40 + bit);
        sets[size_t(i)].Enable(100 + (i >> 6));
    }
    return sets;
}

void BM_FirstSelection(benchmark::State& state)
{
    Once();
    const std::vector<ShaderKeywordSet> sets = DistinctSets();
    for (auto _ : state)
    {
        state.PauseTiming();
        ShaderKit::Program* program = MakeProgram(1, 64);
        state.ResumeTiming();
        for (const ShaderKeywordSet& set : sets)
        {
            int status = 0;
            benchmark::DoNotOptimize(program->FindSubProgram(set, nullptr, status));
        }
        state.PauseTiming();
        program->Release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSelection);

void BM_PlainScoringScan(benchmark::State& state)
{
    Once();
    const std::vector<ShaderKeywordSet> sets = DistinctSets();
    ShaderKit::Program* program = MakeProgram(1, 64);
    for (auto _ : state)
        for (const ShaderKeywordSet& set : sets)
        {
            int best = -1, bestScore = 0;
            for (int i = 0; i < program->GetVariantCount(); ++i)
            {
                const int score = ShaderKit::ScoreVariant(program->m_KeywordSets[size_t(i)], set);
                if (best < 0 || score > bestScore)
                {
                    best = i;
                    bestScore = score;
                }
            }
            benchmark::DoNotOptimize(best);
        }
    program->Release();
}
BENCHMARK(BM_PlainScoringScan);
} // namespace

BENCHMARK_MAIN();
