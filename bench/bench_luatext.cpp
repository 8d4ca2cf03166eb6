// The bridge logger against a minimal snprintf loop that formats the same fields and widens
// them to UTF-16, and CString's integer append against std::to_chars plus a widening loop into
// the same buffer. The logger's run also reports its heap use per line (0 expected): the
// managed heap's total is lifted to its peak first, so any allocation raises the peak.
#include "bench/BenchPrograms.h"
#include <charconv>
#include <cstdio>
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "lua/runtime/CString.h"
#include "lua/runtime/Debugger.h"
#include "platform/managed/DateTime.h"

namespace bench_luatext
{
int32_t gFrame = 0;
int32_t FrameCount() { return ++gFrame; }

class ReadingSink : public VelmoraLua::LogSink
{
public:
    void Write(managed::String* line, managed::String*, int32_t level) override
    {
        checksum += Read(line->GetChars(), line->GetLength()) + uint32_t(level);
    }
    static uint32_t Read(const char16_t* chars, int32_t length)
    {
        uint32_t sum = 0;
        for (int32_t i = 0; i < length; ++i)
            sum += chars[i];
        return sum;
    }
    uint32_t checksum = 0;
};

// 40 characters.
const char kMessage[] = "player 1024 entered zone north-east gate";
static_assert(sizeof(kMessage) - 1 == 40, "a 40-character message");

void Start()
{
    static bool started = [] {
        managed::Initialize("BenchLuaText");
        managed::RegisterTypedInternalCall(VelmoraLua::Debugger::kFrameCountCall, &FrameCount);
        VelmoraLua::Debugger::EnsureInitialized();
        return true;
    }();
    (void)started;
}
} // namespace bench_luatext

static void BM_DebuggerLogToSink(benchmark::State& state)
{
    bench_luatext::Start();
    managed::Ref<bench_luatext::ReadingSink> sink = managed::New<bench_luatext::ReadingSink>();
    VelmoraLua::Debugger::set_toEngineLog(false);
    VelmoraLua::Debugger::set_logSink(sink.Get());
    managed::Ref<managed::String> message = managed::String::NewUTF8(bench_luatext::kMessage);
    // Warm up every line length the run can meet (1- to 3-digit milliseconds and frames).
    for (int i = 0; i < 20000; ++i)
        VelmoraLua::Debugger::Log(message.Get());

    BaseAllocator* heap = GetMemoryManager().GetAllocator(kMemManaged);
    size_t gap = heap->GetPeakAllocatedMemorySize() - heap->GetAllocatedMemorySize();
    void* filler = gap > 0 ? AllocateMemory(gap, 16, kMemManaged, 0, __FILE__, __LINE__) : nullptr;
    size_t peak = heap->GetPeakAllocatedMemorySize();
    int live = heap->GetNumberOfAllocations();
    for (auto _ : state)
        VelmoraLua::Debugger::Log(message.Get());
    state.counters["heap_peak_growth_bytes"] = double(heap->GetPeakAllocatedMemorySize() - peak);
    state.counters["heap_live_alloc_delta"] = double(heap->GetNumberOfAllocations() - live);
    benchmark::DoNotOptimize(sink->checksum);
    if (filler != nullptr)
        FreeMemory(filler, kMemManaged);
    VelmoraLua::Debugger::set_logSink(nullptr);
    VelmoraLua::Debugger::set_toEngineLog(true);
}
BENCHMARK(BM_DebuggerLogToSink);

// The same fields (local time of day, frame count modulo 999, message) through snprintf into a
// stack buffer, widened to UTF-16 and read by the same sink body.
static void BM_SnprintfLineBaseline(benchmark::State& state)
{
    bench_luatext::Start();
    bench_luatext::ReadingSink reader;
    for (auto _ : state)
    {
        managed::DateTime now = managed::DateTime::get_Now();
        char narrow[256];
        int n = std::snprintf(narrow, sizeof narrow, "%02d:%02d:%02d.%d [%d] %s", now.get_Hour(), now.get_Minute(),
                              now.get_Second(), now.get_Millisecond(), bench_luatext::FrameCount() % 999,
                              bench_luatext::kMessage);
        char16_t wide[256];
        for (int i = 0; i < n; ++i)
            wide[i] = char16_t(static_cast<unsigned char>(narrow[i]));
        reader.checksum += bench_luatext::ReadingSink::Read(wide, n) + 3u;
    }
    benchmark::DoNotOptimize(reader.checksum);
}
BENCHMARK(BM_SnprintfLineBaseline);

namespace bench_luatext
{
const int kValues = 1000;
int32_t ValueAt(int i)
{
    // A mix of widths, signs and both formatting paths.
    static const int32_t values[8] = {7, -42, 1234, 98765, -2147483647 - 1, 123456789, 65535, -99999999};
    return values[i & 7] + i;
}
} // namespace bench_luatext

static void BM_CStringAppendInt(benchmark::State& state)
{
    bench_luatext::Start();
    managed::Ref<VelmoraLua::CString> s = VelmoraLua::CString::NewUnpooled(16 * bench_luatext::kValues + 16);
    for (auto _ : state)
    {
        s->Clear();
        for (int i = 0; i < bench_luatext::kValues; ++i)
            s->Append(bench_luatext::ValueAt(i));
        benchmark::DoNotOptimize(s->Chars());
    }
    state.SetItemsProcessed(state.iterations() * bench_luatext::kValues);
}
BENCHMARK(BM_CStringAppendInt);

static void BM_ToCharsWidenBaseline(benchmark::State& state)
{
    bench_luatext::Start();
    managed::Ref<VelmoraLua::CString> s = VelmoraLua::CString::NewUnpooled(16 * bench_luatext::kValues + 16);
    char16_t* out = const_cast<char16_t*>(s->Chars());
    for (auto _ : state)
    {
        int32_t length = 0;
        for (int i = 0; i < bench_luatext::kValues; ++i)
        {
            char narrow[16];
            std::to_chars_result r = std::to_chars(narrow, narrow + sizeof narrow, bench_luatext::ValueAt(i));
            for (char* p = narrow; p < r.ptr; ++p)
                out[length++] = char16_t(*p);
        }
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * bench_luatext::kValues);
}
BENCHMARK(BM_ToCharsWidenBaseline);

BENCHMARK_MAIN();
