#pragma once
// UTF-8 text as the client holds it, turned into what the platform boundary needs: UTF-16, and
// comparison under Unicode simple case folding. Invalid UTF-8 never fails: every ill-formed
// sequence reads as one U+FFFD (the "maximal subpart" rule of the Unicode standard). Where
// ill-formed text must be refused or repaired instead (a service answer, a scanned code), the
// checks below say where it is.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velquin {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at the front of `text` and removes its bytes. An empty text gives
// U+FFFD and stays empty.
char32_t popCodePoint(std::string_view& text);

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the bytes there are not
// one (overlong forms, surrogates, values above U+10FFFF and cut-off sequences included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// Whether `text` is well-formed UTF-8 from end to end.
bool validUtf8(std::string_view text);

// Appends the UTF-8 bytes of one code point.
void appendUtf8(std::string& out, char32_t c);

// UTF-16 form of `text` for the platform, one unit sequence per code point. A NUL cannot travel
// inside the NUL-terminated strings Win32 takes (everything after it would silently vanish), so
// each NUL becomes U+FFFD: the text is drawn and measured whole, and the gap stays visible.
std::u16string utf16(std::string_view text);

// UTF-8 form of UTF-16 units; an unpaired surrogate reads as U+FFFD.
std::string utf8(std::u16string_view text);

// A run of code points that a case mapping moves by one distance: first, first + step, ... up
// to last. The generated tables (service/case_fold_table.inc, render/lower_case_table.inc) are
// lists of them, sorted by `first`.
struct CaseRun {
    char32_t first;
    char32_t last;
    std::int32_t distance;
    std::int32_t step;
};

// `c` moved by the run of `runs` that holds it, or `c` itself when none does. Both mappings the
// client uses send A-Z to a-z and leave the rest of ASCII alone, so ASCII takes a short way.
char32_t applyCaseRuns(std::span<const CaseRun> runs, char32_t c);

// Unicode simple case folding (statuses C and S): 'A' and 'a' fold to 'a', the Kelvin sign to
// 'k', U+1E9E to U+00DF. Full-width letters fold to full-width letters, never to ASCII.
char32_t simpleFold(char32_t c);

// Whether `a` and `b` are the same text ignoring case: equal code point by code point after
// simple case folding.
bool equalFold(std::string_view a, std::string_view b);

} // namespace velquin
