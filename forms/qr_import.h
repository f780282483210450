#pragma once
// Adding codes from QR codes: what a scanned (or pasted) text holds, the migration export that
// lists several accounts in one code, and the flow that turns the findings into the "Add Code"
// form, or one question and an "add" per account.
//
// Setup texts carry the secrets. They stay in memory only, travel to the service in the "add"
// action and nowhere else (no clipboard, no log, no message), and are wiped once sent.
#include "service/secret.h"
#include "forms/qr_decode.h"
#include "icons/image_decode.h"
#include "session/app.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

inline constexpr std::string_view kMigrationPrefix = "otpauth-migration://offline?";

// "otpauth://" and "otpauth-migration://" in any letter case.
bool isProvisioningURI(std::string_view text);
bool isMigrationURI(std::string_view text);

// The name a provisioning URI suggests, "issuer: account": the issuer parameter, else the
// label's part before its colon; the account after it. Either alone when the other is missing;
// empty when the URI names neither.
std::string setupName(std::string_view uri);

// One account of a migration export, as its message carries it.
enum class OtpAlgorithm { unspecified, sha1, sha256, sha512, md5 };
enum class OtpType { unspecified, hotp, totp };

struct MigrationAccount {
    Secret secret;      // raw key bytes: wiped whatever becomes of the account, a parse error included
    std::string name;   // often "issuer:account" itself
    std::string issuer;
    OtpAlgorithm algorithm = OtpAlgorithm::unspecified;
    int digits = 0; // 6 or 8; 0 when unspecified
    OtpType type = OtpType::unspecified;
    std::uint64_t counter = 0;
};

// The protobuf message of the export: repeated accounts (field 1) and the batch numbers, which
// are skipped like every unknown field. Every length is checked against what is left; any fault
// is a decode error that names it.
Result<std::vector<MigrationAccount>> parseMigrationPayload(std::string_view message);

// The whole URI: the "data" parameter, percent-decoded, then base64 (standard or URL alphabet,
// padding optional), then the message.
Result<std::vector<MigrationAccount>> parseMigrationURI(std::string_view uri);

// "issuer: account" of one exported account, the issuer not repeated when the name begins with it.
std::string accountLabel(const MigrationAccount& account);

// The provisioning URI that stands for the account: type, percent-encoded label
// ("issuer:account"), secret in base32 without padding, issuer, and the algorithm, digits and
// counter when they differ from the defaults. Fails for a value the URI form cannot express
// (an empty secret, an algorithm or digit count outside the message's own set).
Result<std::string> provisioningURI(const MigrationAccount& account);

// A code to add: the URI sent as "otpauth_uri" and the label shown and used as its name.
struct SetupCode {
    std::string uri;
    std::string label;
};

// What the decoded texts of one scan hold, in the order found, duplicates dropped.
struct QrFindings {
    std::vector<SetupCode> codes;
    std::vector<std::string> failures; // "label: reason" of accounts that cannot be added
    std::size_t others = 0;            // texts that are no setup code at all
    bool migration = false;            // an export was among them: always ask before adding
};
QrFindings readFindings(const std::vector<std::string>& texts);

// Overwrites every secret the findings hold.
void wipe(QrFindings& findings);
void wipe(std::vector<std::string>& texts);

// The flow's texts, exactly as shown.
inline constexpr std::string_view kQrTitle = "Add Code from QR";
inline constexpr std::string_view kNoQrFound = "No QR code was found.";
inline constexpr std::string_view kNotSetupCode =
    "The QR code is not a two-factor setup code. Nothing was added.";
inline constexpr std::string_view kNothingToPaste =
    "The clipboard holds no picture and no otpauth:// link.";
std::string addManyQuestion(const std::vector<SetupCode>& codes); // "Add N codes?" and the labels

// The decided outcome of one scan, given the decoded texts (raw bytes; invalid UTF-8 counts as
// no setup code): none → "No QR code was found."; only other content → "not a setup code";
// one code → the "Add Code" form filled in; several → the question, then one "add" each, a
// message naming every label that failed, and one refresh at the end. The texts are wiped.
void importFromQr(App& app, std::vector<std::string> texts);

// The longest clipboard text Ctrl+V reads as a link (UTF-8 bytes): a setup link is a few
// hundred bytes and a migration export a few KiB; anything longer is refused unread, with the
// message of text that is no link.
inline constexpr std::size_t kMaxPastedText = 64 * 1024;

// Where pictures come from. Start-up installs the Win32 sources (win32QrSources); tests script
// them. An empty member means that source is not available.
struct ClipboardContent {
    std::string text;  // Unicode text on the clipboard, UTF-8
    GreyImage picture; // a bitmap on the clipboard, already grey; no pixels when there is none
    std::string png;   // the registered "PNG" format's bytes, when there is no bitmap
};
struct QrSources {
    // Every monitor, the program's own windows hidden for the moment of the capture.
    std::function<Result<GreyImage>(App&)> captureScreen;
    std::function<ClipboardContent()> readClipboard;
    // PNG, JPEG and GIF; WebP and BMP are decoded here.
    ImageDecoder imageDecoder;
};
QrSources& qrSources();
void setQrSources(QrSources sources);

inline constexpr std::size_t kMaxQrImageBytes = 32 * 1024 * 1024;

// A picture file's bytes (PNG, JPEG, GIF, BMP, WebP) to grey pixels.
Result<GreyImage> greyFromImageFile(std::string_view bytes, const ImageDecoder& decoder);

// The three commands. Each gathers its picture on the UI thread, scans it on a background task
// and hands the texts to importFromQr.
void scanScreenForQr(App& app);   // "Scan QR Code on Screen"
void addCodeFromQrImage(App& app); // "Add Code from QR Image..."
void pasteQr(App& app);           // Ctrl+V on the main screen

} // namespace velquin
