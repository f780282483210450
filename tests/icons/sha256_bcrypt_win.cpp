// The tests' SHA-256 in the Windows build: the program's own.
#include "icon_fakes.h"
#include "icons/icons_win.h"

namespace iconfakes {

Sha256 testSha256() {
    return bcryptSha256();
}

} // namespace iconfakes
