#pragma once
// The platform half of the icons: WIC decoding of PNG, JPEG and GIF, SHA-256 through BCrypt,
// the device bitmaps of imageBits, their alpha-blended drawing and the built-in logo.
#include "icons/icons.h"
#include "service/handle_win.h"

#include <windows.h>

#include <memory>
#include <string_view>

namespace velquin {

struct APIClient;

// Decodes PNG, JPEG and GIF (the first frame) with WIC into straight-alpha BGRA, scaled by
// WIC's scaler when a `maxSide` is asked for.
ImageDecoder wicImageDecoder();

// SHA-256 through BCrypt.
Sha256 bcryptSha256();

// The program's store: the client's transport and jar, WIC and BCrypt.
std::shared_ptr<iconStore> newIconStore(const APIClient& client);

// A 32-bit top-down DIB section holding a copy of `bits.Pix`; empty when it cannot be made.
UniqueBitmap createDIBBitmap(const imageBits& bits);

// createDIBBitmap in the form IconImages::createBitmap and imageToBits take.
BitmapOwner ownedDIBBitmap(const imageBits& bits);

// Draws the whole bitmap scaled into the rectangle, blended by its per-pixel alpha. Nothing
// when `bits` or its bitmap is missing.
void drawImage(HDC dc, const imageBits* bits, int left, int top, int width, int height);

// decodeIcon with WIC at up to kMaxImageSide a side (the logo is drawn larger than any icon),
// then imageToBits with a DIB section.
Result<imageBits> decodeImage(std::string_view bytes);

// The logo: the PNG resource IDR_LOGO_PNG of `module` (the exe when null), decoded once at
// start. Null when it is missing or does not decode.
ImageRef decodeLogoImage(HMODULE module = nullptr);

} // namespace velquin
