/*
 * Ranks the user's proxy settings and picks one way to open the session, treating blank text as
 * unset.
 */
#include "service/proxy.h"

#include <string_view>

namespace velquin {
namespace {

std::string trimmed(std::string_view s) {
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // A last non-blank must exist once a first was found: " a b " gives 1 and 3, so 3 characters.
    return std::string(s.substr(first, s.find_last_not_of(space) - first + 1));
}

} // namespace

ProxyChoice chooseProxy(const UserProxySettings& settings) {
    if (settings.autoDetect || !trimmed(settings.autoConfigUrl).empty())
        return {ProxyAccess::automatic, {}, {}};
    std::string proxy = trimmed(settings.proxy);
    if (!proxy.empty()) return {ProxyAccess::named, std::move(proxy), trimmed(settings.bypass)};
    return {};
}

} // namespace velquin
