#include "service/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velquin {

namespace {

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

struct FoldRun {
    char32_t first;
    char32_t last;
    std::int32_t distance;
    std::uint8_t step;
};

constexpr FoldRun kFoldRuns[] = {
#include "service/case_fold_table.inc"
};

static_assert(std::ranges::is_sorted(kFoldRuns, {}, &FoldRun::first), "runs must stay sorted for the search");

void appendUTF16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

char32_t popCodePoint(std::string_view& text) {
    if (text.empty()) return kReplacementCharacter;
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) {
        text.remove_prefix(1);
        return b0;
    }
    // Length of the sequence and the range its second byte must fall in (which rules out
    // overlong forms, surrogates and values above U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t value = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        text.remove_prefix(1);
        return kReplacementCharacter;
    }
    std::size_t used = 1;
    for (; used < length && used < text.size(); ++used) {
        const auto b = static_cast<unsigned char>(text[used]);
        const bool ok = used == 1 ? (b >= low && b <= high) : isContinuation(b);
        if (!ok) break;
        value = (value << 6) | (b & 0x3F);
    }
    text.remove_prefix(used);
    return used == length ? value : kReplacementCharacter;
}

std::u16string utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const char32_t c = popCodePoint(text);
        appendUTF16(out, c == 0 ? kReplacementCharacter : c);
    }
    return out;
}

std::string utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        char32_t c = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            c = kReplacementCharacter;
        }
        appendUTF8(out, c);
    }
    return out;
}

char32_t simpleFold(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // The last run that starts at or before c is the only one that can hold it.
    const auto* it = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), c,
                                      [](char32_t v, const FoldRun& r) { return v < r.first; });
    if (it == std::begin(kFoldRuns)) return c;
    const FoldRun& run = *(it - 1);
    if (c > run.last || (c - run.first) % run.step != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.distance);
}

bool equalFold(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty())
        if (simpleFold(popCodePoint(a)) != simpleFold(popCodePoint(b))) return false;
    return a.empty() && b.empty();
}

} // namespace velquin
