#include "engine/particles/modules/ParticleModuleBindings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "engine/core/utility/CRC32.h"
#include "engine/particles/ParticleSystem.h"

namespace particlebindings_detail
{
enum RowKind
{
    kRowBool,
    kRowFloat,
    kRowCurveScalar,
    kRowCurveMinScalar,
    kRowUInt,
    kRowBurstCount,
};

typedef void* (*FieldOf)(ParticleSystem& system, int param);

struct Row
{
    char path[80];
    RowKind kind;
    FieldOf field;
    int param;
};

bool WrittenBool(float value)
{
    return value < -0.001f || value > 0.001f; // NaN compares false both ways
}

uint32_t WrittenUInt(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(value);
}

// The table-driven bindings object of one module: reads as stored, writes after the system's
// pending work completes, no clamps (except the burst count, which indexes fixed storage).
class TableBindings : public IParticleSystemModulePropertyBindings
{
public:
    void Add(const char* path, RowKind kind, FieldOf field, int param = 0)
    {
        Row row;
        std::snprintf(row.path, sizeof(row.path), "%s", path);
        row.kind = kind;
        row.field = field;
        row.param = param;
        m_Rows.push_back(row);
    }
    void AddCurve(const char* prefix, FieldOf field)
    {
        char path[80];
        std::snprintf(path, sizeof(path), "%s.scalar", prefix);
        Add(path, kRowCurveScalar, field);
        std::snprintf(path, sizeof(path), "%s.minScalar", prefix);
        Add(path, kRowCurveMinScalar, field);
    }
    // The eight channels of a MinMaxGradient's two colours.
    void AddColors(const char* prefix, FieldOf gradient)
    {
        static const char* const kColor[2] = {"minColor", "maxColor"};
        static const char* const kChannel[4] = {"r", "g", "b", "a"};
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k)
            {
                char path[80];
                std::snprintf(path, sizeof(path), "%s.%s.%s", prefix, kColor[c], kChannel[k]);
                Add(path, kRowFloat, gradient, 16 + c * 4 + k);
            }
    }
    const Row* RowAt(int index) const
    {
        return index >= 0 && size_t(index) < m_Rows.size() ? &m_Rows[size_t(index)] : nullptr;
    }

    void RegisterBindings(PropertyBindingList& list) override
    {
        for (size_t i = 0; i < m_Rows.size(); ++i)
            RegisterPropertyBinding(list, ParticlePropertyPathHash(m_Rows[i].path), this,
                                    m_Rows[i].kind == kRowBool ? kParticlePropertyBool : kParticlePropertyFloat,
                                    int32_t(i));
    }

    float GetFloatValue(ParticleSystem& system, int index) override
    {
        const Row* row = RowAt(index);
        if (row == nullptr)
            return 0.0f;
        void* f = Resolve(system, *row);
        switch (row->kind)
        {
        case kRowBool: return *static_cast<bool*>(f) ? 1.0f : 0.0f;
        case kRowFloat: return *static_cast<float*>(f);
        case kRowCurveScalar: return static_cast<MinMaxCurve*>(f)->scalar;
        case kRowCurveMinScalar: return static_cast<MinMaxCurve*>(f)->minScalar;
        case kRowUInt: return float(*static_cast<uint32_t*>(f));
        case kRowBurstCount: return float(*static_cast<int32_t*>(f));
        }
        return 0.0f;
    }

    void SetFloatValue(ParticleSystem& system, int index, float value) override
    {
        const Row* row = RowAt(index);
        if (row == nullptr)
            return;
        system.SyncJobs(true);
        void* f = Resolve(system, *row);
        switch (row->kind)
        {
        case kRowBool: *static_cast<bool*>(f) = WrittenBool(value); break;
        case kRowFloat: *static_cast<float*>(f) = value; break;
        case kRowCurveScalar:
        {
            MinMaxCurve& c = *static_cast<MinMaxCurve*>(f);
            c.scalar = value;
            c.RefreshOptimized();
            break;
        }
        case kRowCurveMinScalar: static_cast<MinMaxCurve*>(f)->minScalar = value; break;
        case kRowUInt: *static_cast<uint32_t*>(f) = WrittenUInt(value); break;
        case kRowBurstCount:
        {
            // Truncated toward zero, then kept inside the eight stored bursts.
            const float v = std::isnan(value) ? 0.0f : std::min(std::max(value, 0.0f), float(EmissionModule::kMaxBursts));
            *static_cast<int32_t*>(f) = int32_t(v);
            break;
        }
        }
    }

private:
    // Colour rows carry 16 + channel: the field is the gradient, the channel picked here.
    static void* Resolve(ParticleSystem& system, const Row& row)
    {
        void* f = row.field(system, row.param);
        if (row.param >= 16)
        {
            MinMaxGradient& g = *static_cast<MinMaxGradient*>(f);
            const int c = row.param - 16;
            ColorRGBAf& color = c < 4 ? g.minColor : g.maxColor;
            float* channels[4] = {&color.r, &color.g, &color.b, &color.a};
            return channels[c % 4];
        }
        return f;
    }

