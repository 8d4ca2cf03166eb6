#include "engine/graphics/device/opengles/GLESDeviceStateBlock.h"

#include "engine/graphics/device/opengles/GLApiGLES.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

void GLESDeviceStateBlock::ApplyProgram(uint32_t program, bool drawsPatches, int32_t patchVertices, uint32_t clipMask)
{
    if (api->GetCurrentProgram() != program)
        api->UseProgram(program, drawsPatches);
    else if (api->GetGLESCaps().rebindProgramWorkaround)
    {
        api->UseProgram(0, false);
        api->UseProgram(program, drawsPatches);
    }
    if (drawsPatches && (api->GetCaps().shaderCaps & kShaderCapsTessellation))
        api->SetPatchVertices(patchVertices);
    api->SetClipDistances(clipMask);
    programChanged = true;
}

void GLESDeviceStateBlock::BindTextureAndSampler(uint32_t unit, uint32_t name, uint32_t target, uint32_t samplerKey)
{
    if (unit >= 32)
        return;
    if (activeUnit != int32_t(unit))
    {
        api->ActiveTexture(unit);
        activeUnit = int32_t(unit);
    }
    Unit& record = units[unit];
    if (record.samplerKey != samplerKey && (api->GetCaps().shaderCaps & kShaderCapsCompute))
    {
        uint32_t sampler = 0;
        if (samplerKey < kGLSamplerKeyCount)
        {
            if (samplers[samplerKey] == 0)
                samplers[samplerKey] = api->CreateSampler(samplerKey & 3, (samplerKey >> 2) & 3, (samplerKey >> 4) & 3,
                                                          (samplerKey >> 6) & 3, 0);
            sampler = samplers[samplerKey];
        }
        api->BindSampler(unit, sampler);
        record.samplerKey = samplerKey;
    }
    if (int32_t(unit) >= usedUnits)
        usedUnits = int32_t(unit) + 1;
    else if (record.name == name)
        return;
    api->BindTextureOnActiveUnit(name, target);
    record.name = name;
    record.target = target;
}

void GLESDeviceStateBlock::ResetCaches(GLContextMapGLES* contextMap)
{
    for (Unit& unit : units)
        unit = {uint32_t(-1), uint32_t(-1), 0};
    usedUnits = 0;
    activeUnit = -1;
    programChanged = false;
    ResetDefaults(contextMap);
}

void GLESDeviceStateBlock::ResetDefaults(GLContextMapGLES* contextMap)
{
    api->ResetState(contextMap);
}

void GLESDeviceStateBlock::ReleaseSamplers()
{
    for (uint32_t& sampler : samplers)
        if (sampler != 0)
        {
            api->DeleteSampler(sampler);
            sampler = 0;
        }
}
