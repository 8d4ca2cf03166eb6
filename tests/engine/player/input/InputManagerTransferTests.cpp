#include <gtest/gtest.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/input/InputManager.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"

namespace input_manager_transfer_tests_ns {

namespace
{
const int32_t kSpace = 32;
void MakeStored(InputManager& source)
{
    dynamic_array<InputAxis>& axes = source.GetAxes();
    axes.clear_dealloc();
    axes.push_back(InputAxis("Jump"));
    axes.back().m_PositiveKey = kSpace;
    axes.back().gravity = 3.5f;
    axes.push_back(InputAxis("Fire"));
    axes.back().m_AltNegativeKey = KeyNameToCode("joystick 2 button 4");
    axes.back().type = InputAxis::kJoystickAxis;
}

void ExpectStored(const InputManager& m, size_t count)
{
    ASSERT_EQ(m.GetAxes().size(), count);
    const InputAxis& jump = m.GetAxes()[0];
    EXPECT_STREQ(jump.m_Name.c_str(), "Jump");
    EXPECT_EQ(jump.GetNameHash(), InputAxisNameHash("Jump", 4));
    EXPECT_EQ(jump.m_PositiveKey, kSpace);
    EXPECT_EQ(jump.gravity, 3.5f);
    const InputAxis& fire = m.GetAxes()[1];
    EXPECT_STREQ(fire.m_Name.c_str(), "Fire");
    EXPECT_EQ(fire.m_AltNegativeKey, KeyNameToCode("joystick 2 button 4"));
    EXPECT_EQ(fire.type, InputAxis::kJoystickAxis);
}
} // namespace

TEST(InputManagerTransfer, BinaryAndTypeTreeRoundTrips)
{
    InputManager source(kMemDefault);
    MakeStored(source);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(source, buffer);

    InputManager binary(kMemDefault);
    ReadObjectFromBuffer(binary, buffer);
    ExpectStored(binary, 2);

    TypeTree tree;
    GenerateTypeTree(source, tree, 0);
    EXPECT_EQ(tree.Root().GetNode().m_Version, 2);
    TypeTreeIterator axes = tree.Root().FindChild("m_Axes");
    ASSERT_FALSE(axes.IsNull());
    EXPECT_STREQ(axes.Type(), "vector");
    InputManager viaTree(kMemDefault);
    ReadObjectWithTree(viaTree, tree, buffer);
    ExpectStored(viaTree, 2);
}

TEST(InputManagerTransfer, VersionOneDataGainsSubmitAndCancel)
{
    InputManager source(kMemDefault);
    MakeStored(source);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(source, buffer);
    TypeTree tree;
    GenerateTypeTree(source, tree, 0);
    tree.GetMutableNode(0).m_Version = 1;

    InputManager target(kMemDefault);
    ReadObjectWithTree(target, tree, buffer);
    ExpectStored(target, 5);
    EXPECT_STREQ(target.GetAxes()[2].m_Name.c_str(), "Submit");
    EXPECT_STREQ(target.GetAxes()[3].m_Name.c_str(), "Submit");
    EXPECT_STREQ(target.GetAxes()[4].m_Name.c_str(), "Cancel");
}

}  // namespace input_manager_transfer_tests_ns
