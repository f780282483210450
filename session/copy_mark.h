#pragma once
// Copying that tells you: which code a copy takes (the card's current code, or the one it shows
// as "Next"), and the short "Copied" mark the copied card wears afterwards.
#include "service/context.h"
#include "service/json_value.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace velquin {

// The current code, or the one after it.
enum class CopyWhich { Current, Next };

// Long enough to be seen after the click, short enough to be gone before the next look.
inline constexpr std::chrono::milliseconds kCopyMarkLife{1500};

struct CodeToCopy {
    std::string code;
    int periodsAhead = 0; // 0 for the current code, 1 for the next: how much later it expires
};

// What a copy of `item` takes, by the card's own rule: nothing while codes are hidden (the card
// shows dots), and nothing when the card shows no code there (a next code the service has not
// sent yet is shown as nothing after "Next:").
std::optional<CodeToCopy> codeToCopy(const Json& item, bool hideCodes, CopyWhich which);

// The one card marked as copied, and until when. A later copy replaces it, of this card or of
// another. The entry is held weakly: a list replaced since the copy leaves no card marked.
struct CopyMark {
    std::weak_ptr<const Json> item;
    CopyWhich which = CopyWhich::Current;
    SteadyTime until{};
};

void markCopied(CopyMark& mark, const std::shared_ptr<const Json>& item, CopyWhich which, SteadyTime now);

// Whether the card of `item` wears the mark at `now`, and over which of its codes.
std::optional<CopyWhich> copyMarkOn(const CopyMark& mark, const Json* item, SteadyTime now);

// How long until the mark is due to go (at least 1 ms); nullopt when no card wears one.
std::optional<std::chrono::milliseconds> copyMarkDelay(const CopyMark& mark, SteadyTime now);

// The mark's time is up: true when one was showing, so the card needs its face again.
bool expireCopyMark(CopyMark& mark, SteadyTime now);

} // namespace velquin
