#include "forms/qr_import.h"

#include "forms/code_editing.h"
#include "forms/file_dialog.h"
#include "service/actions.h"
#include "service/api.h"
#include "service/backup.h"
#include "service/session_file.h"
#include "session/async.h"
#include "session/sync.h"
#include "session/platform.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace velquin {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != prefix[i]) return false;
    return true;
}

std::string_view trimAscii(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (c < 0x80) len = 1, cp = c;
        else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        else return false;
        if (text.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// %XX sequences decoded; a malformed one fails. `plusIsSpace` for query values written the
// form way.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (text.size() - i < 3) return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(plusIsSpace && text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

// The value of the first query parameter `name` (compared ignoring case), still encoded.
std::optional<std::string_view> queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        if (key.size() == name.size() && startsWithFolded(key, name))
            return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    }
    return std::nullopt;
}

// "issuer: account", or whichever of the two there is.
std::string joinLabel(std::string_view issuer, std::string_view account) {
    issuer = trimAscii(issuer);
    account = trimAscii(account);
    if (issuer.empty()) return std::string(account);
    if (account.empty()) return std::string(issuer);
    return std::string(issuer) + ": " + std::string(account);
}

// Standard and URL-safe alphabets alike; '=' only as trailing padding.
std::optional<std::string> base64Decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+' || c == '-') v = 62;
        else if (c == '/' || c == '_') v = 63;
        else return std::nullopt;
        acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string base32Encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : bytes) {
        acc = (acc << 8 | static_cast<unsigned char>(c)) & 0xFFFF;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(alphabet[(acc >> bits) & 31]);
        }
    }
    if (bits > 0) out.push_back(alphabet[(acc << (5 - bits)) & 31]);
    return out;
}

// ---- The export's protobuf message, read by hand ----------------------------------------------

struct Reader {
    std::string_view rest;

    bool varint(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (rest.empty()) return false;
            const auto b = static_cast<unsigned char>(rest.front());
            rest.remove_prefix(1);
            // The tenth byte may only carry the top bit of a 64-bit value.
            if (shift == 63 && b > 1) return false;
            value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool bytes(std::string_view& out) {
        std::uint64_t length = 0;
        if (!varint(length) || length > rest.size()) return false;
        out = rest.substr(0, static_cast<std::size_t>(length));
        rest.remove_prefix(static_cast<std::size_t>(length));
        return true;
    }
    bool skip(unsigned wireType) {
        std::uint64_t ignored = 0;
        std::string_view span;
        switch (wireType) {
        case 0: return varint(ignored);
        case 1:
            if (rest.size() < 8) return false;
            rest.remove_prefix(8);
            return true;
        case 2: return bytes(span);
        case 5:
            if (rest.size() < 4) return false;
            rest.remove_prefix(4);
            return true;
        default: return false; // groups (3, 4) were never part of the message; 6, 7 do not exist
        }
    }
};

Error exportError(std::string_view what) {
    return decodeError("The export code is damaged (" + std::string(what) + ").");
}

Result<MigrationAccount> parseAccount(std::string_view message) {
    MigrationAccount account;
    Reader in{message};
    while (!in.rest.empty()) {
        std::uint64_t key = 0;
        if (!in.varint(key)) return std::unexpected(exportError("a field of an account is cut off"));
        const auto field = key >> 3;
        const auto wireType = static_cast<unsigned>(key & 7);
        std::string_view text;
        std::uint64_t number = 0;
        if (field >= 1 && field <= 3 && wireType == 2) {
            if (!in.bytes(text)) return std::unexpected(exportError("an account's text is longer than the code"));
            (field == 1 ? account.secret : field == 2 ? account.name : account.issuer) = std::string(text);
        } else if (field >= 4 && field <= 7 && wireType == 0) {
            if (!in.varint(number)) return std::unexpected(exportError("a number of an account is cut off"));
            switch (field) {
            case 4:
                if (number > 4) return std::unexpected(exportError("unknown algorithm " + std::to_string(number)));
                account.algorithm = static_cast<OtpAlgorithm>(number);
                break;
            case 5:
                if (number > 2) return std::unexpected(exportError("unknown digit count " + std::to_string(number)));
                account.digits = number == 1 ? 6 : number == 2 ? 8 : 0;
                break;
            case 6:
                if (number > 2) return std::unexpected(exportError("unknown code type " + std::to_string(number)));
                account.type = static_cast<OtpType>(number);
                break;
            default: account.counter = number; break;
            }
        } else if (field == 0 || !in.skip(wireType)) {
            return std::unexpected(exportError("an account holds a malformed field"));
        }
    }
    return account;
}

// How many accounts one export may list; a code holds a few dozen at most.
constexpr std::size_t kMaxExportAccounts = 1000;

} // namespace

