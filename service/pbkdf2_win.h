#pragma once
// The system's PBKDF2-HMAC-SHA256 (BCryptDeriveKeyPBKDF2).
#include "service/pbkdf2.h"

namespace velquin {

Pbkdf2 bcryptPbkdf2();

} // namespace velquin
