#pragma once
// Cards copied instead of drawn when nothing they show has changed since the last paint.
#include "session/app.h"

#include <windows.h>

#include <cstdint>

namespace velquin {

// drawCard, through the picture of the card as it was last painted: when every input of the card
// (its place and size, the theme, density, countdown style and DPI, the item's texts, codes and
// icon, the countdown's seconds and the pixels its ring or bar covers) is what it was, the
// picture is copied into `dc` and the card's hit record repeated; otherwise the card is drawn
// and its picture taken from `dc`. Between two 33 ms ticks most cards differ in nothing (a ring
// moves a pixel a few times a second, its seconds once), and drawing every card on every tick
// was most of an idle main window's cost. The area under the card must hold the screen's
// background (BG), as the main screen's list does. UI thread only.
void drawCardKept(App& app, HDC dc, const ItemRef& item, const Rect& r);

// Drops the pictures of cards not painted since the last call (items gone, filtered out or
// scrolled away); called once per frame after the cards.
void forgetUnpaintedCards();

// Off: drawCardKept draws every card, leaving the pictures as they are (tests compare the two
// ways on one screen).
void keepCardImages(bool on);

// Cards copied from their pictures since the process started.
std::uint64_t cardsCopied();

} // namespace velquin
