/*
 * Turns texts read from QR codes or the clipboard into setup links and gets them added as codes.
 * The screen, file and paste commands obtain a picture, partly through the sources set by
 * setQrSources, a background task turns it into texts, and importFromQr takes those over on the UI
 * thread; a pasted link skips the scan. There readFindings keeps a setup link as it is and
 * rebuilds one link per account of an export, so both kinds share the path that follows. A single
 * plain link opens the form, while several, or those from an export, wait for a yes and then go to
 * the service one by one. Links hold secret keys, which is why the steps overwrite their texts
 * once the next step has its own copy.
 */
#include "forms/qr_import.h"

#include "forms/base32_base64.h"
#include "forms/code_editing.h"
#include "forms/file_dialog.h"
#include "forms/protobuf_reader.h"
#include "service/actions.h"
#include "service/api.h"
#include "service/ascii.h"
#include "service/backup.h"
#include "service/percent_coding.h"
#include "service/session_file.h"
#include "service/unicode.h"
#include "session/async.h"
#include "session/host.h"
#include "session/sync.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace velquin {

namespace {

// The result is a view into the caller's text, not a copy, so it must not outlive that text or be
// read after a wipe of it.
std::string_view trimAscii(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The value of the first query parameter `name` (compared ignoring case), still encoded.
std::optional<std::string_view> queryValue(std::string_view query, std::string_view name) {
    // Each round cuts one pair off the front, so the loop ends when nothing is left. With
    // "secret=AB&issuer=X" and the name "issuer", the first round drops "secret=AB" and the second
    // returns "X".
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        // A parameter without "=" still counts as found and gives an empty value, unlike nullopt
        // for an absent one. Callers that need content must test for both.
        if (equalsIgnoreCase(key, name))
            return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    }
    return std::nullopt;
}

// "issuer: account", or whichever of the two there is.
std::string joinLabel(std::string_view issuer, std::string_view account) {
    // Trimming comes before the emptiness tests, so an issuer of blanks alone counts as missing
    // and leaves no stray ": " in front of the account.
    issuer = trimAscii(issuer);
    account = trimAscii(account);
    if (issuer.empty()) return std::string(account);
    if (account.empty()) return std::string(issuer);
    return std::string(issuer) + ": " + std::string(account);
}

Error exportError(std::string_view what) {
    return decodeError("The export code is damaged (" + std::string(what) + ").");
}

// Reads one account message field by field until nothing is left. Fields may come in any order or
// be absent, which leaves the defaults of MigrationAccount; a repeated field overwrites the
// earlier one. The first fault ends the parse, and no half-filled account is returned.
Result<MigrationAccount> parseAccount(std::string_view message) {
    MigrationAccount account;
    ProtobufReader in{message};
    while (!in.rest.empty()) {
        ProtobufKey key;
        if (!in.key(key)) return std::unexpected(exportError("a field of an account is cut off"));
        const auto [field, wireType] = key;
        std::string_view text;
        std::uint64_t number = 0;
        // The wire type is tested together with the field number: a known field with an unexpected
        // type falls through to the skip below instead of being read as something it is not.
        if (field >= 1 && field <= 3 && wireType == 2) {
            if (!in.bytes(text)) return std::unexpected(exportError("an account's text is longer than the code"));
            if (field == 1)
                account.secret = Secret(text);
            else
                (field == 2 ? account.name : account.issuer) = std::string(text);
        } else if (field >= 4 && field <= 7 && wireType == 0) {
            if (!in.varint(number)) return std::unexpected(exportError("a number of an account is cut off"));
            switch (field) {
            case 4:
                // The range test must precede the cast: provisioningURI later uses this value as
                // an index into its table of five names, so 4 is the highest that may pass.
                if (number > 4) return std::unexpected(exportError("unknown algorithm " + std::to_string(number)));
                account.algorithm = static_cast<OtpAlgorithm>(number);
                break;
            case 5:
                if (number > 2) return std::unexpected(exportError("unknown digit count " + std::to_string(number)));
                // The message carries a code for the digit count, not the count itself: 1 becomes
                // 6, 2 becomes 8, and 0 stays 0 for unspecified.
                account.digits = number == 1 ? 6 : number == 2 ? 8 : 0;
                break;
            case 6:
                if (number > 2) return std::unexpected(exportError("unknown code type " + std::to_string(number)));
                account.type = static_cast<OtpType>(number);
                break;
            default: account.counter = number; break;
            }
        } else if (field == 0 || !in.skip(wireType)) {
            // Field number 0 is not valid in protobuf, so it is refused before a skip is tried.
            // Unknown fields with a valid number are passed over, which lets exports with
            // additional fields still be read.
            return std::unexpected(exportError("an account holds a malformed field"));
        }
    }
    return account;
}

// How many accounts one export may list; a code holds a few dozen at most.
constexpr std::size_t kMaxExportAccounts = 1000;

} // namespace

