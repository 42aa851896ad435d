// The PNG half of a screenshot: a new file under a name nobody else has, and
// the Windows Imaging Component's PNG encoder writing 24-bit rows into it.
//
// Thread: a screenshot worker, with COM initialised (any apartment). Several
// workers may run these at once.
#pragma once

#include <windows.h>

#include <objidl.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/win/hresult.h"

namespace tallowmere {

// Creates a file that did not exist before in `folder`: "{stem}.png", or
// when an entry of that name exists, "{stem} (2).png", "(3)" and so on, and
// opens it for writing. The name is taken by the creation itself (fails if
// the file exists), so two workers in the same second never pick the same
// file. `path` gets the full path.
HRESULT create_new_png_file(const std::wstring& folder, std::string_view stem, Microsoft::WRL::ComPtr<IStream>& stream,
                            std::wstring& path);

// The WIC imaging factory (in-process server).
HRESULT make_imaging_factory(Microsoft::WRL::ComPtr<IWICImagingFactory>& factory);

// Encodes `bgr` (width x 3 bytes per row, top to bottom) as a 24-bit PNG
// into `file`. S_OK only when every step succeeded; a failure leaves
// whatever the encoder has written.
HRESULT encode_png(IWICImagingFactory* factory, IStream* file, std::span<const std::uint8_t> bgr, std::uint32_t width,
                   std::uint32_t height, FailedCall* why = nullptr);

// Both: a new file in `folder`, then the encoded picture. `path` gets the
// file's path once it has been created (also when the encoding fails).
// `why`, when given, names the call that failed.
HRESULT save_png(const std::wstring& folder, std::string_view stem, std::span<const std::uint8_t> bgr,
                 std::uint32_t width, std::uint32_t height, std::wstring& path, FailedCall* why = nullptr);

}  // namespace tallowmere
