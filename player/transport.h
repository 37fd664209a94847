// The transport: the state machine behind the player's controls.
//
//                 play/pause        stop                open (stop, load, play)
//   stopped   ->  playing           (nothing)           playing, new tune
//   playing   ->  paused            stopped             playing, new tune
//   paused    ->  playing           stopped (paused=1)  playing, new tune
//
// Next/Previous run the init routine in every state; the output mode changes
// only while stopped; shutdown closes the output and runs the init routine
// once more. Every operation runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "player/playback.h"

namespace zirpel {

// Resets the engine and loads the file; returns its load address. Called
// only while stopped, after the file has passed tune_file_check().
std::uint16_t transport_open(const std::string& path);
void transport_play_pause();
void transport_stop();
// 0 software, 1 card. Asks for the card's ports first; a refusal goes to the
// front end and leaves software output (false).
bool transport_set_output_mode(int check_state);
bool transport_next_song();
bool transport_previous_song();
void transport_shutdown();

// How card port access is asked for: the real ports by default; tests put
// a stand-in here.
using PortAccessRequest = bool (*)(std::string& reason);
void transport_set_port_access(PortAccessRequest request);

}  // namespace zirpel