    dynamic_array<Row> m_Rows{kMemParticles};
};

ParticleSystemModules& M(ParticleSystem& s)
{
    return s.GetModules();
}
} // namespace particlebindings_detail

uint32_t ParticlePropertyPathHash(const char* path)
{
    return CRC32End(CRC32Update(CRC32Begin(), path, std::strlen(path)));
}

void RegisterPropertyBinding(PropertyBindingList& list, uint32_t pathHash, IParticleSystemModulePropertyBindings* bindings,
                             int32_t valueType, int32_t index)
{
    PropertyBindingEntry e;
    e.pathHash = pathHash;
    e.bindings = bindings;
    e.valueType = valueType;
    e.index = index;
    list.push_back(e);
}

IParticleSystemModulePropertyBindings& GetInitialModulePropertyBindings()
{
    namespace d = particlebindings_detail;
    static d::TableBindings* table = [] {
        static d::TableBindings t;
        using d::M;
        t.Add("looping", d::kRowBool, [](ParticleSystem& s, int) -> void* { return &s.GetSettings().looping; });
        t.Add("simulationSpeed", d::kRowFloat,
              [](ParticleSystem& s, int) -> void* { return &s.GetSettings().simulationSpeed; });
        t.Add("startDelay", d::kRowCurveScalar, [](ParticleSystem& s, int) -> void* { return &s.GetSettings().startDelay; });
        t.AddCurve("InitialModule.startLifetime", [](ParticleSystem& s, int) -> void* { return &M(s).initial.startLifetime; });
        t.AddCurve("InitialModule.startSpeed", [](ParticleSystem& s, int) -> void* { return &M(s).initial.startSpeed; });
        t.AddCurve("InitialModule.startSize", [](ParticleSystem& s, int) -> void* { return &M(s).initial.startSize; });
        t.AddCurve("InitialModule.startSizeY", [](ParticleSystem& s, int) -> void* { return &M(s).initial.startSizeY; });
        t.AddCurve("InitialModule.startSizeZ", [](ParticleSystem& s, int) -> void* { return &M(s).initial.startSizeZ; });
        t.AddCurve("InitialModule.startRotationX",
                   [](ParticleSystem& s, int) -> void* { return &M(s).initial.startRotationX; });
        t.AddCurve("InitialModule.startRotationY",
                   [](ParticleSystem& s, int) -> void* { return &M(s).initial.startRotationY; });
        t.AddCurve("InitialModule.startRotation", [](ParticleSystem& s, int) -> void* { return &M(s).initial.startRotation; });
        t.AddColors("InitialModule.startColor", [](ParticleSystem& s, int) -> void* { return &M(s).initial.startColor; });
        t.Add("InitialModule.randomizeRotationDirection", d::kRowFloat,
              [](ParticleSystem& s, int) -> void* { return &M(s).initial.randomizeRotationDirection; });
        t.AddCurve("InitialModule.gravityModifier",
                   [](ParticleSystem& s, int) -> void* { return &M(s).initial.gravityModifier; });
        return &t;
    }();
    return *table;
}

IParticleSystemModulePropertyBindings& GetEmissionModulePropertyBindings()
{
    namespace d = particlebindings_detail;
    static d::TableBindings* table = [] {
        static d::TableBindings t;
        using d::M;
        t.Add("EmissionModule.enabled", d::kRowBool, [](ParticleSystem& s, int) -> void* { return &M(s).emission.enabled; });
        t.AddCurve("EmissionModule.rateOverTime", [](ParticleSystem& s, int) -> void* { return &M(s).emission.rateOverTime; });
        t.AddCurve("EmissionModule.rateOverDistance",
                   [](ParticleSystem& s, int) -> void* { return &M(s).emission.rateOverDistance; });
        struct Field
        {
            const char* name;
            d::RowKind kind;
            d::FieldOf field;
        };
        const Field fields[5] = {
            {"minCount", d::kRowUInt, [](ParticleSystem& s, int i) -> void* { return &M(s).emission.m_Bursts[i].minCount; }},
            {"maxCount", d::kRowUInt, [](ParticleSystem& s, int i) -> void* { return &M(s).emission.m_Bursts[i].maxCount; }},
            {"time", d::kRowFloat, [](ParticleSystem& s, int i) -> void* { return &M(s).emission.m_Bursts[i].time; }},
            {"cycleCount", d::kRowUInt,
             [](ParticleSystem& s, int i) -> void* { return &M(s).emission.m_Bursts[i].cycleCount; }},
            {"repeatInterval", d::kRowFloat,
             [](ParticleSystem& s, int i) -> void* { return &M(s).emission.m_Bursts[i].repeatInterval; }},
        };
        for (const Field& f : fields)
            for (int i = 0; i < EmissionModule::kMaxBursts; ++i)
            {
                char path[80];
                std::snprintf(path, sizeof(path), "EmissionModule.m_Bursts.Array.data[%d].%s", i, f.name);
                t.Add(path, f.kind, f.field, i);
            }
        t.Add("EmissionModule.m_BurstCount", d::kRowBurstCount,
              [](ParticleSystem& s, int) -> void* { return &M(s).emission.m_BurstCount; });
        return &t;
    }();
    return *table;
}

