#include "render/card_images_win.h"

#include "icons/icons.h"
#include "render/card_layout.h"
#include "render/card_win.h"
#include "render/draw_win.h"
#include "render/gdi_win.h"
#include "render/gdiplus_win.h"
#include "render/picture_key.h"
#include "session/colour.h"
#include "session/async.h"
#include "session/timing.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velquin {

namespace {

// A bitmap kept selected into a DC of its own: selecting a bitmap is far dearer than copying
// a card's pixels under Wine, which asks the display driver about the screen on every select.
struct Picture {
    KeptFrame kept;

    // Copies the w x h pixels at (x, y) of `dc` into the picture; false when it cannot.
    bool take(HDC dc, int x, int y, int w, int h) {
        return fitKept(kept, dc, w, h) && BitBlt(kept.memory.get(), 0, 0, w, h, dc, x, y, SRCCOPY);
    }
    // Puts the picture back at (x, y) of `dc`; false when it holds none.
    bool put(HDC dc, int x, int y) const {
        return kept.previous && BitBlt(dc, x, y, kept.width, kept.height, kept.memory.get(), 0, 0, SRCCOPY);
    }
};

// A card in two pictures: its face, which changes when a text, the icon or the look changes,
// and its countdown's area, which changes a few times a second.
struct CardImage {
    std::optional<std::uint64_t> faceKey; // nothing: `face` holds nothing to reuse
    Picture face;
    CardHit hit;
    std::optional<std::uint64_t> countdownKey; // nothing: `countdown` holds nothing to reuse
    Picture countdown;
    bool painted = false; // since the last forgetUnpaintedCards
};

bool keeping = true;
std::uint64_t copies = 0;

std::unordered_map<const Json*, CardImage>& images() {
    static std::unordered_map<const Json*, CardImage> kept;
    return kept;
}

// The rows of the card that were seen: cut off at the top by the header or the search box, or at
// the bottom by the window's edge. A picture holds only those rows.
void addSeenPart(PictureKey& k, const Rect& r, const Rect& list) {
    k.add(std::clamp(list.top - r.top, 0, r.height()));
    k.add(std::clamp(r.bottom - list.bottom, 0, r.height()));
}

// A member's text as the card draws it, without a copy when it is a string (every tick asks).
void addMember(PictureKey& k, const Json& item, std::string_view field) {
    const Json& v = member(item, field);
    if (v.is_string())
        k.add(std::string_view(v.get_ref<const std::string&>()));
    else
        k.add(std::string_view(str(v)));
}

// Everything the face's pixels depend on.
std::uint64_t faceKey(App& app, const Json& item, const Rect& r, const Rect& list, const ImageRef& image) {
    PictureKey k;
    k.add(r);
    addSeenPart(k, r, list);
    k.add(app.dpi);
    k.add(app.hideCodes);
    k.add(palette(app));
    k.add(app.density);
    k.add(app.countdownStyle);
    // A blank title is drawn as "Velquin": its own text in the key only costs a redraw.
    for (const char* field : {"title", "account", "color", "code", "next_code"})
        addMember(k, item, field);
    const auto mark = copyMarkOn(app.copyMark, &item, std::chrono::steady_clock::now());
    k.add(mark ? static_cast<int>(*mark) + 1 : 0);
    k.add(image.get());
    if (image) {
        k.add(image->HBitmap.get());
        k.add(image->W);
        k.add(image->H);
    }
    return k.take();
}

// Everything the countdown's pixels depend on besides the face: its colour and the integer
// geometry it is drawn with, so the key changes exactly when the ring or bar covers other pixels.
std::uint64_t countdownKey(App& app, HDC dc, const Json& item, const CardParams& p, const CardFrame& f,
                           bool stopwatch, const Rect& r, const Rect& list) {
    PictureKey k;
    addSeenPart(k, r, list);
    const std::string colour = animationColor(item, app.theme);
    k.add(std::string_view(colour));
    const double fraction = progressFraction(app, item);
    if (stopwatch && drawsRingDirectly(dc)) {
        // The ring's own pixels: a tick that moves its end by less than a pixel's worth of
        // coverage leaves the picture as it is.
        k.add(remainingSeconds(app, item));
        const Point c = stopwatchCentre(p, f);
        k.add(stopwatchRingKey(c.x, c.y, p.stopwatch, fraction, rgb(colour), palette(app).Panel, app.dpi));
    } else if (stopwatch) {
        k.add(remainingSeconds(app, item));
        const Point c = stopwatchCentre(p, f);
        const StopwatchMeasures m = stopwatchMeasures(p.stopwatch, app.dpi);
        const Sector sector = sectorPolygon(c.x, c.y, m.disc, fraction);
        k.add(sector.count);
        for (int i = 0; i < sector.count; ++i)
            k.add(sector.points[static_cast<std::size_t>(i)]);
        const auto caps = ringCaps(c.x, c.y, m, fraction);
        k.add(caps.has_value());
        if (caps) k.add(*caps);
    } else {
        k.add(progressFill(f, fraction));
    }
    return k.take();
}

// What both ways to a card need: its icon and its geometry.
struct CardPlace {
    ImageRef image;
    bool stopwatch = false;
    CardParams params;
    CardFrame frame;
    Rect area; // the countdown's
};

CardPlace placeCard(App& app, const ItemRef& item, const Rect& r) {
    CardPlace c;
    // The same call drawCard makes: it also starts the icon's load when one is due.
    c.image = iconFor(app.iconImages, app.iconStore, *item, [post = app.host.post](std::function<void()> fn) {
        enqueueContinuation(post, std::move(fn));
    });
    c.stopwatch = app.countdownStyle == CountdownStyle::Stopwatch;
    c.params = cardParams(app.density, r.width(), !c.stopwatch, app.dpi);
    c.frame = cardFrame(c.params, r.left, r.top, r.width(), r.height());
    c.area = countdownArea(c.params, c.frame, c.stopwatch);
    return c;
}

// The countdown whose key is `countdown`, over the face's pixels in its area: copied when that
// is the kept key, else drawn and taken.
void putCountdown(App& app, HDC dc, const ItemRef& item, const Rect& r, const CardPlace& c, CardImage& kept,
                  std::uint64_t countdown) {
    if (kept.countdownKey == countdown && kept.countdown.put(dc, c.area.left, c.area.top)) return;
    drawCardCountdown(app, dc, *item, r.left, r.top, r.width(), r.height());
    kept.countdownKey.reset();
    if (c.area.width() <= 0 || c.area.height() <= 0) return;
    // GDI+ may still hold drawing of the ring; the picture is taken of the finished countdown.
    GdiFlush();
    if (kept.countdown.take(dc, c.area.left, c.area.top, c.area.width(), c.area.height()))
        kept.countdownKey = countdown;
}

} // namespace