bool isProvisioningURI(std::string_view text) {
    return startsWithIgnoreCase(text, "otpauth://");
}

// The two schemes cannot be confused: after the shared "otpauth" one goes on with ":" and the
// other with "-", so a text passes at most one of these tests and their order does not matter.
bool isMigrationURI(std::string_view text) {
    return startsWithIgnoreCase(text, "otpauth-migration://");
}

std::string setupName(std::string_view uri) {
    if (!isProvisioningURI(uri)) return {};
    std::string_view rest = uri.substr(std::string_view("otpauth://").size());
    // The fragment goes first, so that a "?" or "/" behind the "#" is not taken for the start of
    // the query or the label.
    rest = rest.substr(0, rest.find('#'));
    const auto question = rest.find('?');
    const std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    const std::string_view path = rest.substr(0, question);
    const auto slash = path.find('/');
    const std::string_view labelText = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);

    // Decoding comes before the search for the colon, so a label written with "%3A" is split as
    // well. A label with broken encoding counts as empty, and the issuer parameter alone may still
    // name the code.
    std::string label = percentDecode(labelText, false).value_or(std::string());
    std::string issuer;
    std::string account = label;
    if (const auto colon = label.find(':'); colon != std::string::npos) {
        issuer = label.substr(0, colon);
        account = label.substr(colon + 1);
    }
    // The parameter wins over the label's prefix only if it decodes and holds more than blanks;
    // otherwise the prefix stays.
    if (const auto given = queryValue(query, "issuer"))
        if (auto decoded = percentDecode(*given, true); decoded && !trimAscii(*decoded).empty()) issuer = *decoded;
    std::string name = joinLabel(issuer, account);
    // Percent-decoding can produce any bytes, "%FF" for one, so the finished name is checked and
    // dropped whole if it is not UTF-8.
    return validUtf8(name) ? name : std::string();
}

