#pragma once
// The shared fonts (created once, never deleted) and the cache of card fonts by size.
#include <windows.h>

#include <map>
#include <string_view>
#include <utility>

namespace velquin {

extern HFONT fontBody;    // 16 px, 400
extern HFONT fontSmall;   // 13 px, 400
extern HFONT fontTitle;   // 26 px, 700
extern HFONT fontDisplay; // 30 px, 700
extern HFONT fontButton;  // 16 px, 700

// (height in pixels, weight) -> font; filled on first use, never emptied.
extern std::map<std::pair<int, int>, HFONT> cardFonts;

// Segoe UI of `height` pixels character height and `weight`; 0 when it cannot be created.
HFONT createFont(int height, int weight);

// Points the five shared fonts at their sizes for `dpi`, creating those not made yet. A font
// that already exists is kept, so a second call leaks nothing and only retries the ones that
// failed; fonts of another DPI stay alive for whatever still holds them.
void initFonts(int dpi = 96);

// The cached font of that size; created on first use, and asked for again while it is 0.
HFONT cardFont(int height, int weight);

// Width in pixels of `text` on one line in `font`. For the fonts made here the answer is
// remembered (every context the program paints in measures alike: plain pixel mapping).
int cardTextWidth(HDC dc, std::string_view text, HFONT font);

// The metrics of `font` (callers use the height and the ascent); remembered like the widths.
TEXTMETRICW cardTextMetrics(HDC dc, HFONT font);

} // namespace velquin