bool isProvisioningURI(std::string_view text) {
    return startsWithFolded(text, "otpauth://");
}

bool isMigrationURI(std::string_view text) {
    return startsWithFolded(text, "otpauth-migration://");
}

std::string setupName(std::string_view uri) {
    if (!isProvisioningURI(uri)) return {};
    std::string_view rest = uri.substr(std::string_view("otpauth://").size());
    rest = rest.substr(0, rest.find('#'));
    const auto question = rest.find('?');
    const std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    const std::string_view path = rest.substr(0, question);
    const auto slash = path.find('/');
    const std::string_view labelText = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);

    std::string label = percentDecode(labelText, false).value_or(std::string());
    std::string issuer;
    std::string account = label;
    if (const auto colon = label.find(':'); colon != std::string::npos) {
        issuer = label.substr(0, colon);
        account = label.substr(colon + 1);
    }
    if (const auto given = queryValue(query, "issuer"))
        if (auto decoded = percentDecode(*given, true); decoded && !trimAscii(*decoded).empty()) issuer = *decoded;
    std::string name = joinLabel(issuer, account);
    return validUtf8(name) ? name : std::string();
}

Result<std::vector<MigrationAccount>> parseMigrationPayload(std::string_view message) {
    std::vector<MigrationAccount> accounts;
    Reader in{message};
    while (!in.rest.empty()) {
        std::uint64_t key = 0;
        if (!in.varint(key)) return std::unexpected(exportError("a field is cut off"));
        const auto field = key >> 3;
        const auto wireType = static_cast<unsigned>(key & 7);
        if (field == 1 && wireType == 2) {
            std::string_view inner;
            if (!in.bytes(inner)) return std::unexpected(exportError("an account is longer than the code"));
            if (accounts.size() == kMaxExportAccounts) return std::unexpected(exportError("too many accounts"));
            auto account = parseAccount(inner);
            if (!account) return std::unexpected(account.error());
            accounts.push_back(std::move(*account));
        } else if (field == 0 || !in.skip(wireType)) {
            return std::unexpected(exportError("a malformed field"));
        }
    }
    if (accounts.empty()) return std::unexpected(exportError("it lists no account"));
    return accounts;
}

Result<std::vector<MigrationAccount>> parseMigrationURI(std::string_view uri) {
    if (!startsWithFolded(uri, kMigrationPrefix)) return std::unexpected(exportError("not an export link"));
    std::string_view query = uri.substr(kMigrationPrefix.size());
    query = query.substr(0, query.find('#'));
    const auto data = queryValue(query, "data");
    if (!data || data->empty()) return std::unexpected(exportError("no data"));
    // Base64 has no spaces: a '+' left unencoded is a '+'.
    std::optional<std::string> encoded = percentDecode(*data, false);
    if (!encoded) return std::unexpected(exportError("bad percent-encoding"));
    std::optional<std::string> message = base64Decode(*encoded);
    wipe(*encoded);
    if (!message) return std::unexpected(exportError("bad base64"));
    auto accounts = parseMigrationPayload(*message);
    wipe(*message);
    return accounts;
}

std::string accountLabel(const MigrationAccount& account) {
    std::string_view name = trimAscii(account.name);
    const std::string_view issuer = trimAscii(account.issuer);
    if (!issuer.empty()) {
        // "Issuer:account" as the name repeats the issuer: show it once.
        if (name.size() > issuer.size() && name.substr(0, issuer.size()) == issuer && name[issuer.size()] == ':')
            name.remove_prefix(issuer.size() + 1);
        return joinLabel(issuer, name);
    }
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) return std::string(name);
    return joinLabel(name.substr(0, colon), name.substr(colon + 1));
}