// All or nothing: one malformed account fails the entire export, so a caller does not get a
// partial list without knowing it.
Result<std::vector<MigrationAccount>> parseMigrationPayload(std::string_view message) {
    std::vector<MigrationAccount> accounts;
    ProtobufReader in{message};
    while (!in.rest.empty()) {
        ProtobufKey key;
        if (!in.key(key)) return std::unexpected(exportError("a field is cut off"));
        const auto [field, wireType] = key;
        if (field == 1 && wireType == 2) {
            std::string_view inner;
            if (!in.bytes(inner)) return std::unexpected(exportError("an account is longer than the code"));
            // Tested before the account is parsed, so exactly 1000 accounts pass and the 1001st
            // ends the parse.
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
    // Stricter than isMigrationURI, which looks at the scheme alone. A link with the right scheme
    // but another host is therefore treated as an export by readFindings and ends here as a
    // failure with a reason.
    if (!startsWithIgnoreCase(uri, kMigrationPrefix))
        return std::unexpected(exportError("not an export link"));
    std::string_view query = uri.substr(kMigrationPrefix.size());
    query = query.substr(0, query.find('#'));
    const auto data = queryValue(query, "data");
    if (!data || data->empty()) return std::unexpected(exportError("no data"));
    // Base64 has no spaces: a '+' left unencoded is a '+'.
    std::optional<std::string> encoded = percentDecode(*data, false);
    if (!encoded) return std::unexpected(exportError("bad percent-encoding"));
    std::optional<std::string> message = base64Decode(*encoded);
    // Both wipes stand before the next result is tested or returned, so the encoded and decoded
    // forms of the keys are overwritten on the failure paths too.
    wipe(*encoded);
    if (!message) return std::unexpected(exportError("bad base64"));
    auto accounts = parseMigrationPayload(*message);
    wipe(*message);
    return accounts;
}

// The name "Acme:bob" gives "Acme: bob" with the issuer "Acme" and also without one, where the
// first colon splits it. The prefix is compared with exact case, so "acme:bob" under "Acme" stays
// whole and becomes "Acme: acme:bob".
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
        // The length test keeps name[issuer.size()] within the view, and the colon test keeps a
        // name such as "Acmeworks" under the issuer "Acme" from losing its first letters.
        if (name.size() > issuer.size() && name.substr(0, issuer.size()) == issuer && name[issuer.size()] == ':')
            name.remove_prefix(issuer.size() + 1);
        // The parts are encoded separately, so a colon inside either becomes "%3A" and the one
        // between them remains the only bare separator.
        label = percentEncode(issuer) + ":" + percentEncode(trimAscii(name));
    } else {
        label = percentEncode(name);
    }
    std::string secret = base32Encode(account.secret);
    std::string uri;
    // Room for all of it at once: a link that grew after the key went in would leave a copy of
    // the key in the block it outgrew.
    uri.reserve(label.size() + secret.size() + 3 * issuer.size() + 96);
    // The 96 spare bytes cover the fixed parts: 15 for the start, 8 each for "?secret=" and
    // "&issuer=", 17 for the longest algorithm, 9 for one digit count and 29 for a 20-digit
    // counter, 86 in all. An encoded issuer takes up to three bytes for each of its own. Raise the
    // number when adding a parameter. An unspecified type becomes totp.
    uri += account.type == OtpType::hotp ? "otpauth://hotp/" : "otpauth://totp/";
    uri += label;
    uri += "?secret=";
    uri += secret;
    wipe(secret);
    if (!issuer.empty()) uri += "&issuer=" + percentEncode(issuer);
    // Indexed by the value of OtpAlgorithm, so the order here must follow that enum.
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
        // Links are compared byte for byte, and the label of the first one stays. The same key
        // written with its parameters in another order counts as a different code.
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
            // Set before the parse, so even a damaged export marks the scan, and any plain link
            // found beside it is then added only after the question.
            out.migration = true;
            auto accounts = parseMigrationURI(text);
            if (!accounts) {
                out.failures.push_back(accounts.error().message());
                // A damaged export ends only its own text; the texts after it are still read.
                continue;
            }
            for (MigrationAccount& account : *accounts) {
                std::string label = accountLabel(account);
                if (!validUtf8(label)) label = "(unnamed account)";
                auto uri = provisioningURI(account);
                // The key is let go as soon as the link is built, whether or not that succeeded,
                // rather than when the whole list ends.
                account.secret.clear();
                if (uri) add(std::move(*uri), std::move(label));
                else out.failures.push_back((label.empty() ? "(unnamed account)" : label) + ": " + uri.error().message());
            }
        } else {
            ++out.others;
        }
    }
    return out;
}

// Overwrites only the links; the labels and failure lines hold no key, and the failures remain
// readable afterwards.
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
    // With 17 codes, 15 labels are listed and the last line reads "... and 2 more".
    for (std::size_t i = 0; i < codes.size() && i < kListed; ++i)
        text += "\r\n" + (codes[i].label.empty() ? std::string("(unnamed account)") : codes[i].label);
    if (codes.size() > kListed) text += "\r\n... and " + std::to_string(codes.size() - kListed) + " more";
    return text;
}

