#pragma once
// Cards copied instead of drawn when nothing they show has changed since the last paint.
#include "session/app.h"

#include <windows.h>

#include <cstdint>
#include <optional>

namespace velquin {

// drawCard, through two pictures of the card as it was last painted. The face (its place and
// size, the theme, density, countdown style and DPI, the item's texts, codes and icon) is copied
// into `dc` when none of that changed, else drawn and taken; the countdown's area likewise, keyed
// by its colour, its seconds and the pixels its ring or bar covers. Between two 33 ms ticks a
// face almost never changes while a ring moves a pixel on most ticks, and drawing every card on
// every tick was most of an idle main window's cost. The area under the card must hold the
// screen's background (BG), as the main screen's list does. `list` is the part of `dc` cards are
// seen in (the dc is clipped to it): a picture keeps only what was seen of its card, so it is
// reused only while the same part of the card is seen (a window made taller, or the search box
// closed, shows more of a card than its picture holds). UI thread only.
void drawCardKept(App& app, HDC dc, const ItemRef& item, const Rect& r, const Rect& list);

// The animation tick's short way to a card that `dc` shows as drawCardKept last drew it: when
// nothing but the countdown may have moved, puts the face's pixels back under the countdown and
// draws the countdown over them. The area drawn, empty when the countdown's pixels are those
// already shown; nullopt when the card's face is not the kept one (a text, code, icon, place or
// look changed, or there is no picture), and the card must be painted whole.
std::optional<Rect> redrawCountdownKept(App& app, HDC dc, const ItemRef& item, const Rect& r, const Rect& list);

// Drops the pictures of cards not painted since the last call (items gone, filtered out or
// scrolled away); called once per frame after the cards.
void forgetUnpaintedCards();

// Off: drawCardKept draws every card, leaving the pictures as they are (tests compare the two
// ways on one screen).
void keepCardImages(bool on);

// Card faces copied from their pictures since the process started.
std::uint64_t cardsCopied();

} // namespace velquin
