// Thread: a screenshot worker (COM initialised). See png_file.h.
#include "shot/win/png_file.h"

#include <shlwapi.h>
#include <wincodec.h>

#include "base/win/hresult.h"
#include "base/win/utf.h"
#include "shot/file_names.h"
#include "shot/pixels.h"

namespace tallowmere {
namespace {

using Microsoft::WRL::ComPtr;

// Far more than one second of screenshots can ever take; only stops the
// search in a folder that somehow answers "exists" for every name.
constexpr std::uint32_t kLastCounter = 100000;

bool entry_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

HRESULT create_new_png_file(const std::wstring& folder, std::string_view stem, ComPtr<IStream>& stream,
                            std::wstring& path) {
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
    for (std::uint32_t n = 1; n <= kLastCounter; ++n) {
        std::wstring candidate = base + to_wide(screenshot_file_name(stem, n));
        // STGM_FAILIFTHERE with fCreate: CREATE_NEW. Testing for the name and
        // creating the file are one step, so a worker that started in the
        // same second cannot take the name between the two.
        ComPtr<IStream> s;
        const HRESULT hr = SHCreateStreamOnFileEx(candidate.c_str(),
                                                  STGM_WRITE | STGM_SHARE_DENY_WRITE | STGM_FAILIFTHERE,
                                                  FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, s.GetAddressOf());
        if (SUCCEEDED(hr)) {
            stream = std::move(s);
            path = std::move(candidate);
            return S_OK;
        }
        // Taken: by a file (ERROR_FILE_EXISTS) or by a folder of that name,
        // which CREATE_NEW reports as access denied. Anything else where no
        // entry exists (folder unwritable, gone, disk full) ends the search.
        if (hr != HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) && hr != HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) &&
            !entry_exists(candidate))
            return hr;
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

HRESULT make_imaging_factory(ComPtr<IWICImagingFactory>& factory) {
    return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
}

HRESULT encode_png(IWICImagingFactory* factory, IStream* file, std::span<const std::uint8_t> bgr, std::uint32_t width,
                   std::uint32_t height, FailedCall* why) {
    const NoteFailure fail(why);
    const std::optional<std::uint32_t> bytes = picture_bytes(width, height, 3);
    const std::optional<std::uint32_t> stride = picture_bytes(width, 1, 3);
    if (!factory || !file || !bytes || !stride || *bytes == 0 || bgr.size() != *bytes)
        return fail(E_INVALIDARG, "the picture's size");

    ComPtr<IWICStream> stream;
    TM_RETURN_IF_FAILED_AS(factory->CreateStream(stream.GetAddressOf()), fail);
    TM_RETURN_IF_FAILED_AS(stream->InitializeFromIStream(file), fail);

    ComPtr<IWICBitmapEncoder> encoder;
    TM_RETURN_IF_FAILED_AS(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.GetAddressOf()), fail);
    TM_RETURN_IF_FAILED_AS(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), fail);

    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> properties;
    TM_RETURN_IF_FAILED_AS(encoder->CreateNewFrame(frame.GetAddressOf(), properties.GetAddressOf()), fail);
    TM_RETURN_IF_FAILED_AS(frame->Initialize(properties.Get()), fail);
    TM_RETURN_IF_FAILED_AS(frame->SetSize(width, height), fail);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    TM_RETURN_IF_FAILED_AS(frame->SetPixelFormat(&format), fail);
    // The encoder may answer with the closest format it has; the rows are
    // 24-bit BGR, so anything else would be written as garbage.
    if (format != GUID_WICPixelFormat24bppBGR)
        return fail(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "frame->SetPixelFormat");
    // WritePixels takes a non-const buffer but only reads it.
    TM_RETURN_IF_FAILED_AS(frame->WritePixels(height, *stride, *bytes, const_cast<BYTE*>(bgr.data())), fail);
    TM_RETURN_IF_FAILED_AS(frame->Commit(), fail);
    TM_RETURN_IF_FAILED_AS(encoder->Commit(), fail);
    return S_OK;
}

HRESULT save_png(const std::wstring& folder, std::string_view stem, std::span<const std::uint8_t> bgr,
                 std::uint32_t width, std::uint32_t height, std::wstring& path, FailedCall* why) {
    const NoteFailure fail(why);
    // The factory first: when WIC is missing no empty file is left behind.
    ComPtr<IWICImagingFactory> factory;
    TM_RETURN_IF_FAILED_AS(make_imaging_factory(factory), fail);
    ComPtr<IStream> file;
    TM_RETURN_IF_FAILED_AS(create_new_png_file(folder, stem, file, path), fail);
    // The file closes with its last reference, which the encoder objects
    // have dropped on leaving encode_png.
    return encode_png(factory.Get(), file.Get(), bgr, width, height, why);
}

}  // namespace tallowmere
