// The Windows build's PBKDF2 for the lock's tests: the program's own, BCryptDeriveKeyPBKDF2.
#include "pbkdf2_rig.h"

#include "service/pbkdf2_win.h"

namespace velquin::locktest {

Pbkdf2 testPbkdf2() {
    return bcryptPbkdf2();
}

} // namespace velquin::locktest
