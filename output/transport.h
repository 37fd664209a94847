// The transport: the state machine behind the player's controls.
//
//                 play/pause        stop                open (stop, load, play)
//   stopped   ->  playing           (nothing)           playing, new tune
//   playing   ->  paused            stopped             playing, new tune
//   paused    ->  playing           stopped             playing, new tune
//
// Next/Previous run the init routine in every state; the output mode changes
// only while stopped; shutdown closes the output and runs the init routine
// once more. Every operation runs on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "output/card_door.h"
#include "output/card_output.h"
#include "output/software_stream.h"

namespace zirpel {

struct Engine;

// How card port access is asked for: the real ports by default; tests put
// a stand-in here.
using PortAccessRequest = bool (*)(std::string& reason);

class Transport {
  public:
    Transport(Engine& engine, std::mutex& lock);

    // Resets the engine and loads the file; returns its load address. Called
    // only while stopped, after the file has passed tune_file_check().
    std::uint16_t open(const std::string& path);
    void play_pause();
    void stop();
    // 0 software, 1 card. Asks for the card's ports first; a refusal goes to
    // the front end and leaves software output (false).
    bool set_output_mode(int check_state);
    // Where the card's bytes go: the hardware's ports unless tests give a
    // recording output.
    void set_card_ports(platform::PortOutput* ports) { card_door_.set_ports(ports); }
    bool next_song();
    bool previous_song();
    void shutdown();
    // Moves the engine while it plays (a seek), under the lock: the software
    // stream's render thread stands meanwhile, and what it had rendered
    // ahead is dropped, so the sound goes on from the new place at once.
    void reposition(const std::function<void(Engine&)>& move);
    // Where the sound is: the engine's position of the sample the device
    // takes next on the software stream; the engine's own on the card,
    // which plays each call as it comes; 0 while stopped.
    std::int64_t heard_position();
    // Another tune while the output plays on (zirpel-cli play's next file):
    // `loaded` (opened, before its init call) replaces the engine, its init
    // routine runs, and what was rendered ahead of the old tune is dropped;
    // the device stays open, so it hears the new tune from its first sample
    // on. Only while playing or paused on the software stream.
    void replace_tune(const Engine& loaded);
    // Where the subsong's sound ends: `end` samples from its start are
    // heard, to the last one, and no more (none: it plays on). ended(): the
    // device has been handed all of them (on the card: the engine is
    // there). Next and Previous, Stop and Play clear it.
    // `fade`: the samples before it that fade out (a cut where the tune loops).
    void set_end(std::optional<std::int64_t> end, std::int64_t fade = 0);
    bool ended();

    void set_front_end(FrontEnd front_end) { front_ = std::move(front_end); }
    const FrontEnd& front_end() const { return front_; }
    void set_port_access(PortAccessRequest request);

    // Runs the init routine, then starts the timer (card) or the render
    // thread (software).
    void playback_start();
    // Ends the timer or the render thread, clears `playing`, then mutes the
    // card or releases the stream.
    void playback_close();
    // Whether a render thread or a timer is running now.
    bool threads_running() const { return stream_.running() || card_.running(); }

    // Where it stands; the output threads read it, only the operations above
    // move it (tests set it to stage a pause).
    std::atomic<TransportState>& state() { return state_; }
    SoftwareStream& stream() { return stream_; }
    CardOutput& card() { return card_; }
    // The play routine's cycles since the last CPU-load report.
    std::atomic<std::int32_t>& cpu_load_cycles() { return load_cycles_; }
    Engine& engine() { return engine_; }

  private:
    bool change_song(int step);
    void write_mode_vol(std::uint8_t value);
    std::int32_t run_init_locked();

    Engine& engine_;
    std::mutex& lock_;
    std::atomic<TransportState> state_{TransportState::Stopped};
    FrontEnd front_;
    std::atomic<std::int32_t> load_cycles_{0};
    CpuLoadReport report_{front_};
    CardDoor card_door_;
    SoftwareStream stream_;
    CardOutput card_;
    PortAccessRequest port_access_;
    std::optional<std::int64_t> end_;
};

// The transport of the player's engine, behind the dialog and zirpel-cli play.
Transport& player_transport();

// The same operations on it.
inline TransportState transport_state() {
    return player_transport().state().load();
}
inline std::uint16_t transport_open(const std::string& path) {
    return player_transport().open(path);
}
inline void transport_play_pause() {
    player_transport().play_pause();
}
inline void transport_stop() {
    player_transport().stop();
}
inline bool transport_set_output_mode(int check_state) {
    return player_transport().set_output_mode(check_state);
}
inline bool transport_next_song() {
    return player_transport().next_song();
}
inline bool transport_previous_song() {
    return player_transport().previous_song();
}
inline void transport_set_end(std::optional<std::int64_t> end, std::int64_t fade = 0) {
    player_transport().set_end(end, fade);
}
inline bool transport_ended() {
    return player_transport().ended();
}
inline std::int64_t transport_position() {
    return player_transport().heard_position();
}
inline void transport_shutdown() {
    player_transport().shutdown();
}
inline void transport_set_front_end(FrontEnd front_end) {
    player_transport().set_front_end(std::move(front_end));
}
inline void transport_set_port_access(PortAccessRequest request) {
    player_transport().set_port_access(request);
}
inline bool playback_threads_running() {
    return player_transport().threads_running();
}

}  // namespace zirpel
