#pragma once
#include "platform/pal/FileUtil.h"

#include <gtest/gtest.h>
#include <string>

inline void WriteTextFile(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(pal::MakeDirectories(pal::ParentFolder(path)));
    ASSERT_TRUE(pal::WriteFileAtomically(path, text.data(), text.size(), 0644)) << path;
}

inline std::string ReadTextFile(const std::string& path)
{
    std::string text;
    pal::ReadWholeFile(path, &text);
    return text;
}