IParticleSystemModulePropertyBindings& GetColorModulePropertyBindings()
{
    namespace d = particlebindings_detail;
    static d::TableBindings* table = [] {
        static d::TableBindings t;
        using d::M;
        t.Add("ColorModule.enabled", d::kRowBool, [](ParticleSystem& s, int) -> void* { return &M(s).color.enabled; });
        t.AddColors("ColorModule.gradient", [](ParticleSystem& s, int) -> void* { return &M(s).color.gradient; });
        return &t;
    }();
    return *table;
}

IParticleSystemModulePropertyBindings& GetColorBySpeedModulePropertyBindings()
{
    namespace d = particlebindings_detail;
    static d::TableBindings* table = [] {
        static d::TableBindings t;
        using d::M;
        t.Add("ColorBySpeedModule.enabled", d::kRowBool,
              [](ParticleSystem& s, int) -> void* { return &M(s).colorBySpeed.enabled; });
        t.AddColors("ColorBySpeedModule.gradient", [](ParticleSystem& s, int) -> void* { return &M(s).colorBySpeed.gradient; });
        t.Add("ColorBySpeedModule.range.x", d::kRowFloat,
              [](ParticleSystem& s, int) -> void* { return &M(s).colorBySpeed.range.x; });
        t.Add("ColorBySpeedModule.range.y", d::kRowFloat,
              [](ParticleSystem& s, int) -> void* { return &M(s).colorBySpeed.range.y; });
        return &t;
    }();
    return *table;
}

ParticleModuleBindingRegistry::ParticleModuleBindingRegistry()
{
    // Registration order of the module classes; later modules join this list in their place.
    IParticleSystemModulePropertyBindings* ordered[] = {
        &GetColorBySpeedModulePropertyBindings(),
        &GetColorModulePropertyBindings(),
        &GetEmissionModulePropertyBindings(),
        &GetInitialModulePropertyBindings(),
    };
    for (IParticleSystemModulePropertyBindings* b : ordered)
        b->RegisterBindings(m_Entries);
    SortPropertyBindings(m_Entries);
}

void SortPropertyBindings(PropertyBindingList& list)
{
    std::stable_sort(list.begin(), list.end(), [](const PropertyBindingEntry& a, const PropertyBindingEntry& b) {
        return int32_t(a.pathHash) < int32_t(b.pathHash);
    });
}

const PropertyBindingEntry* ParticleModuleBindingRegistry::Find(const char* path) const
{
    const int32_t key = int32_t(ParticlePropertyPathHash(path));
    const PropertyBindingEntry* it = std::lower_bound(
        m_Entries.begin(), m_Entries.end(), key,
        [](const PropertyBindingEntry& e, int32_t k) { return int32_t(e.pathHash) < k; });
    if (it == m_Entries.end() || int32_t(it->pathHash) != key)
        return nullptr;
    return it;
}

bool ParticleModuleBindingRegistry::GetValue(ParticleSystem& system, const char* path, float& out) const
{
    const PropertyBindingEntry* e = Find(path);
    if (e == nullptr)
        return false;
    out = e->bindings->GetFloatValue(system, e->index);
    return true;
}

bool ParticleModuleBindingRegistry::SetValue(ParticleSystem& system, const char* path, float value) const
{
    const PropertyBindingEntry* e = Find(path);
    if (e == nullptr)
        return false;
    e->bindings->SetFloatValue(system, e->index, value);
    return true;
}

const ParticleModuleBindingRegistry& GetParticleModuleBindingRegistry()
{
    static const ParticleModuleBindingRegistry registry;
    return registry;
}
