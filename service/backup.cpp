// The two backup transfers of the service client and the file that holds a backup. The service
// does all of the cryptography; the client moves bytes between it and a file, unchanged.
#include "service/backup.h"

#include "service/api.h"
#include "service/ascii.h"
#include "service/atomic_file.h"
#include "service/percent_coding.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace velquin {
namespace {

std::string systemText(int code) {
    return std::generic_category().message(code);
}

Error fileFailure(const std::filesystem::path& path, std::string_view what) {
    return fileError(pathToUtf8(path) + ": " + std::string(what));
}

// ---- Request bodies -----------------------------------------------------------------------

// The file name as the part header carries it: a quote, CR or LF would end the quoted name or
// the header line early, so they travel percent-encoded.
std::string quotedFileName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

// Holds the password: built in a Secret with room for all of it, so no copy is left behind as
// it grows.
Secret multipartHead(std::string_view boundary, std::string_view token, std::string_view password,
                     std::string_view fileName) {
    const std::string name = quotedFileName(fileName);
    Secret out;
    out.reserve(3 * boundary.size() + token.size() + password.size() + name.size() + 256);
    out += "--";
    out += boundary;
    out += "\r\nContent-Disposition: form-data; name=\"csrf\"\r\n\r\n";
    out += token;
    out += "\r\n--";
    out += boundary;
    out += "\r\nContent-Disposition: form-data; name=\"backup_password\"\r\n\r\n";
    out += password;
    out += "\r\n--";
    out += boundary;
    out += "\r\nContent-Disposition: form-data; name=\"backup\"; filename=\"";
    out += name;
    out += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    return out;
}

std::string multipartTail(std::string_view boundary) {
    return "\r\n--" + std::string(boundary) + "--\r\n";
}

HttpHeaders backupHeaders(const std::string& origin, const std::string& token, std::string contentType) {
    return HttpHeaders{{"User-Agent", std::string(kUserAgent)},
                       {"Accept", "application/json"},
                       {"Content-Type", std::move(contentType)},
                       {"Origin", origin},
                       {"Referer", origin + "/app/"},
                       {"X-CSRF-Token", token}};
}

// ---- Replies ------------------------------------------------------------------------------

// The reply object, or nothing when the body is not one JSON object read whole.
std::optional<Json> replyObject(const HttpBody& body) {
    if (body.truncated) return std::nullopt;
    auto decoded = decodeJSON(body.bytes);
    if (!decoded || !decoded->is_object()) return std::nullopt;
    return decoded;
}

// The prefix alone is not enough: a dot segment ("/app/export/../api/") or a backslash, which
// some URL parsers read as a slash, would lead the download out of the export folder.
bool acceptedDownloadPath(std::string_view path) {
    if (!path.starts_with(kExportPath)) return false;
    std::string_view rest = path.substr(kExportPath.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.find('\\') != std::string_view::npos) return false;
    while (true) {
        const std::size_t slash = rest.find('/');
        std::string segment = asciiLower(rest.substr(0, slash));
        for (std::size_t at; (at = segment.find("%2e")) != std::string::npos;)
            segment.replace(at, 3, ".");
        if (segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

// ---- The import file ----------------------------------------------------------------------

// Checks the file before it costs any memory: it must be a readable file no larger than a backup.
Result<std::uintmax_t> backupFileSize(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec) return std::unexpected(fileFailure(file, ec.message()));
    if (std::filesystem::is_directory(status)) return std::unexpected(fileFailure(file, systemText(EISDIR)));
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return std::unexpected(fileFailure(file, ec.message()));
    if (size > kMaxBackupSize)
        return std::unexpected(fileFailure(file, "the file is larger than 64 MiB, too large to be a backup"));
    return size;
}

// Appends the whole file to `out`.
Result<void> appendFile(Secret& out, const std::filesystem::path& file, std::uintmax_t size) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(fileFailure(file, errno ? systemText(errno) : "cannot be opened"));
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(size));
    in.read(out.data() + at, static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof())
        return std::unexpected(fileFailure(file, "the file changed while it was being read"));
    return {};
}

} // namespace

// ---- Free functions -----------------------------------------------------------------------

std::string defaultBackupName(int year, int month, int day) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Velquin-Backup-%04d-%02d-%02d.velquin", year, month, day);
    return buffer;
}

Result<std::string> randomBoundary() {
    return randomHex(24);
}

Result<std::string> chooseBoundary(const std::vector<std::string_view>& contents,
                                   const std::function<Result<std::string>()>& next) {
    // With random candidates a second attempt is already astronomically rare; the bound only
    // keeps a broken source from looping for ever.
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto candidate = next();
        if (!candidate) return candidate;
        if (candidate->empty()) continue;
        bool clear = true;
        for (const std::string_view c : contents)
            if (c.find(*candidate) != std::string_view::npos) clear = false;
        if (clear) return candidate;
    }
    return std::unexpected(plainError("no multipart boundary could be chosen"));
}

