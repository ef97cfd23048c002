/*
 * Drives the thumbnail provider the way the Shell's thumbnail cache does. Handler::load either
 * binds DllGetClassObject from a given DLL or leaves it null, in which case render goes through
 * CoCreateInstance of the registered class. render makes a fresh provider object, initializes it
 * with a read stream, queries IThumbnailProvider, asks for one thumbnail and copies the returned
 * HBITMAP into top-down BGRA pixels. Each failure comes back as an HRESULT plus the name of the
 * failed step, and classify sorts the pixels into a drawing, an empty image or a fallback.
 */
#include "handler.h"

#include <propsys.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/unique_resource.h"

using Microsoft::WRL::ComPtr;

namespace thumbhost {
namespace {

// {A884A812-58FD-47D5-BDA6-4FAB4FABDCD9}
constexpr CLSID kProviderClsid = {
    0xA884A812, 0x58FD, 0x47D5, {0xBD, 0xA6, 0x4F, 0xAB, 0x4F, 0xAB, 0xDC, 0xD9}};

// Outcome of a failed step: its HRESULT, the step's name for the report, and no thumbnail.
RenderOutcome failure(HRESULT hr, std::string step) { return {hr, std::move(step), std::nullopt}; }

// Reads the pixels with GetDIBits into rows that run top-down whatever the
// section's own orientation.
std::optional<Thumbnail> read_bitmap(HBITMAP bitmap) {
    BITMAP bm{};
    // GetObjectW returns the bytes it wrote, so anything short of a whole BITMAP means the handle
    // is not a bitmap this code can read.
    if (::GetObjectW(bitmap, sizeof(bm), &bm) != sizeof(bm)) return std::nullopt;
    // With 32 bits per pixel every row is width times 4 bytes with no padding, so a 16 by 16
    // thumbnail fills exactly 1024 bytes.
    if (bm.bmBitsPixel != 32 || bm.bmWidth <= 0 || bm.bmHeight <= 0) return std::nullopt;
    Thumbnail thumbnail;
    thumbnail.width = static_cast<std::uint32_t>(bm.bmWidth);
    thumbnail.height = static_cast<std::uint32_t>(bm.bmHeight);
    thumbnail.bgra.resize(std::size_t{thumbnail.width} * 4 * thumbnail.height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks GetDIBits for top-down rows, whichever way the section itself is
    // stored.
    info.bmiHeader.biHeight = -bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const tarnvik::UniqueScreenDc screen(::GetDC(nullptr));
    const int rows = ::GetDIBits(screen.get(), bitmap, 0, thumbnail.height, thumbnail.bgra.data(),
                                 &info, DIB_RGB_COLORS);
    // A short row count means part of the buffer was never filled, so nothing is returned rather
    // than a half-read image.
    if (rows != static_cast<int>(thumbnail.height)) return std::nullopt;
    return thumbnail;
}

}  // namespace

// An empty path gives a Handler with no module and no function pointer, which render takes as the
// cue to use COM registration; an unloadable DLL or one without the export fills error and gives
// nothing.
std::optional<Handler> Handler::load(const std::filesystem::path& dll, std::string& error) {
    Handler handler;
    if (dll.empty()) return handler;  // CoCreateInstance of the registered class
    handler.module_.reset(::LoadLibraryW(dll.c_str()));
    if (!handler.module_) {
        error = "cannot load " + dll.string() + " (error " + std::to_string(::GetLastError()) + ")";
        return std::nullopt;
    }
    // The pointer stays valid only while module_ keeps the DLL loaded, so both live in the same
    // Handler.
    handler.get_class_object_ = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(::GetProcAddress(handler.module_.get(), "DllGetClassObject")));
    if (!handler.get_class_object_) {
        error = dll.string() + " has no DllGetClassObject";
        return std::nullopt;
    }
    return handler;
}

// The source's pointer is nulled so a moved-from Handler cannot call into a module it no longer
// holds.
Handler::Handler(Handler&& other) noexcept
    : module_(std::move(other.module_)),
      get_class_object_(std::exchange(other.get_class_object_, nullptr)) {}

RenderOutcome Handler::render(const std::filesystem::path& file, std::uint32_t size) const {
    ComPtr<IStream> stream;
    // Opens an existing file for reading without denying others access; the stream is released
    // when this call returns.
    if (HRESULT hr = ::SHCreateStreamOnFileEx(file.c_str(), STGM_READ | STGM_SHARE_DENY_NONE,
                                              FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &stream);
        FAILED(hr)) {
        return failure(hr, "open");
    }
    return render(stream.Get(), size);
}

RenderOutcome Handler::render(IStream* stream, std::uint32_t size) const {
    ComPtr<IInitializeWithStream> initialize;
    // A bound DllGetClassObject means the DLL given to load; otherwise COM finds the registered
    // in-process server.
    if (get_class_object_) {
        ComPtr<IClassFactory> factory;
        if (HRESULT hr = get_class_object_(kProviderClsid, IID_PPV_ARGS(&factory)); FAILED(hr)) {
            return failure(hr, "DllGetClassObject");
        }
        if (HRESULT hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(&initialize)); FAILED(hr)) {
            return failure(hr, "CreateInstance");
        }
    } else if (HRESULT hr = ::CoCreateInstance(kProviderClsid, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_PPV_ARGS(&initialize));
               FAILED(hr)) {
        return failure(hr, "CoCreateInstance");
    }

