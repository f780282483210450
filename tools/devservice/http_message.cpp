/*
 * Turns raw request text into values the routes can use and builds the answers they send back.
 * Form and query text runs through parseQueryPairs and percentDecode, and findPair then picks
 * values out; JSON goes through parseObject and textMember. Malformed escapes and JSON come back
 * as an empty optional, not as an exception, so callers must test the result. Answers go the other
 * way: refusal wraps jsonResponse, which serialises with dumpJSON and sets the headers.
 */
#include "tools/devservice/http_message.h"

#include <cctype>
#include <ctime>

namespace devservice {

// The casts matter: std::tolower is undefined for negative values other than EOF, which a plain
// char above 0x7F may become.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Without a '?', q is npos and substr returns the whole target.
std::string Request::path() const {
    const auto q = target.find('?');
    return target.substr(0, q);
}

std::string Request::query() const {
    const auto q = target.find('?');
    return q == std::string::npos ? std::string{} : target.substr(q + 1);
}

// The first match wins. An absent header and an empty one both give an empty string; hasHeader
// tells them apart.
std::string Request::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equalsIgnoreCase(h.name, name)) return h.value;
    }
    return {};
}

bool Request::hasHeader(std::string_view name) const {
    for (const auto& h : headers) {
        if (equalsIgnoreCase(h.name, name)) return true;
    }
    return false;
}

// Names are compared exactly, case included, unlike header names. The pointer leads into parts, so
// it is valid only while the request lives and parts is unchanged.
const FormPart* Request::part(std::string_view name) const {
    for (const auto& p : parts) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// Overwrites an existing header of that name, keeping its position and spelling, so this cannot
// add a second header with the same name.
void Response::setHeader(std::string name, std::string value) {
    for (auto& h : headers) {
        if (equalsIgnoreCase(h.name, name)) {
            h.value = std::move(value);
            return;
        }
    }
    headers.push_back({std::move(name), std::move(value)});
}

std::string Response::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equalsIgnoreCase(h.name, name)) return h.value;
    }
    return {};
}

Response jsonResponse(int status, const json& body) {
    Response r;
    r.status = status;
    r.body = dumpJSON(body);
    r.setHeader("Content-Type", "application/json; charset=utf-8");
    r.setHeader("Cache-Control", "no-store");
    return r;
}

Response refusal(int status, std::string_view code, std::string_view message) {
    return jsonResponse(status, json{{"ok", false}, {"error", code}, {"message", message}});
}

// With plusIsSpace, "a%2Bb+c" becomes "a+b c". One bad escape, such as "%G1" or a cut-off "%4",
// rejects the whole text. The decoded bytes are not checked for UTF-8.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            const int hi = hex(text[i + 1]);
            const int lo = hex(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Leaves '/' as it is, so paths stay readable, while '?', '&', '+' and '%' are escaped and survive
// percentDecode in either mode.
std::string percentEncode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

// "a=1&&b" gives (a, 1) and (b, empty): empty pieces are skipped. Repeated names are kept in
// order, and findPair returns the first.
std::optional<Pairs> parseQueryPairs(std::string_view text, bool plusIsSpace) {
    Pairs pairs;
    std::size_t start = 0;
    // start may equal the size, after a trailing '&' or for empty text; that round sees an empty
    // piece and then ends the loop.
    while (start <= text.size()) {
        auto end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            auto name = percentDecode(piece.substr(0, eq), plusIsSpace);
            // The npos case needs its own branch: npos + 1 wraps to 0, and the name would be
            // returned as its own value.
            auto value = percentDecode(
                eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1), plusIsSpace);
            if (!name || !value) return std::nullopt;
            pairs.emplace_back(std::move(*name), std::move(*value));
        }
        start = end + 1;
    }
    return pairs;
}

std::optional<std::string> findPair(const Pairs& pairs, std::string_view name) {
    for (const auto& [k, v] : pairs) {
        if (k == name) return v;
    }
    return std::nullopt;
}

// Splits at the first '=', so "sid=ab==" keeps the value "ab==". Pieces without '=' or without a
// name are ignored, and emplace keeps the first of two equal names.
std::map<std::string, std::string> parseCookieHeader(std::string_view header) {
    std::map<std::string, std::string> cookies;
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(';', start);
        if (end == std::string_view::npos) end = header.size();
        std::string_view piece = header.substr(start, end - start);
        while (!piece.empty() && piece.front() == ' ')
            piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == ' ')
            piece.remove_suffix(1);
        const auto eq = piece.find('=');
        if (eq != std::string_view::npos && eq > 0) {
            cookies.emplace(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return cookies;
}

// strftime takes day and month names from the current locale, while HTTP dates need the English
// ones that the default "C" locale gives.
std::string httpDate(std::int64_t unixMs) {
    const std::time_t t = static_cast<std::time_t>(unixMs / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buffer;
}

// The lead byte sets the length and the top bits, then each continuation byte adds six: E2 82 AC
// goes 0x2, 0x82, 0x20AC.
bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Keeps the loop below from reading past the end when the text stops inside a sequence.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Indexed by sequence length, 2 to 4 here, to reject overlong forms: C0 AF decodes to
        // 0x2F, below 0x80. Surrogates and values beyond 0x10FFFF fail as well.
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
// throw.
std::string dumpJSON(const json& value, int indent) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

// The false argument turns parse errors into a discarded value. Valid JSON that is an array or a
// scalar is refused too.
std::optional<json> parseObject(std::string_view text) {
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// A missing key and a member of another type both read as empty; use hasText where that difference
// matters.
std::string textMember(const json& object, std::string_view key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get_ref<const std::string&>();
}

// True for an empty string as well, so a caller can tell a deliberately blank text from none.
bool hasText(const json& object, std::string_view key) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

} // namespace devservice
