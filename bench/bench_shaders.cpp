// Property resolution across a material sheet and a context sheet against a hand-written
// linear search of two plain id arrays that returns the same value pointers.
#include "bench/BenchPrograms.h"

#include <string>
#include <vector>

#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertyResolve.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

namespace bench_shaders
{
struct Fixture
{
    ShaderPropertySheet material{kMemShader};
    ShaderPropertySheet context{kMemShader};
    std::vector<int32_t> queries;
    // The baseline's view of the same sheets: ids and value pointers of the vector ranges.
    std::vector<int32_t> materialIds, contextIds;
    std::vector<const void*> materialValues, contextValues;

    Fixture()
    {
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        // Material: 6 floats, 12 vectors, 2 matrices, 4 textures (24 properties; the textures
        // add no companions because they are set directly).
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (int i = 0; i < 6; ++i)
            material.SetFloat(Id("_MatFloat", i), float(i));
        for (int i = 0; i < 12; ++i)
            material.SetVector(Id("_MatVector", i), Vector4f(float(i), 1, 2, 3));
        for (int i = 0; i < 2; ++i)
            material.SetMatrix(Id("_MatMatrix", i), m);
        for (int i = 0; i < 4; ++i)
            material.SetTexture(Id("_MatTex", i), 100 + i, 2, 0);
        // Context: 4 floats, 10 vectors, 2 matrices (16 properties).
        for (int i = 0; i < 4; ++i)
            context.SetFloat(Id("_CtxFloat", i), float(i));
        for (int i = 0; i < 10; ++i)
            context.SetVector(Id("_CtxVector", i), Vector4f(float(i), 4, 5, 6));
        for (int i = 0; i < 2; ++i)
            context.SetMatrix(Id("_CtxMatrix", i), m);
        // 16 names: 8 from the material, 6 from the context, 2 nowhere.
        for (int i = 0; i < 8; ++i)
            queries.push_back(Id("_MatVector", i + 4));
        for (int i = 0; i < 6; ++i)
            queries.push_back(Id("_CtxVector", i + 4));
        queries.push_back(Id("_Missing", 0));
        queries.push_back(Id("_Missing", 1));
        Collect(material, materialIds, materialValues);
        Collect(context, contextIds, contextValues);
    }

    static int32_t Id(const char* base, int i) { return FastPropertyName::FromName((base + std::to_string(i)).c_str()); }

    static void Collect(const ShaderPropertySheet& sheet, std::vector<int32_t>& ids, std::vector<const void*>& values)
    {
        for (int32_t i = sheet.GetKindBegin(kShaderPropVector); i < sheet.GetKindEnd(kShaderPropVector); ++i)
        {
            ids.push_back(sheet.GetName(i));
            values.push_back(sheet.GetValueData() + (sheet.GetDescriptor(i) & kShaderPropOffsetMask));
        }
    }
};

Fixture& GetFixture()
{
    static Fixture f;
    return f;
}

const float kZero[4] = {0, 0, 0, 0};

const void* Baseline(const Fixture& f, int32_t id)
{
    for (size_t i = 0; i < f.materialIds.size(); ++i)
        if (f.materialIds[i] == id)
            return f.materialValues[i];
    for (size_t i = 0; i < f.contextIds.size(); ++i)
        if (f.contextIds[i] == id)
            return f.contextValues[i];
    return kZero;
}

void BM_ResolveVectorProperty(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        for (int32_t id : f.queries)
        {
            PropertyValueRef r = ResolveVectorProperty(&f.material, &f.context, id);
            benchmark::DoNotOptimize(r.value);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.queries.size()));
}
BENCHMARK(BM_ResolveVectorProperty);

void BM_HandWrittenTwoArraySearch(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        for (int32_t id : f.queries)
        {
            const void* p = Baseline(f, id);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.queries.size()));
}
BENCHMARK(BM_HandWrittenTwoArraySearch);
} // namespace bench_shaders

BENCHMARK_MAIN();
