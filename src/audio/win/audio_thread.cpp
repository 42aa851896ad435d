// Placeholder body of the audio thread: honours Stop. Replaced by the real
// pass-through in the audio work.
#include "audio/win/audio_thread.h"

namespace tallowmere {

std::optional<AudioHandle> start_audio(std::shared_ptr<AudioShared> shared, std::optional<std::string>,
                                       AudioSourceChoice) {
    auto [tx, rx] = make_channel<AudioCommand>();
    auto thread = Thread::start(L"ton", [rx = rx, shared] {
        AudioCommand c;
        for (;;) {
            auto st = rx->pop_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(250), c);
            if (st == ChannelCore<AudioCommand>::Status::Closed) return;
            if (st == ChannelCore<AudioCommand>::Status::Value && c.kind == AudioCommand::Kind::Stop) return;
        }
    });
    if (!thread) return std::nullopt;
    return AudioHandle(std::move(tx), std::move(*thread));
}

}  // namespace tallowmere
