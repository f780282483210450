/*
 * Turns bytes into percent-escaped text and back. One template does the encoding for both plain
 * strings and Secrets, so the two kinds of output follow the same rules; its flag alone decides
 * whether a space becomes "+" or "%20". Reading rests on percentEscapeAt, which checks a single
 * escape, while percentDecode walks the text and gives up at the first bad one.
 */
#include "service/percent_coding.h"

#include "service/ascii.h"

namespace velquin {

namespace {

// Into a std::string or a Secret: the same rules, whichever holds the result.
template <class Out> void appendEncoded(Out& out, std::string_view text, bool spaceAsPlus) {
    for (const char c : text) {
        // Unsigned, since a negative char would index before the digit table: 0xC3 gives digits 12
        // and 3, written "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreservedChar(c)) {
            out += c;
        } else if (spaceAsPlus && c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHexDigitsUpper[byte >> 4];
            out += kHexDigitsUpper[byte & 0xF];
        }
    }
}

} // namespace

bool isUnreservedChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void appendPercentEscape(std::string& out, unsigned char byte) {
    out += '%';
    out += kHexDigitsUpper[byte >> 4];
    out += kHexDigitsUpper[byte & 0xF];
}

std::string percentEncode(std::string_view text) {
    std::string out;
    appendEncoded(out, text, false);
    return out;
}

void appendFormEncoded(std::string& out, std::string_view text) {
    appendEncoded(out, text, true);
}

void appendFormEncoded(Secret& out, std::string_view text) {
    appendEncoded(out, text, true);
}

int percentEscapeAt(std::string_view text, std::size_t at) {
    // The subtraction cannot wrap, because `at` is already known to be below the size.
    if (at >= text.size() || text[at] != '%' || text.size() - at < 3) return -1;
    const int hi = hexValue(text[at + 1]);
    const int lo = hexValue(text[at + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            const int byte = percentEscapeAt(text, i);
            if (byte < 0) return std::nullopt;
            out.push_back(static_cast<char>(byte));
            // Steps over the two digits; the loop's own ++i steps over the "%".
            i += 2;
        } else {
            out.push_back(plusIsSpace && text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

} // namespace velquin
