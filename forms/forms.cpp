/*
 * Lays out a form window as pixel rectangles, turns colours into text and passes form requests to
 * the host. The layout functions work in 96-DPI numbers and scale them through px. The field
 * functions share rowOffset, so the label, box and control of one field move down together.
 */
#include "forms/forms.h"

#include "service/json_value.h"

#include <algorithm>
#include <cstdio>

namespace velquin {

namespace {

Rect scaled(int left, int top, int right, int bottom, int dpi) {
    return {px(left, dpi), px(top, dpi), px(right, dpi), px(bottom, dpi)};
}

int rowOffset(int index) {
    return 82 * index;
}

} // namespace

int formHeight(int fields, int dpi) {
    return px(88 * fields + 190, dpi);
}

Point formMinTrackSize(int fields, int dpi) {
    // With one field the form's own height is 88 + 190 = 278, so 278 wins; with five it is 630 and
    // the 560 applies.
    return {px(kFormMinTrackWidth, dpi), std::min(px(kFormMinTrackHeight, dpi), formHeight(fields, dpi))};
}

Point formOrigin(const std::optional<Rect>& owner, int fields, int dpi) {
    if (!owner) return {px(300, dpi), px(180, dpi)};
    const int x = owner->left + (owner->width() - px(kFormWidth, dpi)) / 2;
    const int y = owner->top + (owner->height() - formHeight(fields, dpi)) / 2;
    return {std::max(0, x), std::max(0, y)};
}

bool isColourField(const FieldSpec& field) {
    return field.Key == "color";
}

bool isLinkCodeDisplay(const FieldSpec& field) {
    return field.Key == "link_code_display";
}

Rect fieldControlRect(const FieldSpec& field, int index, int dpi) {
    const int r = rowOffset(index);
    if (isColourField(field)) return scaled(36, 114 + r, 36 + 430, 114 + r + 40, dpi);
    if (isLinkCodeDisplay(field)) return scaled(36, 113 + r, 36 + 430, 113 + r + 42, dpi);
    return scaled(36, 120 + r, 36 + 430, 120 + r + 28, dpi);
}

Rect fieldBoxRect(int index, int dpi) {
    const int r = rowOffset(index);
    return scaled(26, 112 + r, 476, 156 + r, dpi);
}

Rect fieldLabelRect(int index, int clientRight, int dpi) {
    const int r = rowOffset(index);
    return {px(26, dpi), px(82 + r, dpi), clientRight - px(26, dpi), px(102 + r, dpi)};
}

Rect formHeadingRect(int clientRight, int dpi) {
    return {px(26, dpi), px(18, dpi), clientRight - px(26, dpi), px(56, dpi)};
}

FormButtons formButtons(int fields, int dpi) {
    // The last field's box ends at 74 + 82 * fields, so the row starts 30 below it: for two
    // fields, 238 and 268.
    const int y = 82 * fields + 104;
    return {scaled(216, y, 216 + 150, y + 42, dpi), scaled(376, y, 376 + 100, y + 42, dpi),
            scaled(26, y, 26 + 120, y + 40, dpi)};
}

std::string initialColour(const FieldSpec& field) {
    return strOr(Json(field.Value), kDefaultCardColour);
}

std::string colorRefHex(std::uint32_t c) {
    // Seven characters and the terminating null fill the array exactly; 0x00F6823B gives #3B82F6.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned>(c & 0xFF),
                  static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
    return text;
}

FormResult runForm(App& app, formReq& req) {
    // An unset host callback is answered like a cancelled form, so callers need no separate check.
    if (!app.host.runForm) return cancelledResult();
    return app.host.runForm(app, req);
}

} // namespace velquin
