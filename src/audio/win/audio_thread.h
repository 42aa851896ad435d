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
#include "base/win/worker.h"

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
        : worker_(std::move(sender), std::move(thread)), watch_(std::move(watch)) {}
    void send(AudioCommand c) const { worker_.send(std::move(c)); }
    // Stops the thread (its streams fade out first) and waits for it; the
    // destructor does the same without the Stop command.
    void stop() { worker_.stop(AudioCommand{}); }
    // The endpoint notifications the thread follows (it registers them with
    // the device enumerator itself); null when they could not be made.
    IMMNotificationClient* endpoint_notifications() const { return watch_.Get(); }

private:
    Worker<AudioCommand> worker_;
    Microsoft::WRL::ComPtr<EndpointWatch> watch_;
};

// nullopt when the thread cannot be created (GetLastError() has the reason).
std::optional<AudioHandle> start_audio(std::shared_ptr<AudioShared> shared, std::optional<std::string> output,
                                       AudioSourceChoice source);

}  // namespace tallowmere
