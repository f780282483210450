#include "render/fonts_win.h"

#include "session/scale.h"

#include "render/gdi_win.h"

#include <array>
#include <set>
#include <string>

namespace velquin {

HFONT fontBody = nullptr;
HFONT fontSmall = nullptr;
HFONT fontTitle = nullptr;
HFONT fontDisplay = nullptr;
HFONT fontButton = nullptr;

std::map<std::pair<int, int>, HFONT> cardFonts;

namespace {

// Selecting a font into a context is the dearest step of measuring (under Wine it costs more
// than drawing the text), and the cards measure the same few texts on every frame. Measures are
// remembered only for the fonts made here, which are never deleted, so no handle value can be
// reused by another font while an entry still names it.
std::set<HFONT> lastingFonts;

struct WidthKey {
    HFONT font;
    std::string text;
};
struct WidthProbe {
    HFONT font;
    std::string_view text;
};
struct WidthOrder {
    using is_transparent = void;
    template <class A, class B> bool operator()(const A& a, const B& b) const {
        if (a.font != b.font) return a.font < b.font;
        return std::string_view(a.text) < std::string_view(b.text);
    }
};

// Codes change every period, so old texts are dropped wholesale once there are this many.
constexpr std::size_t kMaxWidths = 1024;
std::map<WidthKey, int, WidthOrder> widths;
std::map<HFONT, TEXTMETRICW> metrics;

HFONT lasting(HFONT font) {
    if (font) lastingFonts.insert(font);
    return font;
}

} // namespace

// Where Segoe UI is missing (Wine, a stripped-down system) the font mapper picks a stand-in; the
// family asks it for a sans face, like the one the design is drawn in.
HFONT createFont(int height, int weight) {
    return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_SWISS, L"Segoe UI");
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
    // One set per DPI the window has been on. A set is never deleted: controls and forms of the
    // old DPI may still hold its fonts until they are told of the new ones, and a monitor move
    // back finds its fonts ready.
    static std::map<int, std::array<HFONT, std::size(shared)>> sets;
    auto& set = sets[dpi];
    for (std::size_t i = 0; i < std::size(shared); ++i) {
        if (!set[i]) set[i] = lasting(createFont(px(shared[i].height, dpi), shared[i].weight));
        *shared[i].font = set[i];
    }
}

HFONT cardFont(int height, int weight) {
    HFONT& slot = cardFonts[{height, weight}];
    if (!slot) slot = lasting(createFont(height, weight));
    return slot;
}

int cardTextWidth(HDC dc, std::string_view text, HFONT font) {
    const bool remember = lastingFonts.contains(font);
    if (remember)
        if (const auto known = widths.find(WidthProbe{font, text}); known != widths.end())
            return known->second;
    const std::wstring wide = w(text);
    RECT rc{};
    int measured = 0;
    {
        Selection select(dc, font);
        measured =
            DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rc, DT_CALCRECT | DT_SINGLELINE);
    }
    const int width = rc.right - rc.left;
    if (remember && measured != 0) {
        if (widths.size() >= kMaxWidths) widths.clear();
        widths.emplace(WidthKey{font, std::string(text)}, width);
    }
    return width;
}

TEXTMETRICW cardTextMetrics(HDC dc, HFONT font) {
    const bool remember = lastingFonts.contains(font);
    if (remember)
        if (const auto known = metrics.find(font); known != metrics.end()) return known->second;
    TEXTMETRICW tm{};
    bool measured = false;
    {
        Selection select(dc, font);
        measured = GetTextMetricsW(dc, &tm) != FALSE;
    }
    if (remember && measured) metrics.emplace(font, tm);
    return tm;
}

} // namespace velquin
