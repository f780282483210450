// Texts read from QR codes: provisioning links, migration exports (percent-encoding, base64 and a
// protobuf message whose lengths an attacker chooses) and anything else. The input is read both
// as the text of a code and as a bare export message.
#include "forms/qr_import.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool printableAscii(std::string_view s) {
    for (const char c : s)
        if (c <= ' ' || c > '~') return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquin;
    using fuzz::require;
    const std::string_view bytes = fuzz::bytesOf(data, size);

    if (const auto accounts = parseMigrationPayload(bytes)) {
        require(!accounts->empty() && accounts->size() <= 1000, "an export lists 1 to 1000 accounts");
        for (const auto& account : *accounts) {
            require(account.digits == 0 || account.digits == 6 || account.digits == 8, "digits are 6, 8 or unset");
            const auto uri = provisioningURI(account);
            require(uri.has_value() == !account.secret.empty(), "every account with a secret has a link");
            if (!uri) continue;
            // Whatever the names hold, the link is one token of plain ASCII that says what it is.
            require(printableAscii(*uri), "the rebuilt link is printable ASCII");
            require(uri->starts_with("otpauth://totp/") || uri->starts_with("otpauth://hotp/"), "the rebuilt link is a setup link");
            require(uri->find("?secret=") != std::string::npos, "the rebuilt link carries its secret");
            (void)setupName(*uri);
        }
    }

    const QrFindings found = readFindings({std::string(bytes)});
    require(found.codes.size() + found.failures.size() + found.others >= 1, "every text has an outcome");
    for (const auto& code : found.codes) require(isProvisioningURI(code.uri), "only setup links are added");
    std::string_view text = bytes;
    while (!text.empty() && std::string_view(" \t\r\n\f\v").find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    if (!isProvisioningURI(text) && !isMigrationURI(text))
        require(found.codes.empty(), "a text that is no setup link adds nothing");
    return 0;
}
