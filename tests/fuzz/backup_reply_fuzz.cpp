// The service's answers to the two backup transfers. Input: up to four sections separated by a
// line "%%": the answer to the export request, the answer to the download, the answer to the
// import (each "HTTP/1.1 200 OK", header lines "Name: value", an empty line, the body), and the
// bytes of the file that is imported. A missing answer is a lost connection.
// An export hands back exactly the downloaded bytes, and only after an "ok" true reply whose
// download path lies in the export folder; it never fetches anything else and never reads as an
// expired session. An import is accepted only on "ok" true, a 401 always reads as an expired
// session, every other refusal has a text to show, and the multipart body it sends is well
// formed around whatever the file holds.
#include "service/api.h"
#include "service/backup.h"
#include "tests/fuzz/client_rig.h"

namespace {

using namespace velquin;
using fuzz::require;

fakes::Reply replyFrom(std::string_view input) {
    fakes::Reply reply;
    bool first = true;
    while (!input.empty()) {
        const std::size_t eol = input.find('\n');
        std::string_view line = input.substr(0, eol);
        input = eol == std::string_view::npos ? std::string_view{} : input.substr(eol + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (first) {
            first = false;
            const std::size_t digit = line.find_first_of("0123456789");
            if (digit != std::string_view::npos)
                reply.status = static_cast<int>(fuzz::leadingNumber(line.substr(digit, 3), 0, 999, 200));
            continue;
        }
        if (line.empty()) break;
        const auto [name, value] = fuzz::splitFirst(line, ":");
        std::string_view v = value;
        while (v.starts_with(' '))
            v.remove_prefix(1);
        reply.headers.push_back({std::string(name), std::string(v)});
    }
    reply.body = std::string(input);
    return reply;
}

std::vector<std::string_view> sections(std::string_view input) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t at = input.find("\n%%\n");
        if (at == std::string_view::npos) {
            out.push_back(input);
            return out;
        }
        out.push_back(input.substr(0, at + 1));
        input.remove_prefix(at + 4);
    }
}

void script(fuzz::ClientRig& rig, const std::vector<fakes::Reply>& replies) {
    std::lock_guard lock(rig.service->mu);
    rig.service->script.assign(replies.begin(), replies.end());
    rig.service->sent.clear();
}

void sentHeadersHold(fuzz::ClientRig& rig) {
    for (const auto& request : rig.service->requests())
        for (const auto& h : request.headers)
            require(!fuzz::breaksHeaderLine(h.value), "no request header sent holds CR, LF or NUL");
}

std::optional<Json> objectOf(const fakes::Reply& r) {
    if (r.body.size() > kMaxResponseBody) return std::nullopt;
    auto decoded = decodeJSON(r.body);
    if (!decoded || !decoded->is_object()) return std::nullopt;
    return decoded;
}

void checkExport(fuzz::ClientRig& rig, APIClient& client, const std::vector<fakes::Reply>& replies) {
    script(rig, {replies.begin(), replies.begin() + std::min<std::size_t>(replies.size(), 2)});
    const auto result = client.exportBackup("backup password");
    const auto sent = rig.service->requests();
    const std::string folder = rig.origin + std::string(kExportPath);
    require(!sent.empty() && sent[0].url == folder && sent[0].method == "POST",
            "the export posts its form first");
    require(sent.size() <= 2, "an export sends its form and at most one download");
    if (sent.size() == 2) {
        require(sent[1].method == "GET" && sent[1].url.starts_with(folder),
                "nothing outside the export folder is fetched");
        const auto reply = objectOf(replies[0]);
        require(reply && boolv(*reply, "ok") && sent[1].url == rig.origin + str(*reply, "download_url"),
                "the download follows an ok reply to the path it names");
    }
    if (result) {
        require(sent.size() == 2 && replies.size() >= 2, "a backup comes from a download");
        require(replies[1].status >= 200 && replies[1].status <= 299, "only a 2xx download is a backup");
        require(*result == replies[1].body && result->size() <= kMaxBackupSize,
                "the backup is the download's body, unchanged and whole");
        return;
    }
    const Error& e = result.error();
    require(e.kind == ErrorKind::plain || e.kind == ErrorKind::transport, "an export fails as a plain error");
    require(!e.text.empty(), "a failed export has a text to show");
    require(!isSessionError(e), "a failed export is never an expired session");
}

void checkImport(fuzz::ClientRig& rig, APIClient& client, const fakes::Reply* reply,
                 std::string_view fileBytes) {
    const std::filesystem::path file = rig.folder.path / "import.velquin";
    fakes::writeFile(file, fileBytes);
    script(rig, reply ? std::vector<fakes::Reply>{*reply} : std::vector<fakes::Reply>{});
    const auto result = client.importBackup(file, "backup password");
    const auto sent = rig.service->requests();
    require(sent.size() == 1, "an import sends one request");
    const std::string type = headerValue(sent[0].headers, "Content-Type");
    const std::string_view prefix = "multipart/form-data; boundary=";
    require(type.starts_with(prefix), "the import is multipart");
    const std::string boundary = type.substr(prefix.size());
    require(!boundary.empty() && fileBytes.find(boundary) == std::string_view::npos,
            "the boundary occurs nowhere in the file");
    const std::string_view body = sent[0].body;
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    require(body.starts_with("--" + boundary + "\r\n") && body.ends_with(tail) &&
                body.substr(body.size() - tail.size() - fileBytes.size(), fileBytes.size()) == fileBytes,
            "the file is the last part, whole");

    if (!reply) {
        require(!result && result.error().kind == ErrorKind::transport, "no answer is a lost connection");
        return;
    }
    if (result) {
        require(reply->status != 401 && boolv(*result, "ok"), "only an ok reply is an import");
        return;
    }
    const Error& e = result.error();
    if (reply->status == 401) require(isSessionError(e), "a 401 is an expired session");
    if (e.kind == ErrorKind::plain) {
        require(e.text == kInvalidBackupResponse, "a plain import error is an unreadable reply");
        return;
    }
    require(e.kind == ErrorKind::api, "a refused import is an APIError");
    const APIError* api = bareAPIError(e);
    require(api != nullptr && !api->Message.empty(), "a refusal has a text to show");
    require(api->Status == reply->status || api->Status == 401, "a refusal carries the answer's status");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ClientRig rig;
    const auto parts = sections(fuzz::bytesOf(data, size));
    std::vector<fakes::Reply> replies;
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i)
        replies.push_back(replyFrom(parts[i]));
    const std::string_view fileBytes = parts.size() > 3 ? parts[3] : std::string_view("sealed backup");

    rig.forgetSessionFile();
    auto client = rig.client();
    checkExport(rig, *client, replies);
    sentHeadersHold(rig);
    checkImport(rig, *client, replies.size() > 2 ? &replies[2] : nullptr, fileBytes);
    sentHeadersHold(rig);
    fuzz::requireReadableSessionFile(rig);
    return 0;
}
