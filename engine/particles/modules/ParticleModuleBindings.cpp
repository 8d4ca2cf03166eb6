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
    kRowInt,
    kRowBoolNonZero, // true for any value but 0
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
                                    (m_Rows[i].kind == kRowBool || m_Rows[i].kind == kRowBoolNonZero) ? kParticlePropertyBool : kParticlePropertyFloat,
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
        case kRowBool:
        case kRowBoolNonZero: return *static_cast<bool*>(f) ? 1.0f : 0.0f;
        case kRowFloat: return *static_cast<float*>(f);
        case kRowCurveScalar: return static_cast<MinMaxCurve*>(f)->scalar;
        case kRowCurveMinScalar: return static_cast<MinMaxCurve*>(f)->minScalar;
        case kRowUInt: return float(*static_cast<uint32_t*>(f));
        case kRowBurstCount: return float(*static_cast<int32_t*>(f));
        case kRowInt: return float(*static_cast<int32_t*>(f));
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
        case kRowBoolNonZero: *static_cast<bool*>(f) = value != 0.0f; break;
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
        case kRowInt:
        {
            // Truncated toward zero within the signed range; NaN writes 0.
            const float v = std::isnan(value) ? 0.0f : std::min(std::max(value, -2147483648.0f), 2147483520.0f);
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

namespace particlebindings_detail
{
#define QUARN_PB_FIELD(EXPR) [](ParticleSystem& s, int) -> void* { return &(EXPR); }
void FillClampVelocity(TableBindings& t)
{
    t.Add("ClampVelocityModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).clampVelocity.enabled));
    t.AddCurve("ClampVelocityModule.x", QUARN_PB_FIELD(M(s).clampVelocity.x));
    t.AddCurve("ClampVelocityModule.y", QUARN_PB_FIELD(M(s).clampVelocity.y));
    t.AddCurve("ClampVelocityModule.z", QUARN_PB_FIELD(M(s).clampVelocity.z));
    t.AddCurve("ClampVelocityModule.magnitude", QUARN_PB_FIELD(M(s).clampVelocity.magnitude));
    t.Add("ClampVelocityModule.dampen", kRowFloat, QUARN_PB_FIELD(M(s).clampVelocity.dampen));
}

void FillCollision(TableBindings& t)
{
    t.Add("CollisionModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).collision.enabled));
    t.AddCurve("CollisionModule.m_Dampen", QUARN_PB_FIELD(M(s).collision.m_Dampen));
    t.AddCurve("CollisionModule.m_Bounce", QUARN_PB_FIELD(M(s).collision.m_Bounce));
    t.AddCurve("CollisionModule.m_EnergyLossOnCollision", QUARN_PB_FIELD(M(s).collision.m_EnergyLossOnCollision));
    t.Add("CollisionModule.minKillSpeed", kRowFloat, QUARN_PB_FIELD(M(s).collision.minKillSpeed));
    t.Add("CollisionModule.maxKillSpeed", kRowFloat, QUARN_PB_FIELD(M(s).collision.maxKillSpeed));
    t.Add("CollisionModule.collidesWithDynamic", kRowBool, QUARN_PB_FIELD(M(s).collision.collidesWithDynamic));
    t.Add("CollisionModule.radiusScale", kRowFloat, QUARN_PB_FIELD(M(s).collision.radiusScale));
    t.Add("CollisionModule.colliderForce", kRowFloat, QUARN_PB_FIELD(M(s).collision.colliderForce));
}

void FillCustomData(TableBindings& t)
{
    t.Add("CustomDataModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).customData.enabled));
    const FieldOf vectors[2][4] = {
        {QUARN_PB_FIELD(M(s).customData.vectors[0][0]), QUARN_PB_FIELD(M(s).customData.vectors[0][1]),
         QUARN_PB_FIELD(M(s).customData.vectors[0][2]), QUARN_PB_FIELD(M(s).customData.vectors[0][3])},
        {QUARN_PB_FIELD(M(s).customData.vectors[1][0]), QUARN_PB_FIELD(M(s).customData.vectors[1][1]),
         QUARN_PB_FIELD(M(s).customData.vectors[1][2]), QUARN_PB_FIELD(M(s).customData.vectors[1][3])},
    };
    for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 4; ++c)
        {
            char path[40];
            std::snprintf(path, sizeof(path), "CustomDataModule.vector%d_%d", k, c);
            t.AddCurve(path, vectors[k][c]);
        }
    t.AddColors("CustomDataModule.color0", QUARN_PB_FIELD(M(s).customData.color[0]));
    t.AddColors("CustomDataModule.color1", QUARN_PB_FIELD(M(s).customData.color[1]));
}

void FillExternalForces(TableBindings& t)
{
    t.Add("ExternalForcesModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).externalForces.enabled));
    t.Add("ExternalForcesModule.multiplier", kRowFloat, QUARN_PB_FIELD(M(s).externalForces.multiplier));
}

void FillForce(TableBindings& t)
{
    t.Add("ForceModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).force.enabled));
    t.AddCurve("ForceModule.x", QUARN_PB_FIELD(M(s).force.x));
    t.AddCurve("ForceModule.y", QUARN_PB_FIELD(M(s).force.y));
    t.AddCurve("ForceModule.z", QUARN_PB_FIELD(M(s).force.z));
    t.Add("ForceModule.randomizePerFrame", kRowBool, QUARN_PB_FIELD(M(s).force.randomizePerFrame));
}

void FillInheritVelocity(TableBindings& t)
{
    t.Add("InheritVelocityModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).inheritVelocity.enabled));
    t.AddCurve("InheritVelocityModule.m_Curve", QUARN_PB_FIELD(M(s).inheritVelocity.m_Curve));
}

void FillLights(TableBindings& t)
{
    t.Add("LightsModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).lights.enabled));
    t.Add("LightsModule.ratio", kRowFloat, QUARN_PB_FIELD(M(s).lights.ratio));
    t.Add("LightsModule.randomDistribution", kRowBool, QUARN_PB_FIELD(M(s).lights.randomDistribution));
    t.Add("LightsModule.useParticleColor", kRowBool, QUARN_PB_FIELD(M(s).lights.color));
    t.Add("LightsModule.sizeAffectsRange", kRowBool, QUARN_PB_FIELD(M(s).lights.range));
    t.Add("LightsModule.alphaAffectsIntensity", kRowBool, QUARN_PB_FIELD(M(s).lights.intensity));
    t.AddCurve("LightsModule.rangeCurve", QUARN_PB_FIELD(M(s).lights.rangeCurve));
    t.AddCurve("LightsModule.intensityCurve", QUARN_PB_FIELD(M(s).lights.intensityCurve));
}

void FillNoise(TableBindings& t)
{
    t.Add("NoiseModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).noise.enabled));
    t.AddCurve("NoiseModule.strength", QUARN_PB_FIELD(M(s).noise.strength));
    t.AddCurve("NoiseModule.strengthY", QUARN_PB_FIELD(M(s).noise.strengthY));
    t.AddCurve("NoiseModule.strengthZ", QUARN_PB_FIELD(M(s).noise.strengthZ));
    t.Add("NoiseModule.frequency", kRowFloat, QUARN_PB_FIELD(M(s).noise.frequency));
    t.Add("NoiseModule.damping", kRowBoolNonZero, QUARN_PB_FIELD(M(s).noise.damping));
    t.Add("NoiseModule.octaveMultiplier", kRowFloat, QUARN_PB_FIELD(M(s).noise.octaveMultiplier));
    t.Add("NoiseModule.octaveScale", kRowFloat, QUARN_PB_FIELD(M(s).noise.octaveScale));
    t.AddCurve("NoiseModule.scrollSpeed", QUARN_PB_FIELD(M(s).noise.scrollSpeed));
    t.AddCurve("NoiseModule.remap", QUARN_PB_FIELD(M(s).noise.remap));
    t.AddCurve("NoiseModule.remapY", QUARN_PB_FIELD(M(s).noise.remapY));
    t.AddCurve("NoiseModule.remapZ", QUARN_PB_FIELD(M(s).noise.remapZ));
    t.AddCurve("NoiseModule.positionAmount", QUARN_PB_FIELD(M(s).noise.positionAmount));
    t.AddCurve("NoiseModule.rotationAmount", QUARN_PB_FIELD(M(s).noise.rotationAmount));
    t.AddCurve("NoiseModule.sizeAmount", QUARN_PB_FIELD(M(s).noise.sizeAmount));
}

void FillRotationBySpeed(TableBindings& t)
{
    t.Add("RotationBySpeedModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).rotationBySpeed.enabled));
    t.AddCurve("RotationBySpeedModule.x", QUARN_PB_FIELD(M(s).rotationBySpeed.x));
    t.AddCurve("RotationBySpeedModule.y", QUARN_PB_FIELD(M(s).rotationBySpeed.y));
    t.AddCurve("RotationBySpeedModule.curve", QUARN_PB_FIELD(M(s).rotationBySpeed.curve));
    t.Add("RotationBySpeedModule.range.x", kRowFloat, QUARN_PB_FIELD(M(s).rotationBySpeed.range.x));
    t.Add("RotationBySpeedModule.range.y", kRowFloat, QUARN_PB_FIELD(M(s).rotationBySpeed.range.y));
}

void FillRotation(TableBindings& t)
{
    t.Add("RotationModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).rotation.enabled));
    t.AddCurve("RotationModule.x", QUARN_PB_FIELD(M(s).rotation.x));
    t.AddCurve("RotationModule.y", QUARN_PB_FIELD(M(s).rotation.y));
    t.AddCurve("RotationModule.curve", QUARN_PB_FIELD(M(s).rotation.curve));
}

void FillShape(TableBindings& t)
{
    t.Add("ShapeModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).shape.enabled));
    t.Add("ShapeModule.radius.value", kRowFloat, QUARN_PB_FIELD(M(s).shape.radius.value));
    t.Add("ShapeModule.radius.spread", kRowFloat, QUARN_PB_FIELD(M(s).shape.radius.spread));
    t.AddCurve("ShapeModule.radius.speed", QUARN_PB_FIELD(M(s).shape.radius.speed));
    t.Add("ShapeModule.radiusThickness", kRowFloat, QUARN_PB_FIELD(M(s).shape.radiusThickness));
    t.Add("ShapeModule.angle", kRowFloat, QUARN_PB_FIELD(M(s).shape.angle));
    t.Add("ShapeModule.length", kRowFloat, QUARN_PB_FIELD(M(s).shape.length));
    t.Add("ShapeModule.boxThickness.x", kRowFloat, QUARN_PB_FIELD(M(s).shape.boxThickness.x));
    t.Add("ShapeModule.boxThickness.y", kRowFloat, QUARN_PB_FIELD(M(s).shape.boxThickness.y));
    t.Add("ShapeModule.boxThickness.z", kRowFloat, QUARN_PB_FIELD(M(s).shape.boxThickness.z));
    t.Add("ShapeModule.arc.value", kRowFloat, QUARN_PB_FIELD(M(s).shape.arc.value));
    t.Add("ShapeModule.arc.spread", kRowFloat, QUARN_PB_FIELD(M(s).shape.arc.spread));
    t.AddCurve("ShapeModule.arc.speed", QUARN_PB_FIELD(M(s).shape.arc.speed));
    t.Add("ShapeModule.m_MeshMaterialIndex", kRowInt, QUARN_PB_FIELD(M(s).shape.m_MeshMaterialIndex));
    t.Add("ShapeModule.m_MeshNormalOffset", kRowFloat, QUARN_PB_FIELD(M(s).shape.m_MeshNormalOffset));
    t.Add("ShapeModule.alignToDirection", kRowBool, QUARN_PB_FIELD(M(s).shape.alignToDirection));
    t.Add("ShapeModule.randomDirectionAmount", kRowFloat, QUARN_PB_FIELD(M(s).shape.randomDirectionAmount));
    t.Add("ShapeModule.sphericalDirectionAmount", kRowFloat, QUARN_PB_FIELD(M(s).shape.sphericalDirectionAmount));
    t.Add("ShapeModule.randomPositionAmount", kRowFloat, QUARN_PB_FIELD(M(s).shape.randomPositionAmount));
    t.Add("ShapeModule.m_UseMeshMaterialIndex", kRowBool, QUARN_PB_FIELD(M(s).shape.m_UseMeshMaterialIndex));
    t.Add("ShapeModule.m_UseMeshColors", kRowBool, QUARN_PB_FIELD(M(s).shape.m_UseMeshColors));
    t.Add("ShapeModule.m_Position.x", kRowFloat, QUARN_PB_FIELD(M(s).shape.m_Position.x));
    t.Add("ShapeModule.m_Position.y", kRowFloat, QUARN_PB_FIELD(M(s).shape.m_Position.y));
    t.Add("ShapeModule.m_Position.z", kRowFloat, QUARN_PB_FIELD(M(s).shape.m_Position.z));
    t.Add("ShapeModule.m_Rotation.x", kRowFloat, QUARN_PB_FIELD(M(s).shape.m_Rotation.x));
    t.Add("ShapeModule.m_Rotation.y", kRowFloat, QUARN_PB_FIELD(M(s).shape.m_Rotation.y));
    t.Add("ShapeModule.m_Rotation.z", kRowFloat, QUARN_PB_FIELD(M(s).shape.m_Rotation.z));
    t.Add("ShapeModule.m_Scale.x", kRowFloat, QUARN_PB_FIELD(M(s).shape.m_Scale.x));
    t.Add("ShapeModule.m_Scale.y", kRowFloat, QUARN_PB_FIELD(M(s).shape.m_Scale.y));
    t.Add("ShapeModule.m_Scale.z", kRowFloat, QUARN_PB_FIELD(M(s).shape.m_Scale.z));
}

void FillSizeBySpeed(TableBindings& t)
{
    t.Add("SizeBySpeedModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).sizeBySpeed.enabled));
    t.AddCurve("SizeBySpeedModule.curve", QUARN_PB_FIELD(M(s).sizeBySpeed.curve));
    t.AddCurve("SizeBySpeedModule.y", QUARN_PB_FIELD(M(s).sizeBySpeed.y));
    t.AddCurve("SizeBySpeedModule.z", QUARN_PB_FIELD(M(s).sizeBySpeed.z));
    t.Add("SizeBySpeedModule.range.x", kRowFloat, QUARN_PB_FIELD(M(s).sizeBySpeed.range.x));
    t.Add("SizeBySpeedModule.range.y", kRowFloat, QUARN_PB_FIELD(M(s).sizeBySpeed.range.y));
}

void FillSize(TableBindings& t)
{
    t.Add("SizeModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).size.enabled));
    t.AddCurve("SizeModule.curve", QUARN_PB_FIELD(M(s).size.curve));
    t.AddCurve("SizeModule.y", QUARN_PB_FIELD(M(s).size.y));
    t.AddCurve("SizeModule.z", QUARN_PB_FIELD(M(s).size.z));
}

void FillTrail(TableBindings& t)
{
    t.Add("TrailModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).trail.enabled));
    t.Add("TrailModule.ratio", kRowFloat, QUARN_PB_FIELD(M(s).trail.ratio));
    t.AddCurve("TrailModule.lifetime", QUARN_PB_FIELD(M(s).trail.lifetime));
    t.Add("TrailModule.minVertexDistance", kRowFloat, QUARN_PB_FIELD(M(s).trail.minVertexDistance));
    t.Add("TrailModule.dieWithParticles", kRowBool, QUARN_PB_FIELD(M(s).trail.dieWithParticles));
    t.Add("TrailModule.sizeAffectsWidth", kRowBool, QUARN_PB_FIELD(M(s).trail.sizeAffectsWidth));
    t.Add("TrailModule.sizeAffectsLifetime", kRowBool, QUARN_PB_FIELD(M(s).trail.sizeAffectsLifetime));
    t.Add("TrailModule.inheritParticleColor", kRowBool, QUARN_PB_FIELD(M(s).trail.inheritParticleColor));
    t.AddColors("TrailModule.colorOverLifetime", QUARN_PB_FIELD(M(s).trail.colorOverLifetime));
    t.AddCurve("TrailModule.widthOverTrail", QUARN_PB_FIELD(M(s).trail.widthOverTrail));
    t.AddColors("TrailModule.colorOverTrail", QUARN_PB_FIELD(M(s).trail.colorOverTrail));
}

void FillTrigger(TableBindings& t)
{
    t.Add("TriggerModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).trigger.enabled));
    t.Add("TriggerModule.radiusScale", kRowFloat, QUARN_PB_FIELD(M(s).trigger.radiusScale));
}

void FillUV(TableBindings& t)
{
    t.Add("UVModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).uv.enabled));
    t.AddCurve("UVModule.frameOverTime", QUARN_PB_FIELD(M(s).uv.frameOverTime));
    t.AddCurve("UVModule.startFrame", QUARN_PB_FIELD(M(s).uv.startFrame));
}

void FillVelocity(TableBindings& t)
{
    t.Add("VelocityModule.enabled", kRowBool, QUARN_PB_FIELD(M(s).velocity.enabled));
    t.AddCurve("VelocityModule.x", QUARN_PB_FIELD(M(s).velocity.x));
    t.AddCurve("VelocityModule.y", QUARN_PB_FIELD(M(s).velocity.y));
    t.AddCurve("VelocityModule.z", QUARN_PB_FIELD(M(s).velocity.z));
}
#undef QUARN_PB_FIELD
} // namespace particlebindings_detail

#define QUARN_PB_TABLE(NAME, FILL)                                                                                   \
    IParticleSystemModulePropertyBindings& Get##NAME##PropertyBindings()                                             \
    {                                                                                                                \
        static particlebindings_detail::TableBindings table;                                                         \
        static const bool filled = (particlebindings_detail::FILL(table), true);                                     \
        (void)filled;                                                                                                \
        return table;                                                                                                \
    }
QUARN_PB_TABLE(ClampVelocityModule, FillClampVelocity)
QUARN_PB_TABLE(CollisionModule, FillCollision)
QUARN_PB_TABLE(CustomDataModule, FillCustomData)
QUARN_PB_TABLE(ExternalForcesModule, FillExternalForces)
QUARN_PB_TABLE(ForceModule, FillForce)
QUARN_PB_TABLE(InheritVelocityModule, FillInheritVelocity)
QUARN_PB_TABLE(LightsModule, FillLights)
QUARN_PB_TABLE(NoiseModule, FillNoise)
QUARN_PB_TABLE(RotationBySpeedModule, FillRotationBySpeed)
QUARN_PB_TABLE(RotationModule, FillRotation)
QUARN_PB_TABLE(ShapeModule, FillShape)
QUARN_PB_TABLE(SizeBySpeedModule, FillSizeBySpeed)
QUARN_PB_TABLE(SizeModule, FillSize)
QUARN_PB_TABLE(TrailModule, FillTrail)
QUARN_PB_TABLE(TriggerModule, FillTrigger)
QUARN_PB_TABLE(UVModule, FillUV)
QUARN_PB_TABLE(VelocityModule, FillVelocity)
#undef QUARN_PB_TABLE

ParticleModuleBindingRegistry::ParticleModuleBindingRegistry()
{
    // Registration order of the module classes.
    IParticleSystemModulePropertyBindings* ordered[] = {
        &GetClampVelocityModulePropertyBindings(),
        &GetCollisionModulePropertyBindings(),
        &GetColorBySpeedModulePropertyBindings(),
        &GetColorModulePropertyBindings(),
        &GetCustomDataModulePropertyBindings(),
        &GetExternalForcesModulePropertyBindings(),
        &GetEmissionModulePropertyBindings(),
        &GetForceModulePropertyBindings(),
        &GetInheritVelocityModulePropertyBindings(),
        &GetInitialModulePropertyBindings(),
        &GetLightsModulePropertyBindings(),
        &GetNoiseModulePropertyBindings(),
        &GetRotationBySpeedModulePropertyBindings(),
        &GetRotationModulePropertyBindings(),
        &GetShapeModulePropertyBindings(),
        &GetSizeBySpeedModulePropertyBindings(),
        &GetSizeModulePropertyBindings(),
        &GetTrailModulePropertyBindings(),
        &GetTriggerModulePropertyBindings(),
        &GetUVModulePropertyBindings(),
        &GetVelocityModulePropertyBindings(),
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
