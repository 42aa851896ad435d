// Drives the audio thread for the end-to-end checks: one command per line on
// standard input, one answer line (or a block ending in "end") on standard
// output. The thread starts as the program starts it: Windows default output,
// automatic source, no card name yet.
//
//   list capture|render        endpoint lines "<id>\t<name>", then "end"
//   source auto <card name>    SetSource with Auto (the name may be empty)
//   source off | source id <id>
//   output default | output id <id>
//   channels as_delivered|left|mono   SetChannels, as the card's profile sets it
//   volume <0…1> | mute 0|1    as the window thread sets them
//   wait <State> <ms>          until the state's kind is State: "state ..." or "timeout state ..."
//   state                      "state <name>\t<source name>\t<source id>\t<output name>\t<output id>\t<buffer ms>"
//   buffer <ms>                samples buffer_ms every 5 ms: "buffer <min> <mean> <max>"
//   tone <file> <channels> <channel>   "tone <Hz> <rms> <peak> <frames>" of a float32 recording at 48 kHz
//   delays <file>              stereo float32 recording, left = input, right = output: "delays <ms> <ms> ..."
//   continuity <file> <Hz left> <Hz right>
//                              stereo float32 recording of two steady tones:
//                              "continuity <blocks> <cuts> <inserted> <gaps> <amp left> <amp right>
//                              <blocks in cuts and gaps> <ms>:<frames>..."
//                              (20 ms blocks; each cut with its time and the
//                              frames lost, negative when inserted; a gap
//                              shows as "<ms>:gap")
//   counts                     "counts <frames dropped at the cap> <refills of a dry
//                              buffer> <frames lost on the capture side> <discontinuities>
//                              <target ms> <correction ppm> <padding and frames at the last drop>"
//   reference <source id> [<output id>|default [<prefill ms>]]
//                              the rig's floor: a plain WASAPI copy loop from that source to that
//                              output (reference_loop.h) beside the thread, 20 ms of silence
//                              ahead unless told: "ok"
//   reference stop             "ok <HRESULT it ended with> <frames captured> <written> <without room>
//                              <discontinuities> <writes into an empty buffer> <least padding>
//                              <most padding> <seconds>"
//   trace <file> <ms>          from now on, every <ms> one line into <file>: "<ms since the
//                              trace began> <level's 1 s average ms> <correction ppm> <target ms>
//                              <frames dropped> <refills> <frames lost on the capture side>": "ok"
//   trace stop                 "ok <lines written>"
//   quit                       stops the thread: "bye"
//
// Threads: the main thread reads commands; the audio thread "ton" runs as in
// the program.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "analysis.h"
#include "reference_loop.h"
#include "audio/win/audio_thread.h"
#include "audio/win/endpoints.h"

using namespace tallowmere;

