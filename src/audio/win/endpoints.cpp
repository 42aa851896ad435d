// Threads: the caller's, with COM initialised (see endpoints.h).
#include "audio/win/endpoints.h"

#include <oleauto.h>
#include <propvarutil.h>
#include <wrl/client.h>

#include "base/win/utf.h"

// The property keys are only declared by the header; no import library
// defines PKEY_Device_FriendlyName, so this file instantiates it (last, so
// that initguid.h affects nothing else).
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

#if defined(__MINGW32__)
// propsys exports it, but MinGW-w64 10's propvarutil.h does not declare it.
extern "C" HRESULT WINAPI PropVariantToBSTR(REFPROPVARIANT propvar, BSTR* out);
#endif

using Microsoft::WRL::ComPtr;

namespace tallowmere {

std::optional<std::string> endpoint_id(IMMDevice* device) {
    LPWSTR id = nullptr;
    if (FAILED(device->GetId(&id)) || !id) return std::nullopt;
    std::string out = utf8_lossy(id);
    CoTaskMemFree(id);
    return out;
}

std::optional<std::string> endpoint_friendly_name(IMMDevice* device) {
    ComPtr<IPropertyStore> store;
    if (FAILED(device->OpenPropertyStore(STGM_READ, &store)) || !store) return std::nullopt;
    PROPVARIANT value;
    PropVariantInit(&value);
    std::string name;
    if (FAILED(store->GetValue(PKEY_Device_FriendlyName, &value))) {
        // No name: the empty text.
    } else if (value.vt == VT_LPWSTR) {
        // What PropVariantToBSTR would return for the one type endpoint names
        // have. Read directly because Wine 8's propsys exports
        // PropVariantToBSTR as a stub that aborts the whole process.
        if (value.pwszVal) name = utf8_lossy(value.pwszVal);
    } else if (value.vt != VT_EMPTY) {
        BSTR text = nullptr;
        if (SUCCEEDED(PropVariantToBSTR(value, &text)) && text) {
            name = utf8_lossy(std::wstring_view(text, SysStringLen(text)));
            SysFreeString(text);
        }
    }
    PropVariantClear(&value);
    return name;
}

std::vector<AudioEndpoint> list_audio_endpoints(AudioDirection direction) {
    std::vector<AudioEndpoint> out;
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator))) ||
        !enumerator)
        return out;
    ComPtr<IMMDeviceCollection> devices;
    const EDataFlow flow = direction == AudioDirection::Capture ? eCapture : eRender;
    if (FAILED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &devices)) || !devices) return out;
    UINT count = 0;
    if (FAILED(devices->GetCount(&count))) return out;
    for (UINT i = 0; i < count; ++i) {
        ComPtr<IMMDevice> device;
        if (FAILED(devices->Item(i, &device)) || !device) return out;
        auto id = endpoint_id(device.Get());
        if (!id) continue;
        auto name = endpoint_friendly_name(device.Get());
        if (!name) continue;
        out.push_back(AudioEndpoint{std::move(*id), std::move(*name)});
    }
    return out;
}

}  // namespace tallowmere