Result<std::string> provisioningURI(const MigrationAccount& account) {
    if (account.secret.empty()) return std::unexpected(plainError("The account has no secret key."));
    std::string_view name = trimAscii(account.name);
    const std::string_view issuer = trimAscii(account.issuer);
    std::string label;
    if (!issuer.empty()) {
        if (name.size() > issuer.size() && name.substr(0, issuer.size()) == issuer && name[issuer.size()] == ':')
            name.remove_prefix(issuer.size() + 1);
        label = percentEncode(issuer) + ":" + percentEncode(trimAscii(name));
    } else {
        label = percentEncode(name);
    }
    std::string uri = account.type == OtpType::hotp ? "otpauth://hotp/" : "otpauth://totp/";
    uri += label;
    uri += "?secret=";
    std::string secret = base32Encode(account.secret);
    uri += secret;
    wipe(secret);
    if (!issuer.empty()) uri += "&issuer=" + percentEncode(issuer);
    static constexpr std::array<std::string_view, 5> kAlgorithms = {"", "SHA1", "SHA256", "SHA512", "MD5"};
    if (account.algorithm != OtpAlgorithm::unspecified && account.algorithm != OtpAlgorithm::sha1)
        uri += "&algorithm=" + std::string(kAlgorithms[static_cast<std::size_t>(account.algorithm)]);
    if (account.digits != 0 && account.digits != 6) uri += "&digits=" + std::to_string(account.digits);
    if (account.type == OtpType::hotp) uri += "&counter=" + std::to_string(account.counter);
    return uri;
}

QrFindings readFindings(const std::vector<std::string>& texts) {
    QrFindings out;
    // The same code found twice (a second monitor, a repeated export) is added once.
    const auto add = [&](std::string uri, std::string label) {
        const bool known = std::ranges::any_of(out.codes, [&](const SetupCode& c) { return c.uri == uri; });
        if (known) return wipe(uri);
        out.codes.push_back({std::move(uri), std::move(label)});
    };
    for (const std::string& raw : texts) {
        const std::string_view text = trimAscii(raw);
        if (!validUtf8(text)) {
            ++out.others;
        } else if (isProvisioningURI(text)) {
            add(std::string(text), setupName(text));
        } else if (isMigrationURI(text)) {
            out.migration = true;
            auto accounts = parseMigrationURI(text);
            if (!accounts) {
                out.failures.push_back(accounts.error().message());
                continue;
            }
            for (MigrationAccount& account : *accounts) {
                std::string label = accountLabel(account);
                if (!validUtf8(label)) label = "(unnamed account)";
                auto uri = provisioningURI(account);
                wipe(account.secret);
                if (uri) add(std::move(*uri), std::move(label));
                else out.failures.push_back((label.empty() ? "(unnamed account)" : label) + ": " + uri.error().message());
            }
        } else {
            ++out.others;
        }
    }
    return out;
}

void wipe(QrFindings& findings) {
    for (SetupCode& code : findings.codes) wipe(code.uri);
    findings.codes.clear();
}

void wipe(std::vector<std::string>& texts) {
    for (std::string& text : texts) wipe(text);
    texts.clear();
}

std::string addManyQuestion(const std::vector<SetupCode>& codes) {
    // A long export would make a box taller than the screen: the rest is counted, not listed.
    constexpr std::size_t kListed = 15;
    std::string text = "Add " + std::to_string(codes.size()) + (codes.size() == 1 ? " code?" : " codes?") + "\r\n";
    for (std::size_t i = 0; i < codes.size() && i < kListed; ++i)
        text += "\r\n" + (codes[i].label.empty() ? std::string("(unnamed account)") : codes[i].label);
    if (codes.size() > kListed) text += "\r\n... and " + std::to_string(codes.size() - kListed) + " more";
    return text;
}

namespace {

void inform(App& app, std::string_view text, bool error) {
    if (app.window.message) app.window.message(kQrTitle, text, error);
}

std::string failureText(const std::vector<std::string>& failures) {
    std::string text = failures.size() == 1 ? "This code was not added:" : "These codes were not added:";
    for (const std::string& line : failures) text += "\r\n" + line;
    return text;
}

// Every code through the service's "add", one after the other in one background task; the list
// once at the end. A failure is noted with its label and the rest still go in; an expired
// session stops the run (the sign-in screen follows).
void addAll(App& app, std::vector<SetupCode> codes, std::vector<std::string> failures) {
    async(
        app,
        [client = app.client, codes = std::move(codes), failures = std::move(failures)]() mutable
            -> Result<std::vector<std::string>> {
            std::optional<Error> stop;
            for (SetupCode& code : codes) {
                if (!stop) {
                    Result<Json> answer = client->api("add", addCodeFields(code.label, code.uri));
                    if (!answer && isSessionError(answer.error())) stop = answer.error();
                    else if (!answer) failures.push_back(code.label + ": " + answer.error().message());
                }
                wipe(code.uri);
            }
            if (stop) return std::unexpected(*stop);
            return failures;
        },
        [&app](Result<std::vector<std::string>> failures) {
            if (!failures) inform(app, failures.error().message(), true);
            else if (!failures->empty()) inform(app, failureText(*failures), true);
            refresh(app);
        });
}

// Decodes on a background task, then importFromQr on the UI thread.
void scanInBackground(App& app, std::function<Result<GreyImage>()> picture) {
    async(
        app,
        [picture = std::move(picture)]() -> Result<std::vector<std::string>> {
            Result<GreyImage> grey = picture();
            if (!grey) return std::unexpected(grey.error());
            auto texts = decodeQrCodes(*grey);
            std::fill(grey->pixels.begin(), grey->pixels.end(), std::uint8_t{0});
            return texts;
        },
        [&app](Result<std::vector<std::string>> texts) {
            if (!texts) return inform(app, texts.error().message(), true);
            importFromQr(app, std::move(*texts));
        });
}

} // namespace