Result<void> saveBackupFile(const std::filesystem::path& target, std::string_view bytes) {
    return replaceFile(target, bytes, TempName::unique);
}

// ---- The transfers ------------------------------------------------------------------------

Result<std::string> APIClient::exportBackup(std::string_view backupPassword) {
    const std::string token = csrfToken();
    HttpRequest request;
    request.method = "POST";
    request.url = origin + std::string(kExportPath);
    request.headers = backupHeaders(origin, token, "application/x-www-form-urlencoded");
    // Room for the longest encoding up front: the password is never copied as the body grows.
    request.body.reserve(3 * (backupPassword.size() + token.size()) + 32);
    request.body += "backup_password=";
    appendFormEncoded(request.body, backupPassword);
    request.body += "&csrf=";
    appendFormEncoded(request.body, token);

    // The cookies of these answers stay in the jar for this run but are not written to the
    // session file: the export is no session step.
    auto response = httpSend(http, backgroundContext(), std::move(request));
    if (!response) return std::unexpected(response.error());
    auto body = response->readBody(kMaxResponseBody);
    if (!body) return std::unexpected(body.error());
    const auto reply = replyObject(*body);
    if (!reply) return std::unexpected(plainError(std::string(kInvalidBackupResponse)));
    if (!boolv(*reply, "ok")) return std::unexpected(plainError(strOr(*reply, "message", kExportRefused)));
    const std::string path = str(*reply, "download_url");
    if (!acceptedDownloadPath(path)) return std::unexpected(plainError(std::string(kInvalidBackupURL)));
    *response = HttpResponse{}; // the reply is read: its exchange ends before the download

    HttpRequest download;
    download.method = "GET";
    download.url = origin + path;
    auto file = httpSend(http, backgroundContext(), std::move(download));
    if (!file) return std::unexpected(file.error());
    if (file->status < 200 || file->status > 299)
        return std::unexpected(plainError("backup download failed (" + std::to_string(file->status) + ")"));
    // A longer answer is not a backup cut short but no backup at all: it is refused whole
    // rather than saved as a file that can never be imported.
    auto bytes = file->readBody(kMaxBackupSize);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->truncated) return std::unexpected(plainError("backup download failed (larger than 64 MiB)"));
    return std::move(bytes->bytes);
}

Result<Json> APIClient::importBackup(const std::filesystem::path& file, std::string_view backupPassword) {
    const auto size = backupFileSize(file);
    if (!size) return std::unexpected(size.error());

    const std::string token = csrfToken();
    const std::string fileName = pathToUtf8(file.filename());
    const auto boundary = [&](std::string_view fileBytes) {
        return chooseBoundary({fileBytes, token, backupPassword, fileName}, randomBoundary);
    };

    // The file goes straight into the body, after a head of the same length as the real one;
    // the boundary can only be chosen once the bytes it must avoid are known.
    const auto probe = randomBoundary();
    if (!probe) return std::unexpected(probe.error());
    const std::size_t headSize = multipartHead(*probe, token, backupPassword, fileName).size();
    Secret body;
    body.reserve(headSize + static_cast<std::size_t>(*size) + 128);
    body.resize(headSize);
    if (auto read = appendFile(body, file, *size); !read) return std::unexpected(read.error());
    const auto chosen = boundary(body.view().substr(headSize));
    if (!chosen) return std::unexpected(chosen.error());
    const Secret head = multipartHead(*chosen, token, backupPassword, fileName);
    if (head.size() != headSize) return std::unexpected(plainError("the multipart boundary changed length"));
    std::copy(head.data(), head.data() + headSize, body.data());
    body += multipartTail(*chosen);

    HttpRequest request;
    request.method = "POST";
    request.url = origin + std::string(kImportPath);
    request.headers = backupHeaders(origin, token, "multipart/form-data; boundary=" + *chosen);
    request.body = std::move(body);
    auto response = httpSend(http, backgroundContext(), std::move(request));
    if (!response) return std::unexpected(response.error());
    saveCookiesFrom(response->jarGeneration);
    if (jar->generation() != response->jarGeneration) return std::unexpected(endedSessionError());

    const int status = response->status;
    // An expired session reads as one here too, whatever the body: the hand-off to the sign-in
    // screen must not depend on the service wrapping its 401 or its redirect in JSON.
    const bool expired =
        status == 401 || (status == 303 && headerValue(response->headers, "Location").starts_with("/login/"));
    auto replyBody = response->readBody(kMaxResponseBody);
    if (!replyBody) return std::unexpected(replyBody.error());
    auto reply = replyObject(*replyBody);
    if (!reply) {
        if (expired)
            return std::unexpected(apiError(APIError{std::string(kSessionExpiredMessage), 401, "session"}));
        return std::unexpected(plainError(std::string(kInvalidBackupResponse)));
    }
    if (boolv(*reply, "ok") && !expired) return std::move(*reply);
    return std::unexpected(
        apiError(APIError{strOr(*reply, "message", kImportRefused), expired ? 401 : status, ""}));
}

} // namespace velquin
