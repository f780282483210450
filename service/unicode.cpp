/*
 * Decodes, checks and builds UTF-8, converts it to and from UTF-16, and compares text by case
 * folding. leadOf and follows hold the byte rules for both readers: utf8SequenceLength refuses a
 * bad sequence, while popCodePoint steps over it and reports U+FFFD. utf16 and equalFold read
 * through popCodePoint, which shortens their views as it goes. No state is kept between calls, and
 * the fold table is a sorted constant.
 */
#include "service/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velquin {

namespace {

// What the first byte of a sequence announces: how long the sequence is (0 when the byte
// cannot begin one), the range its second byte must fall in, which rules out overlong forms,
// surrogates and values above U+10FFFF, and the bits of the value it carries itself.
struct Lead {
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    char32_t bits = 0;
};

// Bytes 80 to C1 and F5 to FF begin nothing. After E0 a second byte below A0 would spell a value
// under U+0800, and after ED one above 9F would reach the surrogates.
Lead leadOf(unsigned char b) {
    if (b < 0x80) return {1, 0x80, 0xBF, b};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF, b & 0x1Fu};
    if (b >= 0xE0 && b <= 0xEF) return {3, b == 0xE0 ? 0xA0u : 0x80u, b == 0xED ? 0x9Fu : 0xBFu, b & 0x0Fu};
    if (b >= 0xF0 && b <= 0xF4) return {4, b == 0xF0 ? 0x90u : 0x80u, b == 0xF4 ? 0x8Fu : 0xBFu, b & 0x07u};
    return {};
}

// Whether `b` may stand at position `k` (1 to 3) of the sequence `lead` begins.
bool follows(const Lead& lead, std::size_t k, unsigned char b) {
    return k == 1 ? b >= lead.low && b <= lead.high : (b & 0xC0) == 0x80;
}

constexpr CaseRun kFoldRuns[] = {
#include "service/case_fold_table.inc"
};

static_assert(std::ranges::is_sorted(kFoldRuns, {}, &CaseRun::first), "runs must stay sorted for the search");

void appendUTF16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    // U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D, give D83D and its low ten, 0x200,
    // give DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

} // namespace

// at must lie inside text, since the first byte is read before any length is checked.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const Lead lead = leadOf(static_cast<unsigned char>(text[at]));
    if (lead.length == 0 || text.size() - at < lead.length) return 0;
    for (std::size_t k = 1; k < lead.length; ++k)
        if (!follows(lead, k, static_cast<unsigned char>(text[at + k]))) return 0;
    return lead.length;
}

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// c must be a Unicode scalar value, as the branches go by its size alone.
void appendUtf8(std::string& out, char32_t c) {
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

char32_t popCodePoint(std::string_view& text) {
    if (text.empty()) return kReplacementCharacter;
    const Lead lead = leadOf(static_cast<unsigned char>(text[0]));
    if (lead.length == 0) {
        text.remove_prefix(1);
        return kReplacementCharacter;
    }
    // Each following byte adds six bits: E2 82 AC builds 2, then 0x82, then 0x20AC.
    char32_t value = lead.bits;
    std::size_t used = 1;
    for (; used < lead.length && used < text.size(); ++used) {
        const auto b = static_cast<unsigned char>(text[used]);
        // A byte that does not fit stays for the next call: E2 82 41 loses two bytes and gives
        // U+FFFD, then 41 reads as A.
        if (!follows(lead, used, b)) break;
        value = (value << 6) | (b & 0x3F);
    }
    text.remove_prefix(used);
    return used == lead.length ? value : kReplacementCharacter;
}

std::u16string utf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result, as no sequence yields more units than it has bytes.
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
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of i keeps the
            // low half from being read again as unpaired.
            c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            c = kReplacementCharacter;
        }
        appendUtf8(out, c);
    }
    return out;
}

char32_t applyCaseRuns(std::span<const CaseRun> runs, char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // The last run that starts at or before c is the only one that can hold it.
    const auto it = std::upper_bound(runs.begin(), runs.end(), c,
                                     [](char32_t v, const CaseRun& r) { return v < r.first; });
    if (it == runs.begin()) return c;
    const CaseRun& run = *(it - 1);
    // With step 2 only every second code point moves: in a run from 0x100 to 0x12E with distance
    // 1, 0x102 becomes 0x103, while 0x101 leaves remainder 1 and stays.
    if (c > run.last || (c - run.first) % static_cast<char32_t>(run.step) != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.distance);
}

char32_t simpleFold(char32_t c) {
    return applyCaseRuns(kFoldRuns, c);
}

bool equalFold(std::string_view a, std::string_view b) {
    // Goes by code points because equal texts can differ in bytes: the Kelvin sign takes three, k
    // one. Ill-formed sequences read as U+FFFD and so equal one another.
    while (!a.empty() && !b.empty())
        if (simpleFold(popCodePoint(a)) != simpleFold(popCodePoint(b))) return false;
    return a.empty() && b.empty();
}

} // namespace velquin
