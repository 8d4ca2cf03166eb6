#pragma once
// MatchTextNumbers: the framework's fixed text pattern for rectangles and boxes, "count signed
// decimal numbers with separators": optional leading text, then the numbers ([+-]?digits[.digits]
// or [+-]?.digits), each pair apart by one or more characters that cannot start a number, then
// optional trailing text. "(x:1.5, y:-2, width:3, height:4)" reads as four numbers. A linear
// scan in place of a regular expression: the texts come from data and scripts, and a
// backtracking matcher's depth grows with the text.
#include <string_view>

namespace VelmoraRuntime
{
// True when the text holds exactly `count` numbers in that form; fills groups[0..count).
bool MatchTextNumbers(std::u16string_view text, int count, std::u16string_view* groups);
} // namespace VelmoraRuntime