void importFromQr(App& app, std::vector<std::string> texts) {
    if (texts.empty()) return inform(app, kNoQrFound, false);
    QrFindings found = readFindings(texts);
    wipe(texts);
    if (found.codes.empty()) {
        if (!found.failures.empty()) return inform(app, failureText(found.failures), true);
        return inform(app, kNotSetupCode, false);
    }
    if (found.codes.size() == 1 && found.failures.empty() && !found.migration) {
        SetupCode& code = found.codes.front();
        return openAdd(app, std::move(code.uri), std::move(code.label));
    }
    if (!ask(app.hwnd, kQrTitle, addManyQuestion(found.codes))) return wipe(found);
    addAll(app, std::move(found.codes), std::move(found.failures));
}

QrSources& qrSources() {
    static QrSources sources;
    return sources;
}

void setQrSources(QrSources sources) {
    qrSources() = std::move(sources);
}

namespace {

// The steps of reading a picture file; greyFromImageFile puts the sentence a person reads
// before whatever detail a step gives.
Result<GreyImage> greyFromPicture(std::string_view bytes, const ImageDecoder& decoder) {
    if (looksLikeBMP(bytes)) return greyFromBMPFile(bytes);
    auto header = readImageHeader(bytes);
    if (!header) return std::unexpected(header.error());
    if (!withinPixelLimit(header->width, header->height)) return std::unexpected(decodeError(std::string(kIconTooManyPixels)));
    Result<DecodedImage> image = header->format == ImageFormat::webp ? decodeWebP(bytes)
                                 : decoder.decode ? decoder.decode(bytes, header->format)
                                                  : Result<DecodedImage>(std::unexpected(decodeError("No decoder for this picture.")));
    if (!image) return std::unexpected(image.error());
    return greyFromBGRA(image->width, image->height, image->bgra.data(), static_cast<std::size_t>(image->width) * 4, true);
}

} // namespace

Result<GreyImage> greyFromImageFile(std::string_view bytes, const ImageDecoder& decoder) {
    Result<GreyImage> grey = greyFromPicture(bytes, decoder);
    if (!grey) return std::unexpected(pictureUnreadable(grey.error()));
    return grey;
}

void scanScreenForQr(App& app) {
    const auto& capture = qrSources().captureScreen;
    if (!capture) return inform(app, "The screen cannot be read here.", true);
    Result<GreyImage> screen = capture(app);
    if (!screen) return inform(app, screen.error().message(), true);
    scanInBackground(app, [screen = std::move(*screen)]() mutable -> Result<GreyImage> { return std::move(screen); });
}

void addCodeFromQrImage(App& app) {
    const FileChoice file = fileDialog(app.hwnd, false, kQrImageDialogTitle, "");
    if (!file.chosen) return;
    scanInBackground(app, [path = file.path, decoder = qrSources().imageDecoder]() -> Result<GreyImage> {
        auto bytes = readWholeFile(pathFromUtf8(path), kMaxQrImageBytes);
        if (!bytes) return std::unexpected(bytes.error());
        return greyFromImageFile(*bytes, decoder);
    });
}

void pasteQr(App& app) {
    const auto& read = qrSources().readClipboard;
    ClipboardContent content = read ? read() : ClipboardContent{};
    const std::string_view text = trimAscii(content.text);
    if (isProvisioningURI(text) || isMigrationURI(text)) {
        std::vector<std::string> texts{std::string(text)};
        wipe(content.text);
        return importFromQr(app, std::move(texts));
    }
    wipe(content.text);
    if (!content.picture.pixels.empty()) {
        return scanInBackground(app, [picture = std::move(content.picture)]() mutable -> Result<GreyImage> {
            return std::move(picture);
        });
    }
    if (!content.png.empty()) {
        return scanInBackground(app, [png = std::move(content.png), decoder = qrSources().imageDecoder]() {
            return greyFromImageFile(png, decoder);
        });
    }
    inform(app, kNothingToPaste, false);
}

} // namespace velquin
