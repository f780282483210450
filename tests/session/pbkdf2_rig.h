#pragma once
// The PBKDF2 the lock's tests derive with: the program's BCrypt in the Windows build, OpenSSL's in
// the native build, where BCrypt does not exist.
#include "service/pbkdf2.h"

namespace velquin::locktest {

Pbkdf2 testPbkdf2();

} // namespace velquin::locktest
