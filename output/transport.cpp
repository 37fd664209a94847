#include "output/transport.h"

#include <chrono>
#include <thread>

#include "engine/clock.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/loader.h"
#include "engine/seek.h"
#include "output/engine_lock.h"
#include "platform/port_output.h"
#include "sid/sid_registers.h"
#include "sid/synth.h"

namespace zirpel {

namespace {

bool request_card_ports(std::string& reason) {
    const platform::PortAccess access = platform::request_port_access(kCardDataPort, 2);
    if (!access.granted) reason = access.reason;
    return access.granted;
}

}  // namespace

Transport::Transport(Engine& engine, std::mutex& lock)
    : engine_(engine),
      lock_(lock),
      stream_(OutputShare{engine, lock, state_, report_, load_cycles_}),
      card_(OutputShare{engine, lock, state_, report_, load_cycles_}),
      port_access_(&request_card_ports) {}

Transport& player_transport() {
    static Transport transport(player_engine(), engine_mutex());
    return transport;
}

void Transport::set_port_access(PortAccessRequest request) {
    port_access_ = request != nullptr ? request : &request_card_ports;
}

void Transport::write_mode_vol(std::uint8_t value) {
    std::lock_guard lock(lock_);
    sid_write(engine_.machine.sid, kRegModeVol, value);
}

std::int32_t Transport::run_init_locked() {
    std::lock_guard lock(lock_);
    return run_init_routine(engine_);
}

std::uint16_t Transport::open(const std::string& path) {
    std::lock_guard lock(lock_);
    tune_reset(engine_);
    return psid_load(engine_, path.c_str());
}

void Transport::playback_start() {
    run_init_locked();
    report_.set_closing(false);
    if (card_output(engine_)) {
        card_.start();
        return;
    }
    stream_.start();
}

void Transport::playback_close() {
    report_.set_closing(true);  // a report still waiting gives up
    card_.close();
    state_.store(TransportState::Stopped);
    stream_.close();
    if (card_output(engine_)) write_mode_vol(0);
    report_.end_generation();
}

void Transport::play_pause() {
    const bool card = card_output(engine_);
    const TransportState now = state_.load();
    if (now == TransportState::Stopped) {
        // Before the output starts: the render thread ends once it is Stopped.
        state_.store(TransportState::Playing);
        if (!card) {
            if (!stream_.open()) {
                if (front_.stream_error) front_.stream_error(stream_.error());
                state_.store(TransportState::Stopped);  // the playback is abandoned
                return;
            }
            std::lock_guard lock(lock_);
            synth_configure(engine_.synth, engine_.machine.sid.regs, kSampleRate);
        }
        playback_start();
        return;
    }
    if (now == TransportState::Playing) {
        if (card) {
            write_mode_vol(0);
        } else {
            stream_.stop();
        }
        state_.store(TransportState::Paused);
    } else {
        // 255, not 15: the filter-mode bits and voice 3 off are set as well
        // until the tune writes the register again.
        if (card) {
            write_mode_vol(255);
        } else {
            stream_.play();
        }
        state_.store(TransportState::Playing);
    }
}

void Transport::stop() {
    end_.reset();
    if (state_.load() == TransportState::Stopped) return;
    state_.store(TransportState::Stopped);
    playback_close();
    if (front_.output_closed) front_.output_closed();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    write_mode_vol(0);
}

bool Transport::set_output_mode(int check_state) {
    EngineSettings settings = engine_.settings();
    settings.card = nullptr;
    if (check_state != 0) {
        std::string reason;
        if (!port_access_(reason)) {
            apply_settings(engine_, settings);
            if (front_.port_access_error) front_.port_access_error(reason);
            return false;
        }
        settings.card = &card_door_;
    }
    apply_settings(engine_, settings);
    return true;
}

bool Transport::change_song(int step) {
    {
        std::lock_guard lock(lock_);
        const TuneInfo& t = engine_.tune;
        if (step > 0 ? t.current_song_index >= t.last_song_index : t.current_song_index == 0)
            return false;
    }
    // The new subsong is heard at once, from its start: what the render
    // thread had rendered ahead of the old one is dropped, as for a seek,
    // and the position counts from 0 again.
    end_.reset();
    stream_.set_end(std::nullopt);
    reposition([step](Engine& e) {
        e.tune.current_song_index = static_cast<std::uint8_t>(e.tune.current_song_index + step);
        run_init_routine(e);
        e.pacer.samples = 0;
        e.pacer.period = pacing_period(e);
    });
    stream_.pacing_changed();
    card_.pacing_changed();
    return true;
}

void Transport::replace_tune(const Engine& loaded) {
    end_.reset();
    stream_.set_end(std::nullopt);
    reposition([&loaded](Engine& e) {
        e = loaded;
        start_software_playback(e);
        pacer_start(e);
    });
}

void Transport::set_end(std::optional<std::int64_t> end, std::int64_t fade) {
    end_ = end;
    if (!card_output(engine_)) stream_.set_end(end, fade);
}

bool Transport::ended() {
    if (!end_ || state_.load() == TransportState::Stopped) return false;
    if (!card_output(engine_)) return stream_.drained();
    std::lock_guard lock(lock_);
    return engine_position(engine_) >= *end_;
}

bool Transport::next_song() {
    return change_song(+1);
}
bool Transport::previous_song() {
    return change_song(-1);
}

void Transport::reposition(const std::function<void(Engine&)>& move) {
    const bool streaming = !card_output(engine_) && stream_.running();
    if (streaming) {
        report_.set_closing(true);  // a report the render thread waits on gives up
        stream_.halt();
        report_.set_closing(false);
    }
    {
        std::lock_guard lock(lock_);
        move(engine_);
    }
    if (streaming) stream_.resume(state_.load() == TransportState::Playing);
}

std::int64_t Transport::heard_position() {
    if (state_.load() == TransportState::Stopped) return 0;
    if (!card_output(engine_)) {
        if (const std::optional<std::int64_t> heard = stream_.heard_position()) return *heard;
    }
    std::lock_guard lock(lock_);
    return engine_position(engine_);
}

void Transport::shutdown() {
    if (state_.load() == TransportState::Stopped) return;
    state_.store(TransportState::Stopped);
    playback_close();
    run_init_locked();
}

}  // namespace zirpel
