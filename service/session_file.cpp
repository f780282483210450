/*
 * Converts cookies between the jar's types, flat records and JSON text, and handles the file and
 * folder work around them. On the way in, bytes come from readWholeFile, pass through
 * openSessionBytes to become JSON, are decoded into records and then turned into SetCookies. On
 * the way out, stored cookies become records and then one JSON array. Decoding is all or nothing:
 * one malformed entry rejects the whole list.
 */
#include "service/session_file.h"

#include "service/json_value.h"

#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velquin {

std::optional<std::string> encodeSessionCookies(const std::vector<persistedCookie>& cookies) {
    // The ordered JSON type keeps members as inserted, so the assignments below fix their order in
    // the file.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& c : cookies) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        o["name"] = c.Name;
        o["value"] = c.Value;
        if (!c.Path.empty()) o["path"] = c.Path;
        if (!c.Domain.empty()) o["domain"] = c.Domain;
        if (c.Secure) o["secure"] = true;
        if (c.HttpOnly) o["http_only"] = true;
        // A cookie without an expiry still gets an "expires" member holding the zero time, which
        // the decoder turns back into no date.
        const auto when = formatRFC3339(c.Expires.value_or(kZeroTime));
        if (!when) return std::nullopt;
        o["expires"] = *when;
        list.push_back(std::move(o));
    }
    // With the replace handler, invalid UTF-8 in a field becomes U+FFFD; the default handler would
    // throw instead.
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::vector<persistedCookie>> decodeSessionCookies(std::string_view json) {
    const auto doc = decodeJSON(json);
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<persistedCookie> out;
    for (const Json& entry : *doc) {
        persistedCookie p;
        // A null entry is accepted as a record with every field at its default, not treated as an
        // error.
        if (entry.is_null()) {
            out.push_back(p);
            continue;
        }
        if (!entry.is_object()) return std::nullopt;
        // Both readers return false only for a wrong type; null leaves the field at its default
        // and counts as success.
        const auto text = [&](const char* key, std::string& into) {
            const Json& v = member(entry, key);
            if (v.is_null()) return true;
            if (!v.is_string()) return false;
            into = *v.get_ptr<const std::string*>();
            return true;
        };
        const auto flag = [&](const char* key, bool& into) {
            const Json& v = member(entry, key);
            if (v.is_null()) return true;
            if (!v.is_boolean()) return false;
            into = *v.get_ptr<const bool*>();
            return true;
        };
        std::string expires;
        if (!text("name", p.Name) || !text("value", p.Value) || !text("path", p.Path) ||
            !text("domain", p.Domain) || !flag("secure", p.Secure) || !flag("http_only", p.HttpOnly) ||
            !text("expires", expires))
            return std::nullopt;
        // Tested again because `expires` is empty both for null and for an empty string: null
        // means no date, while any string present has to parse.
        if (!member(entry, "expires").is_null()) {
            const auto t = parseRFC3339(expires);
            if (!t) return std::nullopt;
            if (*t != kZeroTime) p.Expires = *t;
        }
        out.push_back(std::move(p));
    }
    return out;
}

SetCookie cookieFromPersisted(const persistedCookie& p) {
    // maxAge stays unset, since the record has no such field; the lifetime rests on Expires alone.
    SetCookie c;
    c.name = p.Name;
    c.value = p.Value;
    c.path = p.Path;
    c.domain = p.Domain;
    c.secure = p.Secure;
    c.httpOnly = p.HttpOnly;
    c.expires = p.Expires;
    return c;
}

persistedCookie persistedFromCookie(const SetCookie& c) {
    return persistedCookie{c.name, c.value, c.path, c.domain, c.secure, c.httpOnly, c.expires};
}

persistedCookie persistedFromStored(const StoredCookie& c) {
    persistedCookie p{c.name, c.value, c.path, {}, c.secure, c.httpOnly, c.expiresAttribute};
    if (!c.hostOnly) p.Domain = c.domain;
    return p;
}

Result<std::string> openSessionBytes(const DataProtection& protection, std::string_view bytes) {
    const std::string_view t = trimSpace(bytes);
    // Only the test skips leading white space; the bytes are returned untrimmed, so " [1]" comes
    // back with its space.
    if (!t.empty() && t.front() == '[') return std::string(bytes);
    // Calling an empty std::function would throw, so a missing unprotect is reported as an error.
    if (!protection.unprotect) return std::unexpected(decodeError("no data protection"));
    return protection.unprotect(bytes);
}

Result<std::string> readWholeFile(const std::filesystem::path& path, std::uintmax_t maxSize) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(fileError(ec.message()));
    // Checked before the buffer is allocated, since the buffer takes the size the file reports.
    if (size > maxSize) return std::unexpected(fileError("file too large"));
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(fileError("cannot open " + pathToUtf8(path)));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // The file may have shrunk since its size was taken: if 100 bytes were expected and 60 arrive,
    // the zero-filled tail of 40 is cut off.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // A short read sets eofbit and failbit, which is acceptable here; only badbit, a real read
    // error, fails the call.
    if (in.bad()) return std::unexpected(fileError("cannot read " + pathToUtf8(path)));
    return bytes;
}

std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

void createFolder(const std::filesystem::path& folder) {
    std::error_code ec;
#ifndef _WIN32
    std::filesystem::path built;
    // Builds the path one part at a time, so "/a/b" is tried as "/", "/a" and "/a/b", each parent
    // before its child. Folders that already exist keep their mode.
    for (const auto& part : folder) {
        built /= part;
        if (std::filesystem::exists(built, ec)) continue;
        ::mkdir(built.c_str(), 0700);
    }
#else
    // The error_code overload reports failure through `ec` rather than a filesystem_error.
    std::filesystem::create_directories(folder, ec);
#endif
}

std::filesystem::path stateFolderFor(std::string_view localAppData, const std::filesystem::path& tempFolder) {
    const std::filesystem::path base = localAppData.empty() ? tempFolder : pathFromUtf8(localAppData);
    return base / "Velquin";
}

} // namespace velquin
