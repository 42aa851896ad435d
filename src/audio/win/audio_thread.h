// The audio thread "ton": copies the card's sound input to an output with at
// most 40 ms buffered. Started by the window thread; commands in order.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <wrl/client.h>

#include "audio/win/audio_shared.h"
#include "audio/win/endpoint_watch.h"
#include "base/channel.h"
#include "base/choices.h"
#include "base/win/thread.h"

namespace tallowmere {

struct AudioCommand {
    enum class Kind { SetSource, SetOutput, SetChannels, Stop };
    Kind kind = Kind::Stop;
    std::string card_name;              // SetSource: the running capture device's friendly name
    AudioSourceChoice source;           // SetSource
    std::optional<std::string> output;  // SetOutput: endpoint id, absent = Windows default
    // SetChannels: the running capture device's choice; takes effect with
    // the next packet, without reopening anything.
    AudioChannelsChoice channels = AudioChannelsChoice::AsDelivered;
};

class AudioHandle {
public:
    AudioHandle(Sender<AudioCommand> sender, Thread thread, Microsoft::WRL::ComPtr<EndpointWatch> watch = {})
        : sender_(std::move(sender)), thread_(std::move(thread)), watch_(std::move(watch)) {}
    void send(AudioCommand c) const { sender_.send(std::move(c)); }
    // The endpoint notifications the thread follows (it registers them with
    // the device enumerator itself); null when they could not be made.
    IMMNotificationClient* endpoint_notifications() const { return watch_.Get(); }
    void stop() {
        sender_.send(AudioCommand{});
        thread_.join();
        sender_.reset();
    }

private:
    Sender<AudioCommand> sender_;
    Thread thread_;
    Microsoft::WRL::ComPtr<EndpointWatch> watch_;
};

// nullopt when the thread cannot be created (GetLastError() has the reason).
std::optional<AudioHandle> start_audio(std::shared_ptr<AudioShared> shared,
                                       std::optional<std::string> output, AudioSourceChoice source);

}  // namespace tallowmere
