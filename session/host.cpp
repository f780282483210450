#include "session/host.h"

#include "velquin_config.h"

namespace velquin {

namespace {

// The service origin of this build (the same build setting the service client uses).
constexpr std::string_view kOrigin = VELQUIN_SERVICE_ORIGIN;

} // namespace

bool startsWithWindows(const Host& host, bool preference) {
    return host.startsWithWindows ? host.startsWithWindows() : preference;
}

void invalidate(const Host& host) {
    if (host.invalidate) host.invalidate();
}

void message(const Host& host, WindowHandle owner, std::string_view title, std::string_view text,
             bool error) {
    if (host.message) host.message(owner, std::string(title), std::string(text), error);
}

bool ask(const Host& host, WindowHandle owner, std::string_view title, std::string_view question) {
    return host.ask && host.ask(owner, std::string(title), std::string(question));
}

FileChoice fileDialog(const Host& host, WindowHandle owner, bool save, std::string_view title,
                      std::string_view initialName) {
    if (!host.fileDialog) return {};
    return host.fileDialog(owner, save, std::string(title), std::string(initialName));
}

ColourChoice chooseColour(const Host& host, WindowHandle owner, const std::string& current) {
    if (!host.chooseColour) return {current, false};
    ColourChoice choice = host.chooseColour(owner, current);
    if (!choice.chosen) return {current, false};
    return choice;
}

bool isServiceURL(std::string_view url) {
    if (!url.starts_with(kOrigin)) return false;
    const std::string_view rest = url.substr(kOrigin.size());
    if (rest.empty()) return true;
    if (rest.front() != '/') return false; // "https://host.evil" or "https://host:port@..."
    for (const char c : rest) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= ' ' || b >= 0x7F) return false;
    }
    return true;
}

void openURL(const Host& host, std::string_view url) {
    if (!isServiceURL(url) || !host.openURL) return;
    host.openURL(std::string(url));
}

bool copyText(const Host& host, WindowHandle owner, std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos || !host.copyText) return false;
    return host.copyText(owner, std::string(text));
}

std::uint32_t clipboardSequence(const Host& host) {
    return host.clipboardSequence ? host.clipboardSequence() : 0;
}

bool clearClipboardIf(const Host& host, WindowHandle owner, std::uint32_t sequence) {
    if (sequence == 0 || !host.clearClipboardIf) return false;
    return host.clearClipboardIf(owner, sequence);
}

} // namespace velquin
