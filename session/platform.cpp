#include "session/platform.h"

#include "velquin_config.h"

#include <utility>

namespace velquin {

namespace {

// The service origin of this build (the same build setting the service client uses).
constexpr std::string_view kOrigin = VELQUIN_SERVICE_ORIGIN;

Platform& current() {
    static Platform services;
    return services;
}

} // namespace

Platform& platform() {
    return current();
}

void setPlatform(Platform services) {
    current() = std::move(services);
}

ScopedPlatform::ScopedPlatform(Platform services)
    : previous_(std::exchange(current(), std::move(services))) {}

ScopedPlatform::~ScopedPlatform() {
    current() = std::move(previous_);
}

void message(WindowHandle owner, std::string_view title, std::string_view text, bool error) {
    if (platform().message) platform().message(owner, std::string(title), std::string(text), error);
}

bool ask(WindowHandle owner, std::string_view title, std::string_view question) {
    return platform().ask && platform().ask(owner, std::string(title), std::string(question));
}

FileChoice fileDialog(WindowHandle owner, bool save, std::string_view title, std::string_view initialName) {
    if (!platform().fileDialog) return {};
    return platform().fileDialog(owner, save, std::string(title), std::string(initialName));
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

void openURL(std::string_view url) {
    if (!isServiceURL(url) || !platform().openURL) return;
    platform().openURL(std::string(url));
}

bool copyText(WindowHandle owner, std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos || !platform().copyText) return false;
    return platform().copyText(owner, std::string(text));
}

std::uint32_t clipboardSequence() {
    return platform().clipboardSequence ? platform().clipboardSequence() : 0;
}

bool clearClipboardIf(WindowHandle owner, std::uint32_t sequence) {
    if (sequence == 0 || !platform().clearClipboardIf) return false;
    return platform().clearClipboardIf(owner, sequence);
}

} // namespace velquin
