#include "render/fonts_win.h"

#include "session/scale.h"

#include "render/gdi_win.h"

namespace velquin {

HFONT fontBody = nullptr;
HFONT fontSmall = nullptr;
HFONT fontTitle = nullptr;
HFONT fontDisplay = nullptr;
HFONT fontButton = nullptr;

std::map<std::pair<int, int>, HFONT> cardFonts;

HFONT createFont(int height, int weight) {
    return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Segoe UI");
}

void initFonts(int dpi) {
    struct Shared {
        HFONT* font;
        int height;
        int weight;
    };
    const Shared shared[] = {
        {&fontBody, 16, FW_NORMAL},  {&fontSmall, 13, FW_NORMAL}, {&fontTitle, 26, FW_BOLD},
        {&fontDisplay, 30, FW_BOLD}, {&fontButton, 16, FW_BOLD},
    };
    for (const Shared& s : shared)
        if (!*s.font) *s.font = createFont(px(s.height, dpi), s.weight);
}

HFONT cardFont(int height, int weight) {
    HFONT& slot = cardFonts[{height, weight}];
    if (!slot) slot = createFont(height, weight);
    return slot;
}

int cardTextWidth(HDC dc, std::string_view text, HFONT font) {
    const std::wstring wide = w(text);
    RECT rc{};
    Selection select(dc, font);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rc, DT_CALCRECT | DT_SINGLELINE);
    return rc.right - rc.left;
}

TEXTMETRICW cardTextMetrics(HDC dc, HFONT font) {
    TEXTMETRICW tm{};
    Selection select(dc, font);
    GetTextMetricsW(dc, &tm);
    return tm;
}

} // namespace velquin
