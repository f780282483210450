/*
 * Erases sensitive text from memory and builds Secrets from it. Both wipe overloads widen the
 * string to its capacity, zero it through wipeBytes and then empty it; take relies on that to
 * clear its source.
 */
#include "service/secret.h"

#include "service/json_value.h"

namespace velquin {

void wipeBytes(void* p, std::size_t size) noexcept {
    // Through a volatile pointer: stores to a block about to be freed are otherwise dead and may
    // be dropped.
    volatile unsigned char* bytes = static_cast<unsigned char*>(p);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

void wipe(std::string& text) noexcept {
    // Growing to the capacity does not reallocate, so the old bytes stay in place to be zeroed.
    text.resize(text.capacity());
    wipeBytes(text.data(), text.size());
    text.clear();
}

void wipe(std::wstring& text) noexcept {
    text.resize(text.capacity());
    wipeBytes(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

Secret Secret::take(std::string& source) {
    // Copied first: the wipe destroys the source's text.
    Secret s(source);
    wipe(source);
    return s;
}

bool operator==(const Secret& a, std::string_view b) noexcept {
    // Equal lengths also keep a.bytes_[i] within bounds below.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < b.size(); ++i)
        diff |= static_cast<unsigned char>(a.bytes_[i] ^ b[i]);
    return diff == 0;
}

Secret trimmed(std::string_view text) {
    return Secret(trimSpace(text));
}

void appendJSONString(Secret& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            const char escaped[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xF]};
            out.append(std::string_view(escaped, sizeof escaped));
        } else {
            out += c;
        }
    }
    out += '"';
}

} // namespace velquin
