/*
 * Turns premultiplied pixels into GDI bitmaps, draws them, and builds the logo from a resource of
 * the program. For the logo, decodeLogoImage finds the bytes and decodeImage decodes them through
 * WIC, then passes ownedDIBBitmap to imageToBits, which calls back here for the bitmap. Any step
 * that fails yields an empty result, an error or a null logo.
 */
#include "icons/icons_win.h"

#include "service/api.h"
#include "assets/resource_ids.h"

#include <cstring>
#include <type_traits>

namespace velquin {

// The shared header declares the handle type without windows.h; this stops the build if the two
// ever differ.
static_assert(std::is_same_v<BitmapHandle, HBITMAP>);

std::shared_ptr<iconStore> newIconStore(const APIClient& client) {
    return newIconStore(client, IconStoreOptions{wicImageDecoder(), bcryptSha256()});
}

UniqueBitmap createDIBBitmap(const imageBits& bits) {
    if (bits.W <= 0 || bits.H <= 0 || bits.Pix.empty() ||
        bits.Pix.size() != static_cast<std::size_t>(bits.W) * static_cast<std::size_t>(bits.H) * 4)
        return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bits.W;
    info.bmiHeader.biHeight = -bits.H; // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(bits.Pix.size());
    void* pixels = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (!bitmap || !pixels) return {};
    // Rows of 32-bit pixels need no padding, so one copy fills the section. The size test at the
    // top keeps it within bounds.
    std::memcpy(pixels, bits.Pix.data(), bits.Pix.size());
    return bitmap;
}

namespace {

void deleteBitmap(BitmapHandle h) {
    DeleteObject(h);
}

} // namespace

BitmapOwner ownedDIBBitmap(const imageBits& bits) {
    // Ownership moves from one smart pointer to the other; a null handle stays null and its
    // deleter is not run.
    return BitmapOwner(createDIBBitmap(bits).release(), BitmapDeleter{deleteBitmap});
}

void drawImage(HDC dc, const imageBits* bits, int left, int top, int width, int height) {
    if (!bits || !bits->HBitmap) return;
    UniqueMemoryDC memory(CreateCompatibleDC(dc));
    if (!memory) return;
    const HGDIOBJ previous = SelectObject(memory.get(), bits->HBitmap.get());
    // A constant alpha of 255 leaves the per-pixel alpha in charge, and AC_SRC_ALPHA expects the
    // premultiplied colours that imageToBits writes.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, left, top, width, height, memory.get(), 0, 0, bits->W, bits->H, blend);
    // The bitmap must be out of the memory DC before that DC is deleted, and free to be selected
    // again at the next paint.
    SelectObject(memory.get(), previous);
}

Result<imageBits> decodeImage(std::string_view bytes) {
    auto image = decodeIcon(bytes, wicImageDecoder(), kMaxImageSide);
    if (!image) return std::unexpected(image.error());
    return imageToBits(*image, ownedDIBBitmap);
}

ImageRef decodeLogoImage(HMODULE module) {
    if (!module) module = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDR_LOGO_PNG), RT_RCDATA);
    if (!found) return nullptr;
    const HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, found);
    if (!data || size == 0) return nullptr;
    auto bits = decodeImage(std::string_view(static_cast<const char*>(data), size));
    if (!bits) return nullptr;
    return std::make_shared<const imageBits>(std::move(*bits));
}

} // namespace velquin
