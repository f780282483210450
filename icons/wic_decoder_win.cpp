#include "icons/icons_win.h"

#include "service/com_win.h"

#include <wincodec.h>

#include <string>

namespace velquin {

namespace {

Error wicError(const char* call, HRESULT hr) {
    return decodeError(win32CallError(call, static_cast<unsigned long>(hr)));
}

const GUID& containerOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::jpeg: return GUID_ContainerFormatJpeg;
    case ImageFormat::gif: return GUID_ContainerFormatGif;
    default: return GUID_ContainerFormatPng;
    }
}

Result<DecodedImage> wicDecode(std::string_view bytes, ImageFormat format, int maxSide) {
    if (format == ImageFormat::webp) return std::unexpected(decodeError("image: WebP is not decoded by WIC"));
    if (bytes.size() > kMaxIconBytes) return std::unexpected(plainError(std::string(kIconFileTooLarge)));
    // Background tasks are plain threads: each decode joins the multithreaded apartment for its
    // own duration. A thread that already lives in another apartment (the UI thread after a file
    // dialog) keeps it, and WIC works there as well.
    const ComApartment apartment{COINIT_MULTITHREADED};
    ComRef<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()));
    if (FAILED(hr)) return std::unexpected(wicError("CoCreateInstance(WICImagingFactory)", hr));

    ComRef<IWICStream> stream;
    if (FAILED(hr = factory->CreateStream(stream.put())))
        return std::unexpected(wicError("CreateStream", hr));
    auto* data = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    if (FAILED(hr = stream->InitializeFromMemory(data, static_cast<DWORD>(bytes.size()))))
        return std::unexpected(wicError("InitializeFromMemory", hr));

    // The decoder of the format the signature named, never one WIC picks by itself, so that
    // no other installed codec gets to read bytes from the network.
    ComRef<IWICBitmapDecoder> decoder;
    if (FAILED(hr = factory->CreateDecoder(containerOf(format), nullptr, decoder.put())))
        return std::unexpected(wicError("CreateDecoder", hr));
    if (FAILED(hr = decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)))
        return std::unexpected(wicError("IWICBitmapDecoder::Initialize", hr));
    ComRef<IWICBitmapFrameDecode> frame;
    if (FAILED(hr = decoder->GetFrame(0, frame.put()))) return std::unexpected(wicError("GetFrame", hr));
    UINT width = 0, height = 0;
    if (FAILED(hr = frame->GetSize(&width, &height))) return std::unexpected(wicError("GetSize", hr));
    if (!withinPixelLimit(width, height)) return std::unexpected(plainError(std::string(kIconTooManyPixels)));

    // A large picture goes through WIC's scaler, which pulls source rows as it writes the
    // smaller ones, so the copy below is the only buffer of ours and holds the smaller size.
    const PictureSize size = fitWithin(width, height, maxSide);
    ComRef<IWICBitmapScaler> scaler;
    IWICBitmapSource* source = frame.p;
    if (size.width != static_cast<int>(width) || size.height != static_cast<int>(height)) {
        if (FAILED(hr = factory->CreateBitmapScaler(scaler.put())))
            return std::unexpected(wicError("CreateBitmapScaler", hr));
        if (FAILED(hr = scaler->Initialize(frame.p, static_cast<UINT>(size.width), static_cast<UINT>(size.height),
                                           WICBitmapInterpolationModeFant)))
            return std::unexpected(wicError("IWICBitmapScaler::Initialize", hr));
        source = scaler.p;
    }
    ComRef<IWICBitmapSource> converted;
    if (FAILED(hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, source, converted.put())))
        return std::unexpected(wicError("WICConvertBitmapSource", hr));
    DecodedImage image;
    image.width = size.width;
    image.height = size.height;
    const UINT stride = static_cast<UINT>(size.width) * 4;
    image.bgra.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height));
    if (FAILED(hr = converted->CopyPixels(nullptr, stride, static_cast<UINT>(image.bgra.size()), image.bgra.data())))
        return std::unexpected(wicError("CopyPixels", hr));
    return image;
}

} // namespace

ImageDecoder wicImageDecoder() {
    return ImageDecoder{wicDecode};
}

} // namespace velquin
