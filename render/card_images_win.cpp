#include "render/card_images_win.h"

#include "icons/icons.h"
#include "render/card_layout.h"
#include "render/card_win.h"
#include "render/draw_win.h"
#include "render/gdi_win.h"
#include "render/gdiplus_win.h"
#include "session/async.h"
#include "session/timing.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace velquin {

namespace {

struct CardImage {
    std::string key;
    UniqueBitmap bitmap;
    int width = 0, height = 0;
    CardHit hit;
    bool painted = false; // since the last forgetUnpaintedCards
};

bool keeping = true;
std::uint64_t copies = 0;

std::unordered_map<const Json*, CardImage>& images() {
    static std::unordered_map<const Json*, CardImage> kept;
    return kept;
}

class Key {
  public:
    template <class T> void add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void add(std::string_view text) {
        add(text.size());
        bytes_.append(text);
    }
    std::string take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

// Everything drawCard's pixels depend on, in one string. The countdown enters as the integer
// geometry it is drawn with, so the key changes exactly when the ring or bar covers other pixels.
std::string cardKey(App& app, const Json& item, const Rect& r, const ImageRef& image) {
    Key k;
    k.add(r);
    k.add(app.dpi);
    k.add(app.hideCodes);
    k.add(palette(app));
    k.add(std::string_view(app.density));
    k.add(std::string_view(app.animationStyle));
    k.add(std::string_view(strOr(item, "title", "Velquin")));
    for (const char* field : {"account", "color", "code", "next_code"})
        k.add(std::string_view(str(item, field)));
    k.add(std::string_view(animationColor(item, app.theme)));
    k.add(image.get());
    if (image) {
        k.add(image->HBitmap.get());
        k.add(image->W);
        k.add(image->H);
    }

    const bool stopwatch = app.animationStyle == "stopwatch";
    const CardParams p = cardParams(app.density, r.width(), !stopwatch, app.dpi);
    const CardFrame f = cardFrame(p, r.left, r.top, r.width(), r.height());
    const double fraction = progressFraction(app, item);
    if (stopwatch) {
        k.add(remainingSeconds(app, item));
        const int cx = f.contentRight - p.stopwatch / 2, cy = f.blockTop + p.stopwatch / 2;
        const StopwatchMeasures m = stopwatchMeasures(p.stopwatch, app.dpi);
        const Sector sector = sectorPolygon(cx, cy, m.disc, fraction);
        k.add(sector.count);
        for (int i = 0; i < sector.count; ++i)
            k.add(sector.points[static_cast<std::size_t>(i)]);
        const auto caps = ringCaps(cx, cy, m, fraction);
        k.add(caps.has_value());
        if (caps) k.add(*caps);
    } else {
        k.add(progressFill(f, fraction));
    }
    return k.take();
}

} // namespace

void drawCardKept(App& app, HDC dc, const ItemRef& item, const Rect& r) {
    // Without GDI+ the ring is drawn by the legacy arc, whose geometry the key does not follow.
    if (!keeping || !item || !gdiplusToken || r.width() <= 0 || r.height() <= 0)
        return drawCard(app, dc, item, r.left, r.top, r.width(), r.height());

    // The same call drawCard makes: it also starts the icon's load when one is due.
    const ImageRef image =
        iconFor(app.iconImages, app.iconStore, *item, [post = app.window.post](std::function<void()> fn) {
            enqueueContinuation(post, std::move(fn));
        });
    std::string key = cardKey(app, *item, r, image);
    CardImage& kept = images()[item.get()];
    kept.painted = true;
    if (kept.bitmap && kept.key == key && kept.hit.item == item) {
        const BitmapSource source(kept.bitmap.get());
        if (source.dc() &&
            BitBlt(dc, r.left, r.top, kept.width, kept.height, source.dc(), 0, 0, SRCCOPY)) {
            app.cardHits.push_back(kept.hit);
            ++copies;
            return;
        }
    }

    const std::size_t hits = app.cardHits.size();
    drawCard(app, dc, item, r.left, r.top, r.width(), r.height());
    kept.key.clear();
    if (app.cardHits.size() != hits + 1) return;
    if (!kept.bitmap || kept.width != r.width() || kept.height != r.height()) {
        kept.bitmap.reset(CreateCompatibleBitmap(dc, r.width(), r.height()));
        kept.width = kept.bitmap ? r.width() : 0;
        kept.height = kept.bitmap ? r.height() : 0;
    }
    if (!kept.bitmap) return;
    // GDI+ may still hold drawing of the ring; the picture is taken of the finished card.
    GdiFlush();
    const BitmapSource target(kept.bitmap.get());
    if (!target.dc() || !BitBlt(target.dc(), 0, 0, r.width(), r.height(), dc, r.left, r.top, SRCCOPY)) return;
    kept.key = std::move(key);
    kept.hit = app.cardHits.back();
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
