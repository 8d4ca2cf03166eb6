// The stored form of a particle system (version 5): the component part, the settings, the module
// block, and the conversions of older settings data.
#include <type_traits>
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/particles/ParticleSystem.h"

namespace particlesystemtransfer_detail
{
const int kParticleSystemVersion = 5;

template <class TransferFunction>
constexpr bool IsTypeTreeRead()
{
    return std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
}

template <class TransferFunction>
void TransferSettings(ParticleSystemSettings& s, TransferFunction& transfer)
{
    int oldVersionSteps = 0; // 0: current; else the stored version
    if constexpr (IsTypeTreeRead<TransferFunction>())
    {
        for (int v = 1; v <= 4 && oldVersionSteps == 0; ++v)
            if (transfer.IsVersionAtMost(v))
                oldVersionSteps = v;
    }
    transfer.Transfer(s.lengthInSec, "lengthInSec");
    transfer.Transfer(s.simulationSpeed, "simulationSpeed");
    transfer.Transfer(s.looping, "looping");
    transfer.Transfer(s.prewarm, "prewarm");
    transfer.Transfer(s.playOnAwake, "playOnAwake");
    transfer.Transfer(s.useUnscaledTime, "useUnscaledTime");
    if (oldVersionSteps == 0 || oldVersionSteps > 3)
        transfer.Transfer(s.autoRandomSeed, "autoRandomSeed");
    transfer.Transfer(s.useRigidbodyForVelocity, "useRigidbodyForVelocity");
    transfer.Align();
    if constexpr (IsTypeTreeRead<TransferFunction>())
    {
        if (oldVersionSteps == 1)
        {
            float delay = 0.0f;
            transfer.Transfer(delay, "startDelay");
            s.startDelay.Set(kMinMaxCurveConstant, delay);
        }
        else
            transfer.Transfer(s.startDelay, "startDelay");
        if (oldVersionSteps != 0)
        {
            bool moveWithTransform = s.moveWithTransform == 0;
            transfer.Transfer(moveWithTransform, "moveWithTransform");
            s.moveWithTransform = moveWithTransform ? 0 : 1;
        }
        else
            transfer.Transfer(s.moveWithTransform, "moveWithTransform");
    }
    else
    {
        transfer.Transfer(s.startDelay, "startDelay");
        transfer.Transfer(s.moveWithTransform, "moveWithTransform");
    }
    transfer.Transfer(s.moveWithCustomTransform, "moveWithCustomTransform");
    if (oldVersionSteps == 1)
        s.scalingMode = 2;
    else
        transfer.Transfer(s.scalingMode, "scalingMode");
    if (oldVersionSteps != 0 && oldVersionSteps <= 3)
    {
        s.randomSeed = 0;
        transfer.Transfer(s.randomSeed, "randomSeed");
        s.autoRandomSeed = s.randomSeed == 0;
    }
    else
        transfer.Transfer(s.randomSeed, "randomSeed");
}
} // namespace particlesystemtransfer_detail

template <class TransferFunction>
void ParticleSystem::TransferFields(TransferFunction& transfer)
{
    namespace d = particlesystemtransfer_detail;
    Component::Transfer(transfer);
    transfer.SetVersion(d::kParticleSystemVersion);
    bool versionOne = false;
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
        versionOne = transfer.IsVersionAtMost(1);
    const int32_t scalingModeBefore = m_Settings->scalingMode;
    d::TransferSettings(*m_Settings, transfer);
    m_Settings->Validate();
    // The playback record is run-time state: it stores no fields.
    m_Modules->Transfer(transfer, m_Settings->lengthInSec);
    if (transfer.IsReading())
    {
        const ParticleSystemHooks& hooks = GetParticleSystemHooks();
        m_Playback->supportsProcedural = hooks.supportsProcedural != nullptr && hooks.supportsProcedural(*this);
        m_Playback->proceduralInvalidated = true;
        if (m_Settings->scalingMode != scalingModeBefore)
            m_Playback->scalingModeChanged = true;
    }
    if (versionOne && m_Modules->initial.inheritVelocity > 0.0f)
    {
        m_Modules->inheritVelocity.enabled = true;
        m_Modules->inheritVelocity.m_Curve.Set(kMinMaxCurveConstant, m_Modules->initial.inheritVelocity);
    }
}

void ParticleSystem::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void ParticleSystem::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void ParticleSystem::Transfer(PPtrRemapTransfer& transfer)
{
    TransferFields(transfer);
}
void ParticleSystem::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void ParticleSystem::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void ParticleSystem::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}