namespace {

struct Snapshot {
    AudioState state;
    std::optional<AudioEndpoint> source, output;
    float buffer_ms = 0;
};

Snapshot snapshot(AudioShared& s) {
    const auto levels = s.levels_now();
    std::lock_guard lock(s.lock);
    return {s.state, s.source, s.output, levels ? levels->buffer_ms : 0.0f};
}

std::string state_line(const Snapshot& s) {
    std::ostringstream o;
    o << "state " << audio_state_name(s.state) << '\t' << (s.source ? s.source->name : "") << '\t'
      << (s.source ? s.source->id : "") << '\t' << (s.output ? s.output->name : "") << '\t'
      << (s.output ? s.output->id : "") << '\t' << s.buffer_ms;
    return o.str();
}

void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The level figures over time, for the sound benchmark and the long run:
// its own thread, reading AudioShared under its lock like the window thread.
class Trace {
public:
    ~Trace() { stop(); }
    bool start(std::shared_ptr<AudioShared> shared, const std::string& path, int every_ms) {
        if (thread_.joinable() || every_ms <= 0) return false;
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return false;
        stop_.store(false, std::memory_order_release);
        lines_ = 0;
        thread_ = std::thread([this, shared = std::move(shared), f, every_ms] {
            const auto start = std::chrono::steady_clock::now();
            auto next = start;
            while (!stop_.load(std::memory_order_acquire)) {
                double level, ppm, target;
                unsigned long long dropped, lost;
                unsigned refills;
                {
                    const AudioFigures now = shared->figures.load();
                    level = now.levels.buffer_ms;
                    ppm = now.levels.correction_ppm;
                    target = now.levels.target_ms;
                    dropped = now.dropped_frames;
                    refills = now.refills;
                    lost = now.capture_lost_frames;
                }
                const double t =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                std::fprintf(f, "%.1f %.3f %.1f %.2f %llu %u %llu\n", t, level, ppm, target, dropped, refills, lost);
                if (++lines_ % 20 == 0) std::fflush(f);
                next += std::chrono::milliseconds(every_ms);
                std::this_thread::sleep_until(next);
            }
            std::fclose(f);
        });
        return true;
    }
    unsigned long stop() {
        stop_.store(true, std::memory_order_release);
        if (thread_.joinable()) thread_.join();
        return lines_;
    }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    unsigned long lines_ = 0;  // written by the trace thread, read after join
};

std::string rest_of(std::istringstream& in) {
    std::string r;
    std::getline(in, r);
    if (!r.empty() && r.front() == ' ') r.erase(0, 1);
    return r;
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto shared = std::make_shared<AudioShared>(1.0f, false);
    auto audio = start_audio(shared, std::nullopt, AudioSourceChoice{});
    if (!audio) {
        say("error thread");
        return 1;
    }
    test::ReferenceLoop reference;
    Trace trace;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "list") {
            std::string dir;
            in >> dir;
            for (const auto& e : list_audio_endpoints(dir == "render" ? AudioDirection::Render : AudioDirection::Capture))
                say(e.id + "\t" + e.name);
            say("end");
        } else if (cmd == "source") {
            std::string kind;
            in >> kind;
            AudioCommand c;
            c.kind = AudioCommand::Kind::SetSource;
            if (kind == "off") {
                c.source.kind = AudioSourceChoice::Kind::Off;
            } else if (kind == "id") {
                c.source.kind = AudioSourceChoice::Kind::Id;
                c.source.id = rest_of(in);
            } else {
                c.card_name = rest_of(in);
            }
            audio->send(std::move(c));
            say("ok");
        } else if (cmd == "output") {
            std::string kind;
            in >> kind;
            AudioCommand c;
            c.kind = AudioCommand::Kind::SetOutput;
            if (kind == "id") c.output = rest_of(in);
            audio->send(std::move(c));
            say("ok");
        } else if (cmd == "channels") {
            std::string word;
            in >> word;
            AudioCommand c;
            c.kind = AudioCommand::Kind::SetChannels;
            c.channels = word == "left"   ? AudioChannelsChoice::Left
                         : word == "mono" ? AudioChannelsChoice::Mono
                                          : AudioChannelsChoice::AsDelivered;
            audio->send(std::move(c));
            say("ok");
        } else if (cmd == "volume") {
            float v = 1;
            in >> v;
            shared->volume.store(v);
            say("ok");
        } else if (cmd == "mute") {
            int m = 0;
            in >> m;
            shared->muted.store(m != 0);
            say("ok");
        } else if (cmd == "wait") {
            std::string want;
            int ms = 0;
            in >> want >> ms;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            Snapshot s = snapshot(*shared);
            auto kind_of = [](const Snapshot& x) {
                std::string n = audio_state_name(x.state);
                return n.substr(0, n.find('('));
            };
            while (kind_of(s) != want && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                s = snapshot(*shared);
            }
            say((kind_of(s) == want ? "" : "timeout ") + state_line(s));
        } else if (cmd == "state") {
            say(state_line(snapshot(*shared)));
        } else if (cmd == "buffer") {
            int ms = 0;
            in >> ms;
            float lo = 1e9f, hi = 0, sum = 0;
            int n = 0;
            for (int t = 0; t < ms; t += 5, ++n) {
                const float b = snapshot(*shared).buffer_ms;
                lo = std::min(lo, b);
                hi = std::max(hi, b);
                sum += b;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::ostringstream o;
            o << "buffer " << lo << ' ' << (n ? sum / static_cast<float>(n) : 0.0f) << ' ' << hi;
            say(o.str());
        } else if (cmd == "tone") {
            std::string path;
            unsigned channels = 2, channel = 0;
            in >> path >> channels >> channel;
            auto s = test::read_channel(path, channels, channel);
            if (!s) {
                say("error read " + path);
                continue;
            }
            const auto t = test::tone_figures(*s, 48000);
            std::ostringstream o;
            o << "tone " << t.frequency << ' ' << t.rms << ' ' << t.peak << ' ' << s->size();
            say(o.str());
        } else if (cmd == "delays") {
            std::string path;
            in >> path;
            auto l = test::read_channel(path, 2, 0), r = test::read_channel(path, 2, 1);
            if (!l || !r) {
                say("error read " + path);
                continue;
            }
            std::ostringstream o;
            o << "delays";
            for (double d : test::burst_delays(*l, *r, 48000, 300)) o << ' ' << d;
            say(o.str());
        } else if (cmd == "counts") {
            const AudioFigures f = shared->figures.load();
            say("counts " + std::to_string(f.dropped_frames) + ' ' + std::to_string(f.refills) + ' ' +
                std::to_string(f.capture_lost_frames) + ' ' + std::to_string(f.discontinuities) + ' ' +
                std::to_string(f.levels.target_ms) + ' ' + std::to_string(f.levels.correction_ppm) + ' ' +
                std::to_string(f.last_drop_padding) + ' ' + std::to_string(f.last_drop_frames));
        } else if (cmd == "reference") {
            const std::string arg = rest_of(in);
            if (arg == "stop") {
                reference.stop();
                const auto st = reference.stats();
                std::ostringstream o;
                o << "ok " << reference.result() << ' ' << st.captured << ' ' << st.written << ' ' << st.no_room << ' '
                  << st.discontinuities << ' ' << st.empty << ' ' << st.min_padding << ' ' << st.max_padding << ' '
                  << st.seconds;
                say(o.str());
            } else {
                // "<source id> [<output id> [<prefill ms>]]" (ids hold no blanks)
                std::istringstream args(arg);
                std::string source_id, output_id;
                unsigned prefill = 20;
                args >> source_id >> output_id >> prefill;
                if (output_id == "default") output_id.clear();
                say(reference.start(source_id, output_id, prefill) ? "ok" : "error running");
            }
        } else if (cmd == "trace") {
            std::string path;
            int ms = 0;
            in >> path >> ms;
            if (path == "stop")
                say("ok " + std::to_string(trace.stop()));
            else
                say(trace.start(shared, path, ms) ? "ok" : "error trace " + path);
        } else if (cmd == "continuity") {
            std::string path;
            double fl = 0, fr = 0;
            in >> path >> fl >> fr;
            auto l = test::read_channel(path, 2, 0), r = test::read_channel(path, 2, 1);
            if (!l || !r) {
                say("error read " + path);
                continue;
            }
            constexpr std::size_t block = 960;
            const auto cl = test::tone_continuity(*l, 48000, fl, block);
            const auto cr = test::tone_continuity(*r, 48000, fr, block);
            const auto cuts = test::merge_events(cl.events, cr.events);
            // The step of each channel within a merged event.
            auto step_in = [](const std::vector<test::ContinuityEvent>& list, const test::ContinuityEvent& m) {
                double s = 0;
                for (const auto& e : list)
                    if (e.block + e.blocks >= m.block && e.block <= m.block + m.blocks) s += e.step;
                return s;
            };
            std::size_t inserted = 0, gaps = 0, bad = 0;
            std::ostringstream detail;
            for (const auto& c : cuts) {
                bad += c.blocks;
                detail << ' ' << c.block * 20 << ':';
                if (c.silent) {
                    ++gaps;
                    detail << "gap";
                    continue;
                }
                const long m = test::frames_of_steps(step_in(cl.events, c), fl, step_in(cr.events, c), fr, 48000, 960);
                if (m < 0) ++inserted;
                detail << m;
            }
            std::ostringstream o;
            o << "continuity " << cl.blocks << ' ' << cuts.size() - gaps << ' ' << inserted << ' ' << gaps << ' '
              << cl.amplitude << ' ' << cr.amplitude << ' ' << bad << detail.str();
            say(o.str());
        } else if (cmd == "quit") {
            break;
        } else if (!cmd.empty()) {
            say("error unknown " + cmd);
        }
    }
    trace.stop();
    audio->stop();
    CoUninitialize();
    say("bye");
    return 0;
}
