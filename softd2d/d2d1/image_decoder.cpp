// PNG and JPEG pictures of SVG `image` elements, decoded with WIC.
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstring>
#include <string>

#include "../engine/svg.h"

namespace softd2d {
namespace {

using Microsoft::WRL::ComPtr;

// Larger pictures are not drawn: the work stays bounded.
constexpr UINT max_image_pixels = 4096u * 4096u;

// WIC needs COM on the thread; a thread already in an apartment keeps it.
class ComScope {
public:
    // CoInitializeEx answers S_FALSE when the thread is already in a single-threaded apartment,
    // which still counts as success and is balanced by CoUninitialize; a thread in a multithreaded
    // apartment gets RPC_E_CHANGED_MODE, so nothing is undone and WIC runs in the thread's
    // existing apartment.
    ComScope() noexcept : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

bool looks_like_png_or_jpeg(const uint8_t* bytes, std::size_t size) {
    static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= sizeof png && std::memcmp(bytes, png, sizeof png) == 0) return true;
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool decode(const uint8_t* bytes, std::size_t size, std::string& pixels, int& width, int& height) noexcept {
    // Besides the format check, sizes over 32 bits are refused because InitializeFromMemory takes
    // a DWORD length and the cast below would cut it.
    if (!looks_like_png_or_jpeg(bytes, size) || size > 0xFFFFFFFFu) return false;
    try {
        ComScope com;
        ComPtr<IWICImagingFactory> factory;
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&factory))))
            return false;
        ComPtr<IWICStream> stream;
        if (FAILED(factory->CreateStream(&stream)) ||
            FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes), static_cast<DWORD>(size))))
            return false;
        ComPtr<IWICBitmapDecoder> decoder;
        if (FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                    &decoder)))
            return false;
        ComPtr<IWICBitmapFrameDecode> frame;
        if (FAILED(decoder->GetFrame(0, &frame))) return false;
        ComPtr<IWICBitmapSource> converted;
        // Straight BGRA, premultiplied below: the most widely supported conversion.
        if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), &converted))) return false;
        UINT w = 0, h = 0;
        // Dividing instead of multiplying keeps w * h from overflowing: with h = 4000 the limit
        // allows w up to 4194, so a 5000 x 4000 picture is refused.
        if (FAILED(converted->GetSize(&w, &h)) || w == 0 || h == 0 || w > max_image_pixels / h) return false;
        // At most 4096 * 4096 * 4 bytes, so the buffer size and the stride of w * 4 both fit the
        // UINTs CopyPixels takes.
        pixels.assign(std::size_t(w) * h * 4, '\0');
        if (FAILED(converted->CopyPixels(nullptr, w * 4, static_cast<UINT>(pixels.size()),
                                         reinterpret_cast<BYTE*>(pixels.data()))))
            return false;
        // Premultiplies with rounding to nearest: colour 200 under alpha 128 gives (25600 + 127) /
        // 255 = 100, and alpha 255 leaves every colour unchanged.
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            const unsigned a = static_cast<uint8_t>(pixels[i + 3]);
            for (int c = 0; c < 3; ++c)
                pixels[i + c] = static_cast<char>((static_cast<uint8_t>(pixels[i + c]) * a + 127) / 255);
        }
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        return true;
    } catch (...) {
        return false;
    }
}

// Installed when the DLL is loaded, before any document can be drawn.
const bool installed = [] {
    engine::set_image_decoder(&decode);
    return true;
}();

}  // namespace
}  // namespace softd2d
