#pragma once
// Standard-library interop for the engine string: conversion to std::string and
// std::string_view, stream output and std::hash (for standard unordered containers).
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include "engine/core/containers/String.h"

namespace core
{
inline std::string ToStdString(const string& s)
{
    return std::string(s.c_str(), s.size());
}
inline std::string_view ToStringView(const string& s)
{
    return std::string_view(s.c_str(), s.size());
}
inline std::ostream& operator<<(std::ostream& os, const string& s)
{
    return os.write(s.c_str(), static_cast<std::streamsize>(s.size()));
}
} // namespace core

template <>
struct std::hash<core::string>
{
    size_t operator()(const core::string& s) const noexcept
    {
        return std::hash<std::string_view>()(std::string_view(s.c_str(), s.size()));
    }
};
