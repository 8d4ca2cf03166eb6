#include "engine/animation/kinemo/ValueNames.h"
#include <cstring>
#include "engine/core/utility/CRC32.h"

namespace kinemo
{
namespace
{
const char* const kBuiltInValueNames[kValueNameCount] = {
    "T", "Q", "S", "A", "B", "C", "D", "E", "X", "Y", "Z", "W", "Result", "Min", "Max", "Value", "MinMin", "MinMax",
    "MaxMin", "MaxMax", "In", "Out", "RangeA", "RangeB", "RangeC", "RangeD", "RangeE", "WeightA", "WeightB", "WeightC",
    "WeightD", "WeightE", "OutA", "OutB", "OutC", "OutD", "OutE", "Num", "Den", "Rem", "DampTime", "DeltaTime",
    "PreviousValue", "GravityWeight", "SrcRefX", "DstRefX", "SrcPivotX", "DstPivotX", "RefWeight", "PivotWeight", "XI",
    "XO", "Condition", "StateTime", "StateSpeed", "StateExitTime", "DoTransition", "NextStateStartTime",
    "TransitionDuration", "TransitionOffset", "TransitionStartTime", "StateMachineWeight", "TransitionTime",
    "BlendWeight", "StateWeight", "StabilizeFeet", "RootX", "LeftFoot.WeightT", "LeftFoot.WeightR",
    "RightFoot.WeightT", "RightFoot.WeightR", "ComputeSource", "LookAt", "LeftFootX", "RightFootX", "LeftFootSpeedT",
    "LeftFootSpeedQ", "RightFootSpeedT", "RightFootSpeedQ", "LeftFootStableT", "LeftFootStableQ", "RightFootStableT",
    "RightFootStableQ", "RootSpeedT", "RootSpeedQ", "RootStableT", "RootStableQ", "LeftFootProjX", "RightFootProjX",
    "PlantFeet", "LeftFootSafeX", "RightFootSafeX", "PositionX", "PositionY", "PositionZ", "QuaternionX",
    "QuaternionY", "QuaternionZ", "QuaternionW", "ScaleX", "ScaleY", "ScaleZ", "DynamicCurve"};

struct ValueNameTableStorage
{
    ValueName entries[kValueNameCount];
    ValueNameTableStorage()
    {
        for (ValueName& entry : entries)
            entry = ValueName{0, nullptr};
        for (uint32_t i = 0; i < kValueNameCount; ++i)
        {
            const char* name = kBuiltInValueNames[i];
            entries[i].id = CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name)));
            entries[i].name = name;
        }
    }
};
} // namespace

const ValueName* GetValueNameTable()
{
    // The function-local static's guard makes concurrent first callers wait for the builder.
    static const ValueNameTableStorage table;
    return table.entries;
}

uint32_t GetValueNameId(uint32_t index)
{
    return index < kValueNameCount ? GetValueNameTable()[index].id : 0;
}

} // namespace kinemo