namespace {

void inform(App& app, std::string_view text, bool error) {
    message(app.host, app.hwnd, kQrTitle, text, error);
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
                // After an expired session the loop still runs to its end without sending, because
                // the links not yet sent have to be wiped as well.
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
            // Runs on failure too: some codes may have gone in before the run stopped, and the
            // list has to show them.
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

// Takes the texts by value so that it can wipe them; a caller should move them in, since a copy it
// kept would remain untouched.
void importFromQr(App& app, std::vector<std::string> texts) {
    if (texts.empty()) return inform(app, kNoQrFound, false);
    QrFindings found = readFindings(texts);
    wipe(texts);
    if (found.codes.empty()) {
        // Failures outrank the general message: an export whose accounts all lack a key names each
        // of them rather than being called no setup code.
        if (!found.failures.empty()) return inform(app, failureText(found.failures), true);
        return inform(app, kNotSetupCode, false);
    }
    // One link opens the form only if nothing else needs telling. With a failure beside it, or
    // from an export, it takes the route with the question, which can also report the failures.
    if (found.codes.size() == 1 && found.failures.empty() && !found.migration) {
        SetupCode& code = found.codes.front();
        return openAdd(app, std::move(code.uri), std::move(code.label));
    }
    if (!ask(app.host, app.hwnd, kQrTitle, addManyQuestion(found.codes))) return wipe(found);
    // Failures noted while reading travel along and are shown together with those of the service
    // in one message at the end.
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
    // BMP has its own reader and needs no decoder, so it is sorted out before the general header
    // is read.
    if (looksLikeBMP(bytes)) return greyFromBMPFile(bytes);
    auto header = readImageHeader(bytes);
    if (!header) return std::unexpected(header.error());
    // The size stated in the header is checked before decoding, so a small file that claims
    // enormous dimensions is refused before its pixels are unpacked.
    if (!withinPixelLimit(header->width, header->height)) return std::unexpected(decodeError(std::string(kIconTooManyPixels)));
    Result<DecodedImage> image = header->format == ImageFormat::webp ? decodeWebP(bytes)
                                 : decoder.decode ? decoder.decode(bytes, header->format, 0)
                                                  : Result<DecodedImage>(std::unexpected(decodeError("No decoder for this picture.")));
    if (!image) return std::unexpected(image.error());
    // The width is widened before the multiplication, which keeps the row length from being
    // computed in int. Alpha is honoured here, unlike in a screen capture.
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
    // The closure gives its picture away instead of copying it, hence mutable; it can deliver the
    // pixels only once.
    scanInBackground(app, [screen = std::move(*screen)]() mutable -> Result<GreyImage> { return std::move(screen); });
}

void addCodeFromQrImage(App& app) {
    const FileChoice file = fileDialog(app.host, app.hwnd, false, kQrImageDialogTitle, "");
    if (!file.chosen) return;
    // The decoder is copied into the closure here, on the calling thread, so the task does not
    // reach into the shared sources. Reading the file is left to the task, which keeps a slow
    // drive from blocking the window.
    scanInBackground(app, [path = file.path, decoder = qrSources().imageDecoder]() -> Result<GreyImage> {
        auto bytes = readWholeFile(pathFromUtf8(path), kMaxQrImageBytes);
        if (!bytes) return std::unexpected(bytes.error());
        return greyFromImageFile(*bytes, decoder);
    });
}

void pasteQr(App& app) {
    const auto& read = qrSources().readClipboard;
    // Without a reader the content stays empty, and the command ends in the message for nothing to
    // paste.
    ClipboardContent content = read ? read() : ClipboardContent{};
    if (content.text.size() > kMaxPastedText) wipe(content.text);
    const std::string_view text = trimAscii(content.text);
    if (isProvisioningURI(text) || isMigrationURI(text)) {
        // The view points into content.text, so the link has to be copied out before that text is
        // wiped on the next line.
        std::vector<std::string> texts{std::string(text)};
        wipe(content.text);
        return importFromQr(app, std::move(texts));
    }
    wipe(content.text);
    // A link in the text has already won over any picture; of the pictures, ready grey pixels are
    // preferred to PNG bytes, which still need decoding.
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
