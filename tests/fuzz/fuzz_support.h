#pragma once
// Shared by the fuzz targets: a property check that ends the run the way libFuzzer records a
// crash (the input is kept beside the report), and readers for the line-based seed formats.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline void require(bool holds, const char* property,
                    std::source_location where = std::source_location::current()) {
    if (holds) return;
    std::fprintf(stderr, "%s:%u: property does not hold: %s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), property);
    std::fflush(stderr);
    std::abort();
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Lines split at "\n" with a "\r" before it dropped, so seeds read the same with either ending.
inline std::vector<std::string_view> lines(std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        const std::size_t eol = s.find('\n');
        std::string_view line = s.substr(0, eol);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (eol == std::string_view::npos) break;
        s.remove_prefix(eol + 1);
    }
    return out;
}

// Splits at the first occurrence of `separator`; the rest is empty when there is none.
inline std::pair<std::string_view, std::string_view> splitFirst(std::string_view s,
                                                                std::string_view separator) {
    const std::size_t at = s.find(separator);
    if (at == std::string_view::npos) return {s, {}};
    return {s.substr(0, at), s.substr(at + separator.size())};
}

// A decimal number at the start of `s`, clamped to [low, high]; `fallback` when there is none.
inline std::int64_t leadingNumber(std::string_view s, std::int64_t low, std::int64_t high,
                                  std::int64_t fallback) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range) return s.front() == '-' ? low : high;
    if (ec != std::errc() || ptr == s.data()) return fallback;
    return v < low ? low : v > high ? high : v;
}

// True when a header value holding this text could end its line or the header block.
inline bool breaksHeaderLine(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

inline bool isAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

} // namespace fuzz
