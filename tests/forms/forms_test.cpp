// The form window's geometry and the colour texts of colour fields.
#include "forms/forms.h"

#include <gtest/gtest.h>

namespace velquin {
namespace {

// A field adds 88 to the height but moves the button row down by only 82, so the two are pinned
// apart: three fields give 88 x 3 + 190 = 454 and 82 x 3 + 104 = 350.
TEST(FormGeometry, SizesAndButtonRowFollowTheFieldCount) {
    struct Case {
        int fields;
        int height;
        int buttonRow;
    };
    for (const Case c : {Case{1, 278, 186}, Case{2, 366, 268}, Case{3, 454, 350}, Case{4, 542, 432}}) {
        SCOPED_TRACE(c.fields);
        EXPECT_EQ(formHeight(c.fields), c.height);
        const FormButtons b = formButtons(c.fields);
        EXPECT_EQ(b.submit, (Rect{216, c.buttonRow, 366, c.buttonRow + 42}));
        EXPECT_EQ(b.cancel, (Rect{376, c.buttonRow, 476, c.buttonRow + 42}));
        EXPECT_EQ(b.danger, (Rect{26, c.buttonRow, 146, c.buttonRow + 40}));
    }
}

// The key picks the control's height, the index its row, 82 apart. An edit at index 2 starts at
// 120 + 2 x 82 = 284 and is 28 high; the colour control at index 3 starts 6 above its line, at
// 360, and is 40 high.
TEST(FormGeometry, ControlsByFieldKindAndRow) {
    struct Case {
        const char* key;
        int index;
        Rect control;
    };
    const Case cases[] = {
        {"name", 0, {36, 120, 466, 148}},
        {"title", 2, {36, 284, 466, 312}},
        {"color", 3, {36, 360, 466, 400}},
        {"link_code_display", 0, {36, 113, 466, 155}},
        {"Color", 1, {36, 202, 466, 230}}, // keys are compared case-sensitively
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(fieldControlRect(FieldSpec{c.key, "", false, ""}, c.index), c.control);
    }
    // The box reaches 10 past an ordinary control at the sides and 8 above and below it.
    EXPECT_EQ(fieldBoxRect(1), (Rect{26, 194, 476, 238}));
    EXPECT_EQ(fieldLabelRect(1, 504), (Rect{26, 164, 478, 184}));
    EXPECT_EQ(formHeadingRect(504), (Rect{26, 18, 478, 56}));
}

// Half the difference in size is added to the owner's corner, then a negative coordinate becomes
// zero. Two fields make a form of 520 x 366, so x = 100 + (500 - 520) / 2 = 90 and y = 50 + (700 -
// 366) / 2 = 217.
TEST(FormGeometry, CentredOnTheOwnerAndNeverNegative) {
    struct Case {
        const char* name;
        std::optional<Rect> owner;
        int fields;
        Point origin;
    };
    const Case cases[] = {
        {"no owner", std::nullopt, 2, {300, 180}},
        {"owner 500 x 700 at (100, 50)", Rect{100, 50, 600, 750}, 2, {90, 217}},
        {"odd remainder truncates", Rect{0, 0, 501, 701}, 1, {0, 211}},
        {"small owner near the corner", Rect{5, 5, 305, 205}, 4, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formOrigin(c.owner, c.fields), c.origin);
    }
}

TEST(FormGeometry, ScalesWithTheDpi) {
    EXPECT_EQ(formHeight(1, 144), 417);
    EXPECT_EQ(formButtons(1, 144).submit, (Rect{324, 279, 549, 342}));
    EXPECT_EQ(formOrigin(std::nullopt, 1, 192), (Point{600, 360}));
}

// The least height is the form's own height up to a cap of 560: five fields need 630 and get 560,
// or 840 at 144 DPI.
TEST(FormGeometry, TheMinimumSizeNeverStretchesAFormBeyondItsFields) {
    struct Case {
        int fields, dpi;
        Point least;
    } cases[] = {
        {1, 96, {390, 278}},  {2, 96, {390, 366}},  {4, 96, {390, 542}}, {5, 96, {390, 560}},
        {6, 96, {390, 560}},  {1, 144, {585, 417}}, {5, 144, {585, 840}}, {2, 192, {780, 732}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formMinTrackSize(c.fields, c.dpi), c.least) << c.fields << " fields at " << c.dpi << " DPI";
        EXPECT_LE(formMinTrackSize(c.fields, c.dpi).y, formHeight(c.fields, c.dpi));
    }
}

TEST(ColourField, StartsAtItsValueOrTheDefaultBlue) {
    EXPECT_EQ(initialColour(FieldSpec{"color", "", false, ""}), "#3B82F6");
    EXPECT_EQ(initialColour(FieldSpec{"color", "", false, " \t"}), "#3B82F6");
    EXPECT_EQ(initialColour(FieldSpec{"color", "", false, "#aa00cc"}), "#aa00cc");
}

// A COLORREF holds red in its lowest byte, so 0x00F6823B is written out from the low end: 3B, 82,
// F6.
TEST(ColourField, ColorRefHexIsUpperCaseRedGreenBlue) {
    struct Case {
        std::uint32_t ref;
        const char* hex;
    };
    for (const Case c : {Case{0x00F6823B, "#3B82F6"}, Case{0, "#000000"}, Case{0x00FFFFFF, "#FFFFFF"},
                         Case{0x0A0B0C0D, "#0D0C0B"}}) // the top byte is not a colour
        EXPECT_EQ(colorRefHex(c.ref), c.hex) << std::hex << c.ref;
}

// No driver thread plays the user here, so the call has to return by itself instead of waiting in
// a message loop.
TEST(RunForm, WithoutAWindowIsCancelled) {
    App app;
    formReq req;
    EXPECT_EQ(runForm(app, req), cancelledResult());
}

} // namespace
} // namespace velquin
