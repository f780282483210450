/*
 * Picks the code a copy takes and keeps the single mark that follows it. The mark is compared by
 * the entry's address, not its content, and ends at its time or when its entry is destroyed.
 */
#include "session/copy_mark.h"

#include <algorithm>

namespace velquin {

std::optional<CodeToCopy> codeToCopy(const Json& item, bool hideCodes, CopyWhich which) {
    if (hideCodes) return std::nullopt;
    const bool next = which == CopyWhich::Next;
    std::string code = str(item, next ? "next_code" : "code");
    if (code.empty()) return std::nullopt;
    return CodeToCopy{std::move(code), next ? 1 : 0};
}

void markCopied(CopyMark& mark, const std::shared_ptr<const Json>& item, CopyWhich which, SteadyTime now) {
    mark = CopyMark{item, which, now + kCopyMarkLife};
}

std::optional<CopyWhich> copyMarkOn(const CopyMark& mark, const Json* item, SteadyTime now) {
    if (!item || now >= mark.until) return std::nullopt;
    const std::shared_ptr<const Json> marked = mark.item.lock();
    // A destroyed entry locks to null, which never equals the non-null `item`.
    if (marked.get() != item) return std::nullopt;
    return mark.which;
}

std::optional<std::chrono::milliseconds> copyMarkDelay(const CopyMark& mark, SteadyTime now) {
    if (mark.item.expired()) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(mark.until - now);
    // Rounded up so a timer set from this does not fire before `until`, when expireCopyMark would
    // still refuse.
    return std::max(left, std::chrono::milliseconds(1));
}

bool expireCopyMark(CopyMark& mark, SteadyTime now) {
    const bool showing = !mark.item.expired();
    if (showing && now < mark.until) return false;
    // A mark whose entry is gone is reset too, but reported as not showing.
    mark = CopyMark{};
    return showing;
}

} // namespace velquin
