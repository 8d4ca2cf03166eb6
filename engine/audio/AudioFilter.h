#pragma once
// The abstract base of the built-in filter components: the kit DSP type their construction
// picks (0x10000: no DSP) and the DSP, created on demand and bypassed while the filter is
// disabled. Sources and the listener take the DSPs into their chains.
#include <cstdint>
#include "engine/object/Behaviour.h"

namespace FMOD
{
class DSP;
}

class AudioFilter : public Behaviour
{
public:
    static const int32_t kNoDSP = 0x10000;
    explicit AudioFilter(MemLabelId label) : Behaviour(label), m_Type(kNoDSP), m_DSP(nullptr) {}
    ~AudioFilter() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    void CreateDSP();
    FMOD::DSP* GetOrCreateDSP();
    FMOD::DSP* GetDSP() const { return m_DSP; }
    void ReleaseDSP();
    int32_t GetDSPType() const { return m_Type; }

    static void RegisterType();

protected:
    int32_t m_Type;
    FMOD::DSP* m_DSP;
};
