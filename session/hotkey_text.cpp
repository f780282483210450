#include "session/hotkey_text.h"

#include "service/ascii.h"

#include <array>

namespace velquin {

namespace {

struct Modifier {
    std::uint32_t bit;
    std::string_view name;
    std::string_view alias;
};
// In the order a shortcut is written.
constexpr std::array<Modifier, 4> kModifiers = {{
    {kModControl, "Ctrl", "Control"},
    {kModAlt, "Alt", "Alt"},
    {kModShift, "Shift", "Shift"},
    {kModWin, "Win", "Windows"},
}};

struct NamedKey {
    std::uint32_t vk;
    std::string_view name;
};
// The virtual-key codes of the named keys, as winuser.h numbers them.
constexpr std::array<NamedKey, 11> kNamedKeys = {{
    {0x20, "Space"},
    {0x21, "PageUp"},
    {0x22, "PageDown"},
    {0x23, "End"},
    {0x24, "Home"},
    {0x25, "Left"},
    {0x26, "Up"},
    {0x27, "Right"},
    {0x28, "Down"},
    {0x2D, "Insert"},
    {0x2E, "Delete"},
}};
constexpr std::uint32_t kVkNumpad0 = 0x60;
constexpr std::uint32_t kVkF1 = 0x70;
constexpr int kFunctionKeys = 24;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// A small number written plainly ("1".."24"), or nothing.
std::optional<int> smallNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 2 || digits.front() == '0') return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::optional<std::uint32_t> keyOfName(std::string_view name) {
    if (name.size() == 1) {
        const char c = name.front();
        if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<std::uint32_t>(c);
        return std::nullopt;
    }
    for (const NamedKey& k : kNamedKeys)
        if (equalsIgnoreCase(name, k.name)) return k.vk;
    if (startsWithIgnoreCase(name, "Num") && name.size() == 4 && name[3] >= '0' && name[3] <= '9')
        return kVkNumpad0 + static_cast<std::uint32_t>(name[3] - '0');
    if (name.front() == 'F' || name.front() == 'f')
        if (const auto n = smallNumber(name.substr(1)); n && *n <= kFunctionKeys)
            return kVkF1 + static_cast<std::uint32_t>(*n - 1);
    return std::nullopt;
}

std::string nameOfKey(std::uint32_t vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
    for (const NamedKey& k : kNamedKeys)
        if (k.vk == vk) return std::string(k.name);
    if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9) return "Num" + std::to_string(vk - kVkNumpad0);
    if (vk >= kVkF1 && vk < kVkF1 + kFunctionKeys) return "F" + std::to_string(vk - kVkF1 + 1);
    return {};
}

} // namespace

std::string formatHotkey(const Hotkey& hotkey) {
    std::string key = nameOfKey(hotkey.key);
    if (key.empty()) return {};
    std::string out;
    for (const Modifier& m : kModifiers)
        if (hotkey.modifiers & m.bit) {
            out += m.name;
            out += '+';
        }
    return out + key;
}

std::optional<Hotkey> parseHotkey(std::string_view text) {
    Hotkey hotkey;
    bool haveKey = false;
    while (true) {
        const std::size_t plus = text.find('+');
        const std::string_view part = trimmed(text.substr(0, plus));
        // "Ctrl++" and a trailing '+' name no key.
        if (part.empty() || haveKey) return std::nullopt;
        bool isModifier = false;
        for (const Modifier& m : kModifiers) {
            if (!equalsIgnoreCase(part, m.name) && !equalsIgnoreCase(part, m.alias)) continue;
            if (hotkey.modifiers & m.bit) return std::nullopt;
            hotkey.modifiers |= m.bit;
            isModifier = true;
        }
        if (!isModifier) {
            const auto key = keyOfName(part);
            if (!key) return std::nullopt;
            hotkey.key = *key;
            haveKey = true;
        }
        if (plus == std::string_view::npos) break;
        text.remove_prefix(plus + 1);
    }
    if (!haveKey || !isUsableHotkey(hotkey)) return std::nullopt;
    return hotkey;
}

} // namespace velquin
