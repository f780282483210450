/*
 * Places the lock screen's parts by arithmetic alone: one centred column gives the left and right
 * edges, fixed offsets give the heights, and the parts below the Unlock button move down when
 * Windows Hello is offered.
 */
#include "render/lock_screen.h"

#include "session/scale.h"

#include <algorithm>

namespace velquin {

LockScreenLayout lockScreenLayout(int clientWidth, int dpi, bool hello) {
    const auto s = [dpi](int value96) { return px(value96, dpi); };
    const int column = clientWidth >= s(440) ? s(380) : std::max(s(280), clientWidth - s(50));
    const int left = (clientWidth - column) / 2, right = left + column;
    const int cx = clientWidth / 2;
    LockScreenLayout l;
    l.logo = {cx - s(42), s(40), cx + s(42), s(124)};
    l.heading = {left - s(40), s(138), right + s(40), s(176)};
    l.label = {left + s(2), s(206), right, s(228)};
    l.shell = {left, s(232), right, s(278)};
    l.box = {left + s(10), s(241), right - s(10), s(269)};
    l.unlock = {left, s(296), right, s(340)};
    // 12 below the Unlock button. Without Hello the link starts at 356; with it, next becomes 408
    // and the link starts at 412.
    int next = 352;
    if (hello) {
        l.hello = {left, s(next), right, s(next + 44)};
        next += 56;
    }
    l.forgot = {cx - s(80), s(next + 4), cx + s(80), s(next + 28)};
    l.status = {left, s(next + 40), right, s(next + 84)};
    return l;
}

} // namespace velquin