    // Initialization comes before asking the same object for IThumbnailProvider, the order the
    // Shell uses.
    if (HRESULT hr = initialize->Initialize(stream, STGM_READ); FAILED(hr)) {
        return failure(hr, "Initialize");
    }
    ComPtr<IThumbnailProvider> provider;
    if (HRESULT hr = initialize.As(&provider); FAILED(hr)) return failure(hr, "QueryInterface");

    tarnvik::UniqueHbitmap bitmap;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    if (HRESULT hr = provider->GetThumbnail(size, bitmap.put(), &alpha); FAILED(hr)) {
        return failure(hr, "GetThumbnail");
    }
    auto thumbnail = read_bitmap(bitmap.get());
    // The handler reported success but its bitmap could not be read back.
    if (!thumbnail) return failure(E_UNEXPECTED, "read bitmap");
    return {S_OK, {}, std::move(thumbnail)};
}

Drawn classify(const Thumbnail& thumbnail, const std::optional<Thumbnail>& red_cross) {
    // Vector comparison checks the size as well as every byte, so a red cross sample of another
    // size never matches.
    if (red_cross && thumbnail.bgra == red_cross->bgra) return Drawn::red_cross;
    const bool all_black = std::all_of(thumbnail.bgra.begin(), thumbnail.bgra.end(),
                                       [i = 0](std::uint8_t byte) mutable {
                                           return (i++ % 4 == 3) ? byte == 0xFF : byte == 0;
                                       });
    if (all_black) return Drawn::black;
    // Nothing painted anywhere: an empty thumbnail, not a drawing.
    const bool transparent = std::all_of(thumbnail.bgra.begin(), thumbnail.bgra.end(),
                                         [i = 0](std::uint8_t byte) mutable { return i++ % 4 != 3 || byte == 0; });
    // Only pixels with some alpha, and not matching either fallback, count as a drawing.
    return transparent ? Drawn::empty : Drawn::file;
}

const char* drawn_text(Drawn drawn) {
    switch (drawn) {
        case Drawn::file: return "drawn";
        case Drawn::empty: return "empty";
        case Drawn::red_cross: return "fallback: red cross";
        case Drawn::black: return "fallback: black bitmap";
        // Drawn::none falls through to the same text as any value the switch does not name.
        case Drawn::none: break;
    }
    return "no thumbnail";
}

}  // namespace thumbhost
