#pragma once
// The words that tie a script the end interrupts to its plain log line: the interrupt's error
// reads "<where>: script interrupted: <reason>", the end's reason is kEndingInterruptReason, and
// the log takes an error holding kEndingLogMark (both together) for the end's doing, no failure.
// One text for the three (the interrupt, the end's hooks, the log), so no copy can drift apart.
#include <cstddef>

namespace endingmark_detail
{
template <size_t A, size_t B>
struct JoinedText
{
    char text[A + B - 1];
};

template <size_t A, size_t B>
constexpr JoinedText<A, B> Join(const char (&a)[A], const char (&b)[B])
{
    JoinedText<A, B> joined{};
    for (size_t i = 0; i + 1 < A; ++i)
        joined.text[i] = a[i];
    for (size_t i = 0; i < B; ++i)
        joined.text[A - 1 + i] = b[i];
    return joined;
}
} // namespace endingmark_detail

// What an interrupted script's error says before its reason.
inline constexpr char kScriptInterruptedWords[] = "script interrupted: ";
// The reason the end gives when it interrupts a script.
inline constexpr char kEndingInterruptReason[] = "the client is ending";
inline constexpr auto kEndingLogMarkText = endingmark_detail::Join(kScriptInterruptedWords, kEndingInterruptReason);
// The end's mark (SetEndingLogMark): "script interrupted: the client is ending".
inline constexpr const char* kEndingLogMark = kEndingLogMarkText.text;
