#include "engine/animation/kinemo/HumanCurveNames.h"
#include <algorithm>
#include "engine/animation/kinemo/Human.h"
#include "engine/core/containers/StringArray.h"
#include "engine/core/utility/CRC32.h"
#include "engine/core/utility/RuntimeInitialize.h"

namespace kinemo
{
namespace
{
struct HumanCurveId
{
    uint32_t slot;
    uint32_t id;
};

dynamic_array<core::string> gHumanCurveNames(kMemAnimation);
HumanCurveId gHumanCurveIds[kHumanCurveNameCount];

// Human bones of the goals (LeftFoot, RightFoot, LeftHand, RightHand).
const uint32_t kHumanCurveGoalBones[4] = {human::kLeftFoot, human::kRightFoot, human::kLeftHand, human::kRightHand};
const char* const kHumanCurveAxisSuffixes[4] = {".x", ".y", ".z", ".w"};

class CurveNameWriter
{
public:
    explicit CurveNameWriter(dynamic_array<core::string>& names) : m_Names(names), m_Slot(0) {}

    void Add(const core::string& name) { m_Names[m_Slot++] = name; }

    // prefix + part + suffix for `count` suffixes of kHumanCurveAxisSuffixes.
    void AddAxes(const char* prefix, const char* part, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            core::string name(kMemTempAlloc);
            name += prefix;
            name += part;
            name += kHumanCurveAxisSuffixes[i];
            Add(name);
        }
    }
    size_t Slot() const { return m_Slot; }

private:
    dynamic_array<core::string>& m_Names;
    size_t m_Slot;
};

void HumanCurveNamesStartup(void*)
{
    BuildHumanCurveNames();
}
void HumanCurveNamesCleanup(void*)
{
    ReleaseHumanCurveNames();
}

RegisterRuntimeInitializeAndCleanup gHumanCurveNamesRegistration(&HumanCurveNamesStartup, &HumanCurveNamesCleanup);
} // namespace

void BuildHumanCurveNames()
{
    core::string empty(kMemAnimation);
    ResizeStringArray(gHumanCurveNames, 0, empty);
    ResizeStringArray(gHumanCurveNames, size_t(kHumanCurveNameCount), empty);
    CurveNameWriter writer(gHumanCurveNames);
    writer.AddAxes("Motion", "T", 3);
    writer.AddAxes("Motion", "Q", 4);
    writer.AddAxes("Root", "T", 3);
    writer.AddAxes("Root", "Q", 4);
    for (uint32_t bone : kHumanCurveGoalBones)
    {
        writer.AddAxes(human::HumanBoneName(bone), "T", 3);
        writer.AddAxes(human::HumanBoneName(bone), "Q", 4);
    }
    for (uint32_t m = 0; m < uint32_t(human::kBodyMuscleCount); ++m)
        writer.Add(core::string(human::BodyMuscleName(m), kMemTempAlloc));
    for (const char* side : {"LeftHand.", "RightHand."})
        for (uint32_t f = 0; f < uint32_t(human::kFingerCount); ++f)
            for (uint32_t p = 0; p < uint32_t(human::kFingerMuscleCount); ++p)
            {
                core::string name(kMemTempAlloc);
                name += side;
                name += human::FingerName(f);
                name += '.';
                name += human::FingerMuscleName(p);
                writer.Add(name);
            }
    for (int32_t k = 0; k < human::kTDoFCount; ++k)
        writer.AddAxes(human::HumanBoneName(uint32_t(human::TDoFBoneIndex(k))), "TDOF", 3);

    for (uint32_t slot = 0; slot < uint32_t(kHumanCurveNameCount); ++slot)
    {
        const core::string& name = gHumanCurveNames[slot];
        gHumanCurveIds[slot] = HumanCurveId{slot, CRC32End(CRC32Update(CRC32Begin(), name.c_str(), name.size()))};
    }
    std::sort(gHumanCurveIds, gHumanCurveIds + kHumanCurveNameCount,
              [](const HumanCurveId& a, const HumanCurveId& b) { return a.id < b.id; });
}

int32_t FindHumanCurve(uint32_t id)
{
    if (gHumanCurveNames.size() != size_t(kHumanCurveNameCount))
        return -1;
    for (const HumanCurveId& entry : gHumanCurveIds)
    {
        if (entry.id == id)
            return int32_t(entry.slot);
        if (entry.id > id)
            break;
    }
    return -1;
}

void ReleaseHumanCurveNames()
{
    gHumanCurveNames.clear_dealloc();
}

const dynamic_array<core::string>& GetHumanCurveNames()
{
    return gHumanCurveNames;
}

} // namespace kinemo
