#include <gtest/gtest.h>
#include "engine/core/containers/StringArray.h"

namespace StringArrayTests
{

TEST(StringArray, ResizeCopiesTheFillAndDropsTheRest)
{
    dynamic_array<core::string> names(kMemTempAlloc);
    ResizeStringArray(names, 3, core::string("a long fill text that is not inline"));
    ASSERT_EQ(names.size(), 3u);
    names[1] = "second";
    ResizeStringArray(names, 5, core::string());
    ASSERT_EQ(names.size(), 5u);
    EXPECT_STREQ(names[0].c_str(), "a long fill text that is not inline");
    EXPECT_STREQ(names[1].c_str(), "second");
    EXPECT_TRUE(names[4].empty());
    ResizeStringArray(names, 2, core::string("unused"));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[1].c_str(), "second");
    ResizeStringArray(names, 0, core::string());
    EXPECT_TRUE(names.empty());
}

} // namespace StringArrayTests