void drawCardKept(App& app, HDC dc, const ItemRef& item, const Rect& r, const Rect& list) {
    // Without GDI+ the ring is drawn by the legacy arc, whose geometry the key does not follow.
    if (!keeping || !item || !gdiplusToken || r.width() <= 0 || r.height() <= 0)
        return drawCard(app, dc, item, r.left, r.top, r.width(), r.height());

    const CardPlace c = placeCard(app, item, r);
    CardImage& kept = images()[item.get()];
    kept.painted = true;
    const std::uint64_t face = faceKey(app, *item, r, list, c.image);
    if (!(kept.faceKey == face && kept.hit.item == item && kept.face.put(dc, r.left, r.top))) {
        kept.faceKey.reset();
        kept.countdownKey.reset();
        const std::size_t hits = app.cardHits.size();
        drawCardFace(app, dc, item, r.left, r.top, r.width(), r.height());
        if (app.cardHits.size() != hits + 1) return;
        kept.hit = app.cardHits.back();
        app.cardHits.pop_back();
        if (kept.face.take(dc, r.left, r.top, r.width(), r.height())) kept.faceKey = face;
    } else {
        ++copies;
    }
    app.cardHits.push_back(kept.hit);
    putCountdown(app, dc, item, r, c, kept, countdownKey(app, dc, *item, c.params, c.frame, c.stopwatch, r, list));
}

std::optional<Rect> redrawCountdownKept(App& app, HDC dc, const ItemRef& item, const Rect& r, const Rect& list) {
    if (!keeping || !item || !gdiplusToken || r.width() <= 0 || r.height() <= 0) return std::nullopt;
    const auto found = images().find(item.get());
    if (found == images().end()) return std::nullopt;
    CardImage& kept = found->second;
    const CardPlace c = placeCard(app, item, r);
    if (!kept.faceKey || kept.hit.item != item || *kept.faceKey != faceKey(app, *item, r, list, c.image))
        return std::nullopt;
    const std::uint64_t countdown = countdownKey(app, dc, *item, c.params, c.frame, c.stopwatch, r, list);
    if (kept.countdownKey == countdown) return Rect{};
    // The face's own pixels under the countdown first: a ring is drawn over them, not over the
    // ring it replaces.
    const Rect& a = c.area;
    if (a.width() > 0 && a.height() > 0 &&
        !BitBlt(dc, a.left, a.top, a.width(), a.height(), kept.face.kept.memory.get(), a.left - r.left,
                a.top - r.top, SRCCOPY))
        return std::nullopt;
    putCountdown(app, dc, item, r, c, kept, countdown);
    return a;
}

void forgetUnpaintedCards() {
    if (!keeping) return;
    auto& kept = images();
    std::erase_if(kept, [](const auto& entry) { return !entry.second.painted; });
    for (auto& [item, image] : kept)
        image.painted = false;
}

void keepCardImages(bool on) { keeping = on; }

std::uint64_t cardsCopied() { return copies; }

} // namespace velquin
