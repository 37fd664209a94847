#include "player/transport.h"

#include <chrono>
#include <thread>

#include "cpu/cpu.h"
#include "platform/port_output.h"
#include "player/engine_lock.h"
#include "player/session.h"
#include "player/tune.h"
#include "sid/sid_registers.h"
#include "sid/synth.h"

namespace zirpel {

namespace {

bool request_card_ports(std::string& reason) {
    const platform::PortAccess access = platform::request_port_access(kCardDataPort, 2);
    if (!access.granted) reason = access.reason;
    return access.granted;
}

PortAccessRequest port_access = &request_card_ports;

void write_mode_vol(std::uint8_t value) {
    EngineLock lock(engine_mutex());
    sid_write(kRegModeVol, value);
}

}  // namespace

void transport_set_port_access(PortAccessRequest request) {
    port_access = request != nullptr ? request : &request_card_ports;
}

std::uint16_t transport_open(const std::string& path) {
    EngineLock lock(engine_mutex());
    tune_reset();
    return psid_load(path.c_str());
}

void transport_play_pause() {
    PlaybackFlags& f = playback_flags;
    if (f.playing.load() == 0) {
        f.playing.store(1);  // before the output starts: the render thread ends when it is clear
        f.paused.store(0);
        if (hardsid_enabled == 0) {
            if (!stream_open()) {
                if (transport_front_end().stream_error)
                    transport_front_end().stream_error(stream_error_reason());
                f.playing.store(0);  // the playback is abandoned
                f.paused.store(0);
                return;
            }
            EngineLock lock(engine_mutex());
            synth_configure(44100);
        }
        playback_start();
        return;
    }
    if (f.paused.load() == 0) {
        if (hardsid_enabled != 0) {
            write_mode_vol(0);
        } else {
            stream_stop();
        }
        f.paused.store(1);
    } else {
        // 255, not 15: the filter-mode bits and voice 3 off are set as well
        // until the tune writes the register again.
        if (hardsid_enabled != 0) {
            write_mode_vol(255);
        } else {
            stream_play();
        }
        f.paused.store(0);
    }
}

void transport_stop() {
    if (playback_flags.playing.load() == 0) return;
    playback_flags.playing.store(0);
    playback_close();
    if (transport_front_end().output_closed) transport_front_end().output_closed();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    write_mode_vol(0);
}

bool transport_set_output_mode(int check_state) {
    if (check_state != 0) {
        std::string reason;
        if (!port_access(reason)) {
            hardsid_enabled = 0;
            if (transport_front_end().port_access_error)
                transport_front_end().port_access_error(reason);
            return false;
        }
    }
    hardsid_enabled = check_state;
    return true;
}

namespace {

bool change_song(int step) {
    {
        EngineLock lock(engine_mutex());
        TuneInfo& t = tune_info;
        if (step > 0 ? t.current_song_index >= t.last_song_index : t.current_song_index == 0)
            return false;
        t.current_song_index = static_cast<std::uint8_t>(t.current_song_index + step);
    }
    run_init_routine();
    playback_pacing_changed();
    return true;
}

}  // namespace

bool transport_next_song() {
    return change_song(+1);
}
bool transport_previous_song() {
    return change_song(-1);
}

void transport_shutdown() {
    if (playback_flags.playing.load() == 0) return;
    playback_flags.playing.store(0);
    playback_close();
    run_init_routine();
}

}  // namespace zirpel
