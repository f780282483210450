#include "shell/window_sight.h"

#include <algorithm>
#include <vector>

namespace velquin {

namespace {

constexpr std::size_t kMostPieces = 256;

// The parts of `r` outside `cut`, appended to `out`: the bands above and below it, then the
// pieces left and right of it between them.
void subtract(const Rect& r, const Rect& cut, std::vector<Rect>& out) {
    const Rect overlap{std::max(r.left, cut.left), std::max(r.top, cut.top), std::min(r.right, cut.right),
                       std::min(r.bottom, cut.bottom)};
    if (overlap.width() <= 0 || overlap.height() <= 0) {
        out.push_back(r);
        return;
    }
    if (r.top < overlap.top) out.push_back({r.left, r.top, r.right, overlap.top});
    if (overlap.bottom < r.bottom) out.push_back({r.left, overlap.bottom, r.right, r.bottom});
    if (r.left < overlap.left) out.push_back({r.left, overlap.top, overlap.left, overlap.bottom});
    if (overlap.right < r.right) out.push_back({overlap.right, overlap.top, r.right, overlap.bottom});
}

} // namespace

bool coveredBy(const Rect& target, std::span<const Rect> covers) {
    if (target.width() <= 0 || target.height() <= 0) return true;
    std::vector<Rect> open{target}, next;
    for (const Rect& cover : covers) {
        next.clear();
        for (const Rect& r : open)
            subtract(r, cover, next);
        open.swap(next);
        if (open.empty()) return true;
        if (open.size() > kMostPieces) return false;
    }
    return false;
}

} // namespace velquin
