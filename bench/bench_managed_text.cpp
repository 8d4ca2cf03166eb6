// StringBuilder appends of short managed strings against std::u16string appends of the
// same text in the same run; each round builds a fresh buffer of 1000 appends.
#include "bench/BenchPrograms.h"
#include <string>
#include "platform/managed/StringBuilder.h"

namespace bench_managed_text
{
const int kAppends = 1000;

managed::Ref<managed::String> ShortText()
{
    managed::Initialize("BenchDomain");
    return managed::String::NewUTF8("item_42,");
}
} // namespace bench_managed_text

static void BM_StringBuilderAppendShort(benchmark::State& state)
{
    managed::Ref<managed::String> text = bench_managed_text::ShortText();
    for (auto _ : state)
    {
        managed::Ref<managed::StringBuilder> sb = managed::New<managed::StringBuilder>();
        for (int i = 0; i < bench_managed_text::kAppends; ++i)
            sb->Append(text.Get());
        benchmark::DoNotOptimize(sb->View().data());
    }
    state.SetItemsProcessed(state.iterations() * bench_managed_text::kAppends);
}
BENCHMARK(BM_StringBuilderAppendShort);

static void BM_U16StringAppendShort(benchmark::State& state)
{
    managed::Ref<managed::String> text = bench_managed_text::ShortText();
    const char16_t* chars = text->GetChars();
    size_t length = size_t(text->GetLength());
    for (auto _ : state)
    {
        std::u16string s;
        for (int i = 0; i < bench_managed_text::kAppends; ++i)
            s.append(chars, length);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * bench_managed_text::kAppends);
}
BENCHMARK(BM_U16StringAppendShort);

// The same with the final ToString, as builder users finish.
static void BM_StringBuilderAppendShortAndToString(benchmark::State& state)
{
    managed::Ref<managed::String> text = bench_managed_text::ShortText();
    for (auto _ : state)
    {
        managed::Ref<managed::StringBuilder> sb = managed::New<managed::StringBuilder>();
        for (int i = 0; i < bench_managed_text::kAppends; ++i)
            sb->Append(text.Get());
        managed::Ref<managed::String> result = sb->ToString();
        benchmark::DoNotOptimize(result.Get());
    }
    state.SetItemsProcessed(state.iterations() * bench_managed_text::kAppends);
}
BENCHMARK(BM_StringBuilderAppendShortAndToString);

BENCHMARK_MAIN();
