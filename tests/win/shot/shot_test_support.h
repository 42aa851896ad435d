// Helpers of the screenshot tests under Wine: a temporary folder removed
// with its contents, synthetic pictures, a WIC PNG reader, the clipboard's
// CF_DIB and text.
//
// Thread: the test's own thread (and, for the folder listing, any).
#pragma once

#include <windows.h>

#include <wincodec.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tallowmere::test {

using Microsoft::WRL::ComPtr;

inline void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

// A fresh folder under the temporary-files folder, removed with all it holds.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> n{0};
        wchar_t base[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, base);
        path_ = std::wstring(base) + L"tm-shot-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(n.fetch_add(1));
        remove_tree(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { remove_tree(path_); }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

inline bool is_folder(const std::wstring& p) {
    const DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
inline bool is_file(const std::wstring& p) {
    const DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

inline void make_file(const std::wstring& p) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// Names of the files (not folders) directly in `folder`.
inline std::vector<std::wstring> files_in(const std::wstring& folder) {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.emplace_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}

// A BGRA picture in which every pixel differs from its neighbours and from
// the same place in a picture of another `seed`; alpha is 0x80, so a
// picture that kept or premultiplied alpha shows.
inline std::vector<std::uint8_t> synthetic_bgra(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 0) {
    std::vector<std::uint8_t> p;
    p.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            p.push_back(static_cast<std::uint8_t>(x * 7 + seed * 31));
            p.push_back(static_cast<std::uint8_t>(y * 13 + seed));
            p.push_back(static_cast<std::uint8_t>((x ^ y) + seed * 3));
            p.push_back(0x80);
        }
    return p;
}

// The same picture as 24-bit BGR rows, top to bottom.
inline std::vector<std::uint8_t> bgr_of(const std::vector<std::uint8_t>& bgra) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) out.insert(out.end(), {bgra[i], bgra[i + 1], bgra[i + 2]});
    return out;
}

struct DecodedPng {
    UINT width = 0, height = 0;
    GUID format{};
    std::vector<std::uint8_t> bgr;  // converted to 24bppBGR, top to bottom
    bool ok = false;
};

// Reads a PNG back with WIC (COM must be initialised on the calling thread).
inline DecodedPng read_png(const std::wstring& path) {
    DecodedPng d;
    ComPtr<IWICImagingFactory> f;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&f)))) return d;
    ComPtr<IWICBitmapDecoder> dec;
    if (FAILED(f->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                            dec.GetAddressOf())))
        return d;
    GUID container{};
    if (FAILED(dec->GetContainerFormat(&container)) || container != GUID_ContainerFormatPng) return d;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(dec->GetFrame(0, frame.GetAddressOf()))) return d;
    frame->GetSize(&d.width, &d.height);
    frame->GetPixelFormat(&d.format);
    ComPtr<IWICFormatConverter> conv;
    if (FAILED(f->CreateFormatConverter(conv.GetAddressOf())) ||
        FAILED(conv->Initialize(frame.Get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0,
                                WICBitmapPaletteTypeCustom)))
        return d;
    d.bgr.resize(std::size_t{d.width} * d.height * 3);
    if (FAILED(conv->CopyPixels(nullptr, d.width * 3, static_cast<UINT>(d.bgr.size()), d.bgr.data()))) return d;
    d.ok = true;
    return d;
}

// The CF_DIB bytes on the clipboard, or nothing.
inline std::optional<std::vector<std::uint8_t>> clipboard_dib() {
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out;
    if (HANDLE h = GetClipboardData(CF_DIB)) {
        const SIZE_T n = GlobalSize(h);
        if (const void* p = GlobalLock(h)) {
            const auto* b = static_cast<const std::uint8_t*>(p);
            out.emplace(b, b + n);
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return out;
}

// Replaces the clipboard content with a text, owned by `window`.
inline bool put_clipboard_text(HWND window, const std::wstring& text) {
    if (!OpenClipboard(window)) return false;
    EmptyClipboard();
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool ok = false;
    if (g) {
        if (void* p = GlobalLock(g)) {
            std::memcpy(p, text.c_str(), bytes);
            GlobalUnlock(g);
            ok = SetClipboardData(CF_UNICODETEXT, g) != nullptr;
        }
        if (!ok) GlobalFree(g);
    }
    CloseClipboard();
    return ok;
}

inline std::optional<std::wstring> clipboard_text() {
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::wstring> out;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            out.emplace(p);
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return out;
}

// The picture rows of a 24-bit bottom-up DIB, turned back top to bottom,
// after checking the header. Empty when the header is not what it should be.
inline std::vector<std::uint8_t> upright_rows_of_dib(const std::vector<std::uint8_t>& dib, std::uint32_t w,
                                                     std::uint32_t h) {
    if (dib.size() < sizeof(BITMAPINFOHEADER)) return {};
    BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, dib.data(), sizeof hdr);
    const std::uint32_t stride = (w * 3 + 3) / 4 * 4;
    if (hdr.biSize != 40 || hdr.biWidth != static_cast<LONG>(w) || hdr.biHeight != static_cast<LONG>(h) ||
        hdr.biPlanes != 1 || hdr.biBitCount != 24 || hdr.biCompression != BI_RGB || hdr.biSizeImage != stride * h ||
        dib.size() < 40 + std::size_t{stride} * h)
        return {};
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = dib.data() + 40 + std::size_t{stride} * (h - 1 - y);
        out.insert(out.end(), row, row + std::size_t{w} * 3);
        for (std::uint32_t pad = w * 3; pad < stride; ++pad)
            if (row[pad] != 0) return {};
    }
    return out;
}

}  // namespace tallowmere::test
