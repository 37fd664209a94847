// The transport against the real threads: SDL's dummy audio driver for the
// stream, the recording port for the card, a test-thread message queue for
// the user-interface thread.
#include "output/transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "cpu/cpu.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/pacing.h"
#include "engine/psid_fixture.h"
#include "engine/tune.h"
#include "output/engine_lock.h"
#include "output/port_access_fakes.h"
#include "platform/periodic_timer.h"
#include "platform/port_output.h"
#include "test_files.h"

namespace zirpel::test {
namespace {

// Init counts its calls at $0500 and keeps A at $0501; play counts at $0502
// and raises voice 1's frequency. Neither writes register 24.
std::vector<std::uint8_t> counting_tune(std::uint16_t songs = 3, std::uint16_t start = 1,
                                        std::uint32_t speed = 0) {
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1010;
    b.songs = songs;
    b.start = start;
    b.speed = speed;
    b.data.assign(0x20, 0xEA);
    const std::uint8_t init[] = {0xEE, 0x00, 0x05, 0x8D, 0x01, 0x05,   // INC $0500, STA $0501
                                 0xA9, 0x11, 0x8D, 0x04, 0xD4, 0x60};  // LDA #$11, STA $D404, RTS
    const std::uint8_t play[] = {0xEE, 0x02, 0x05, 0xEE, 0x01, 0xD4, 0x60};  // INC $0502, INC $D401
    std::copy(std::begin(init), std::end(init), b.data.begin());
    std::copy(std::begin(play), std::end(play), b.data.begin() + 0x10);
    return b.bytes();
}

enum class State { Stopped, Playing, Paused };

// The period of the card's running timer, in microseconds.
long long card_timer_us() {
    return platform::timer_period(player_transport().card().timer().load()).count();
}

class TransportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        player_transport().set_card_ports(&ports_);
        transport_set_port_access(&grant);
        transport_set_output_mode(0);
        FrontEnd front;
        front.post = [this](std::function<void()> fn) {
            std::lock_guard lock(queue_mutex_);
            queue_.push_back(std::move(fn));
        };
        front.cpu_load = [this](int value) { loads_.push_back(value); };
        front.stream_error = [this](const std::string&) { ++stream_errors_; };
        front.port_access_error = [this](const std::string&) { ++port_errors_; };
        transport_set_front_end(front);
        tune_ = dir_.write("tune.sid", counting_tune());
        open(tune_);
    }
    void TearDown() override {
        transport_stop();
        pump();
        EXPECT_FALSE(playback_threads_running());
        transport_set_front_end({});
        transport_set_port_access(nullptr);
        player_transport().set_card_ports(nullptr);
        transport_set_output_mode(0);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    // What the dialog's Open does.
    void open(const std::string& path) {
        transport_stop();
        ASSERT_TRUE(tune_file_check(path).ok());
        transport_open(path);
    }
    void press_open() {
        open(tune_);
        transport_play_pause();
    }

    // Runs what the playback threads posted to the user-interface thread.
    void pump() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(queue_mutex_);
                if (queue_.empty()) return;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }
    // Pumps until done() holds. The minute only guards against a hang: a
    // loaded machine may take its time, but the condition must come.
    bool pump_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            pump();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    static int ram(std::uint16_t address) {
        EngineLock lock(engine_mutex());
        return player_engine().machine.ram.bytes[address];
    }
    static int init_calls() { return ram(0x0500); }
    static int play_calls() { return ram(0x0502); }

    static State state() {
        switch (transport_state()) {
            case TransportState::Playing: return State::Playing;
            case TransportState::Paused: return State::Paused;
            case TransportState::Stopped: break;
        }
        return State::Stopped;
    }
    void go_to(State s) {
        if (s == State::Stopped) return;
        transport_play_pause();
        if (s == State::Paused) transport_play_pause();
        ASSERT_EQ(state(), s);
    }

    // Values written to register 24 through the card's ports.
    std::vector<int> card_volume_writes() const {
        std::vector<int> values;
        const auto w = ports_.writes();
        for (std::size_t i = 0; i + 1 < w.size(); i += 2) {
            if (w[i + 1].value == kRegModeVol) values.push_back(w[i].value);
        }
        return values;
    }

    TempDir dir_;
    std::string tune_;
    platform::RecordingPortOutput ports_;
    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queue_;
    std::vector<int> loads_;
    int stream_errors_ = 0;
    int port_errors_ = 0;
};

TEST_F(TransportTest, EveryOperationFromEveryState) {
    enum class Op { PlayPause, Stop, Open, OutputMode, Next, Previous, Shutdown };
    struct Cell {
        Op op;
        State from, to;
        int init_runs;  // init calls the operation makes
    };
    const Cell cells[] = {
        {Op::PlayPause, State::Stopped, State::Playing, 1},
        {Op::PlayPause, State::Playing, State::Paused, 0},
        {Op::PlayPause, State::Paused, State::Playing, 0},
        {Op::Stop, State::Stopped, State::Stopped, 0},
        {Op::Stop, State::Playing, State::Stopped, 0},
        {Op::Stop, State::Paused, State::Stopped, 0},
        {Op::Open, State::Stopped, State::Playing, 1},
        {Op::Open, State::Playing, State::Playing, 1},
        {Op::Open, State::Paused, State::Playing, 1},
        {Op::OutputMode, State::Stopped, State::Stopped, 0},
        {Op::OutputMode, State::Playing, State::Stopped, 0},
        {Op::OutputMode, State::Paused, State::Stopped, 0},
        {Op::Next, State::Stopped, State::Stopped, 1},
        {Op::Next, State::Playing, State::Playing, 1},
        {Op::Next, State::Paused, State::Paused, 1},
        {Op::Previous, State::Stopped, State::Stopped, 1},
        {Op::Previous, State::Playing, State::Playing, 1},
        {Op::Previous, State::Paused, State::Paused, 1},
        {Op::Shutdown, State::Stopped, State::Stopped, 0},
        {Op::Shutdown, State::Playing, State::Stopped, 1},
        {Op::Shutdown, State::Paused, State::Stopped, 1},
    };
    for (int card : {0, 1}) {
        for (const Cell& c : cells) {
            SCOPED_TRACE(testing::Message()
                         << "card " << card << " op " << int(c.op) << " from " << int(c.from));
            transport_stop();
            ASSERT_TRUE(transport_set_output_mode(card));
            open(tune_);
            if (c.op == Op::Previous) {
                ASSERT_TRUE(transport_next_song());
            }
            go_to(c.from);
            const int before = init_calls();
            switch (c.op) {
                case Op::PlayPause: transport_play_pause(); break;
                case Op::Stop: transport_stop(); break;
                case Op::Open: press_open(); break;
                case Op::OutputMode:
                    transport_stop();
                    ASSERT_TRUE(transport_set_output_mode(card));
                    break;
                case Op::Next: EXPECT_TRUE(transport_next_song()); break;
                case Op::Previous: EXPECT_TRUE(transport_previous_song()); break;
                case Op::Shutdown: transport_shutdown(); break;
            }
            EXPECT_EQ(state(), c.to);
            const int expected_init =
                c.op == Op::Open ? 1 : before + c.init_runs;  // Open reloads RAM
            EXPECT_EQ(init_calls(), expected_init);
            EXPECT_EQ(playback_threads_running(), c.to != State::Stopped);
            EXPECT_EQ(card_output(player_engine()), static_cast<bool>(card));
            if (c.to == State::Stopped) {
                // A pause before the stop is not carried over: Play plays.
                transport_play_pause();
                EXPECT_EQ(state(), State::Playing);
                transport_stop();
            }
        }
    }
}

TEST_F(TransportTest, CardVolumeWritesOfPauseResumeStopAndShutdown) {
    ASSERT_TRUE(transport_set_output_mode(1));
    transport_play_pause();
    ASSERT_TRUE(pump_until([] { return play_calls() >= 2; }));
    ports_.clear();
    transport_play_pause();  // pause
    EXPECT_EQ(card_volume_writes(), std::vector<int>{0});
    ports_.clear();
    transport_play_pause();  // resume
    EXPECT_EQ(card_volume_writes(), std::vector<int>{255});
    ports_.clear();
    transport_stop();
    EXPECT_EQ(card_volume_writes(), (std::vector<int>{0, 0}));  // the close, then 10 ms later
    ports_.clear();
    transport_stop();  // while stopped: nothing
    EXPECT_TRUE(ports_.writes().empty());

    transport_play_pause();
    ports_.clear();
    transport_shutdown();
    const std::vector<int> writes = card_volume_writes();
    EXPECT_EQ(writes, std::vector<int>{0});  // no second write; the init call writes no volume
    const auto w = ports_.writes();
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(w[w.size() - 2].value, 0x11);  // the init call's own write comes after the mute
    EXPECT_EQ(w[w.size() - 1].value, kRegControl);
}

TEST_F(TransportTest, SoftwareOutputPausesTheStreamAndStopClearsTheVolume) {
    transport_play_pause();
    ASSERT_TRUE(pump_until([] { return play_calls() >= 8; }));
    {
        EngineLock lock(engine_mutex());
        sid_write(player_engine().machine.sid, kRegModeVol, 0x0F);
    }
    transport_play_pause();  // pause: no volume write, the render thread waits
    EXPECT_EQ(player_engine().machine.sid.regs.mode_vol, 0x0F);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int calls = play_calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    pump();
    EXPECT_LE(play_calls(), calls + 8);  // at most the pass under way
    transport_play_pause();              // resume
    EXPECT_TRUE(pump_until([calls] { return play_calls() > calls + 8; }));
    transport_stop();
    EXPECT_EQ(player_engine().machine.sid.regs.mode_vol, 0);
    EXPECT_TRUE(card_volume_writes().empty());
}

TEST_F(TransportTest, RenderThreadReportsTheCpuLoad) {
    transport_play_pause();
    ASSERT_TRUE(pump_until([this] { return loads_.size() >= 3; }));
    for (int v : loads_) EXPECT_GE(v, 1);
    transport_stop();
    const std::size_t after_stop = loads_.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pump();
    EXPECT_EQ(loads_.size(), after_stop);  // nothing arrives after the stop
}

TEST_F(TransportTest, NextAndPreviousStopAtTheEnds) {
    EXPECT_FALSE(transport_previous_song());
    EXPECT_EQ(init_calls(), 0);
    EXPECT_TRUE(transport_next_song());
    EXPECT_TRUE(transport_next_song());
    EXPECT_FALSE(transport_next_song());  // three subsongs
    EXPECT_EQ(player_engine().tune.current_song_index, 2);
    EXPECT_EQ(init_calls(), 2);
    EXPECT_EQ(ram(0x0501), 2);  // A = the subsong index
    transport_play_pause();     // the first press runs init again for the same subsong
    EXPECT_EQ(init_calls(), 3);
    EXPECT_EQ(ram(0x0501), 2);

    // Start song 0: the current index is 255, past the last.
    open(dir_.write("start0.sid", counting_tune(3, 0)));
    EXPECT_EQ(player_engine().tune.current_song_index, 255);
    EXPECT_FALSE(transport_next_song());
    EXPECT_TRUE(transport_previous_song());
    EXPECT_EQ(player_engine().tune.current_song_index, 254);
}

TEST_F(TransportTest, BeforeAnyOpenTheDefaultsCountTo21) {
    transport_stop();
    player_engine().tune = TuneInfo{};
    int steps = 0;
    while (transport_next_song()) ++steps;
    EXPECT_EQ(steps, 20);
    EXPECT_EQ(player_engine().tune.current_song_index, 20);
}

TEST_F(TransportTest, AStreamThatCannotOpenIsReportedOnceAndAbandoned) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    transport_play_pause();
    EXPECT_EQ(stream_errors_, 1);
    EXPECT_EQ(state(), State::Stopped);
    EXPECT_NE(transport_state(), TransportState::Paused);
    EXPECT_EQ(init_calls(), 0);  // no init routine runs
    EXPECT_FALSE(playback_threads_running());
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    transport_play_pause();  // the next press works
    EXPECT_EQ(state(), State::Playing);
    EXPECT_EQ(stream_errors_, 1);
}

TEST_F(TransportTest, RefusedCardPortsKeepSoftwareOutput) {
    transport_set_port_access(&refuse);
    EXPECT_FALSE(transport_set_output_mode(1));
    EXPECT_FALSE(card_output(player_engine()));
    EXPECT_EQ(port_errors_, 1);
    EXPECT_TRUE(transport_set_output_mode(0));
    EXPECT_EQ(port_errors_, 1);
}

TEST_F(TransportTest, ShutdownWhileStoppedRunsNothing) {
    transport_shutdown();
    EXPECT_EQ(init_calls(), 0);
    EXPECT_EQ(state(), State::Stopped);
}

// An init routine that never returns is stopped at its bound on this
// thread, and playback goes on. The loop counts its turns in a 24-bit
// counter at $0503: 9 cycles a count (INC abs 6, BNE taken 3), a little
// more at the carries, so the 50,000,000-cycle bound leaves 5,536,258 and
// at most 50,000,006 / 9.
TEST_F(TransportTest, AnInitRoutineThatNeverReturnsStopsAtItsBound) {
    std::vector<std::uint8_t> bytes = counting_tune();
    const std::size_t code = bytes.size() - 0x20;  // the data after the load address
    const std::uint8_t count_for_ever[] = {
        0xEE, 0x03, 0x05, 0xD0, 0xFB,         // $1000: INC $0503, BNE $1000
        0xEE, 0x04, 0x05, 0xD0, 0xF6,         // $1005: INC $0504, BNE $1000
        0xEE, 0x05, 0x05, 0x4C, 0x00, 0x10};  // $100A: INC $0505, JMP $1000
    std::copy(std::begin(count_for_ever), std::end(count_for_ever),
              bytes.begin() + static_cast<long>(code));
    open(dir_.write("init-loops.sid", bytes));
    transport_play_pause();
    EXPECT_EQ(state(), State::Playing);
    const int count = ram(0x0503) + 256 * ram(0x0504) + 65536 * ram(0x0505);
    EXPECT_GE(count, 5'500'000);
    EXPECT_LE(count, 50'000'006 / 9);
    EXPECT_GT(play_calls(), 0);  // the play routine runs after it
    transport_stop();
    EXPECT_FALSE(playback_threads_running());
}

// A play routine that never returns: each call is stopped at its bound,
// and a stop waits for the call under way, not for the rest of the pass
// (8 calls of 20 ms each). The render thread reports the CPU load at the
// start of each pass and waits until this thread has shown it: while a
// report waits, it stands before the pass's first call. This thread then
// holds the engine lock, so that call waits for it, and the stop comes
// from another thread.
TEST_F(TransportTest, AStopWaitsForTheCallUnderWayNotTheRestOfThePass) {
    std::vector<std::uint8_t> bytes = counting_tune();
    const std::size_t play = bytes.size() - 0x20 + 0x10;
    const std::uint8_t jump_to_self[] = {0x4C, 0x10, 0x10};  // JMP $1010
    std::copy(std::begin(jump_to_self), std::end(jump_to_self),
              bytes.begin() + static_cast<long>(play));
    open(dir_.write("play-loops.sid", bytes));
    transport_play_pause();
    ASSERT_EQ(state(), State::Playing);
    const auto report_waits = [this] {
        std::lock_guard lock(queue_mutex_);
        return !queue_.empty();
    };
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang
    while (!report_waits() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(report_waits());
    const PlayPacer& pacer = player_engine().pacer;
    std::unique_lock lock(engine_mutex());
    EXPECT_EQ(pacer.calls, 16);  // both halves, before the stream played
    EXPECT_EQ(pacer.bound_hits, pacer.calls);
    std::thread stopper([] { transport_stop(); });
    while (transport_state() != TransportState::Stopped) std::this_thread::yield();
    lock.unlock();
    stopper.join();
    EXPECT_FALSE(playback_threads_running());
    lock.lock();
    // The pass's first call, had it begun before the stop; not its other 7.
    EXPECT_LE(pacer.calls, 17);
    EXPECT_EQ(pacer.bound_hits, pacer.calls);
}

TEST(CpuLoad, ReportedValues) {
    struct Case {
        std::int32_t cycles;
        int pass, tick;
    };
    for (const Case c : {Case{0, 1, 1}, Case{18, 1, 2}, Case{136, 1, 4}, Case{144, 2, 5},
                         Case{3938, 13, 100}, Case{31504, 100, 789}}) {
        EXPECT_EQ(cpu_load_after_pass(c.cycles), c.pass) << c.cycles;
        EXPECT_EQ(cpu_load_after_tick(c.cycles), c.tick) << c.cycles;
    }
}

// A machine tune's bar is the share of the frame its code ran.
TEST(CpuLoad, MachineTunesReportTheShareOfTheFrame) {
    for (const auto& [cycles, percent] :
         {std::pair{0, 0}, std::pair{98, 0}, std::pair{99, 1}, std::pair{9852, 50},
          std::pair{19656, 100}, std::pair{19705, 100}, std::pair{40000, 100}}) {
        EXPECT_EQ(machine_load(cycles), percent) << cycles;
    }
}

TEST(CpuLoad, CardTicksAtSpeedOneReportEverySecondTickAcrossPlaybacks) {
    std::vector<int> reports;
    FrontEnd front;
    front.post = [](std::function<void()> fn) { fn(); };  // the tick runs on this thread
    front.cpu_load = [&reports](int v) { reports.push_back(v); };
    transport_set_front_end(front);
    player_transport().state().store(
        TransportState::Paused);  // no routine runs: only the reports count
    player_engine().tune.speed_byte = 1;
    player_transport().cpu_load_cycles().store(0);

    // Reports only arrive while an output path is open.
    platform::RecordingPortOutput ports;
    player_transport().set_card_ports(&ports);
    transport_set_port_access(&grant);
    ASSERT_TRUE(transport_set_output_mode(1));
    player_engine().tune.init_address = 0;  // an init call that does nothing
    player_transport().playback_start();
    platform::timer_kill(player_transport().card().timer().exchange(0));  // the test ticks by hand

    player_transport().card().ticks().store(5);
    player_transport().card().tick();  // n = 5: odd, no report
    EXPECT_TRUE(reports.empty());
    player_transport().cpu_load_cycles().store(3938);
    player_transport().card().tick();  // n = 6: report
    EXPECT_EQ(reports, std::vector<int>{100});
    EXPECT_EQ(player_transport().card().ticks().load(), 7);
    player_transport().playback_close();
    EXPECT_EQ(player_transport().card().ticks().load(), 7);  // never reset

    transport_set_output_mode(0);
    transport_set_port_access(nullptr);
    player_transport().set_card_ports(nullptr);
    player_transport().state().store(TransportState::Stopped);
    player_engine().tune = TuneInfo{};
    transport_set_front_end({});
}

// A tune of two subsongs paced differently: speed bit 0 clear (50 Hz), bit 1
// set (the CIA timer, whose latch subsong 2's init sets to 100 calls a
// second). The card timer takes the pacing of the subsong that plays.
TEST_F(TransportTest, CardTimerFollowsNextAndPreviousOntoAnotherPacing) {
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1020;
    b.songs = 2;
    b.start = 1;
    b.speed = 0x2;
    b.data.assign(0x30, 0x60);                                  // RTS everywhere
    const std::uint8_t init[] = {0xC9, 0x01, 0xD0, 0x0A,        // CMP #1, BNE rts
                                 0xA9, 0x7C, 0x8D, 0x04, 0xDC,  // LDA #$7C, STA $DC04
                                 0xA9, 0x26, 0x8D, 0x05, 0xDC,  // LDA #$26, STA $DC05
                                 0x60};                         // RTS
    std::copy(std::begin(init), std::end(init), b.data.begin());
    open(dir_.write("paced.sid", b.bytes()));
    ASSERT_TRUE(transport_set_output_mode(1));
    transport_play_pause();
    EXPECT_EQ(card_timer_us(), 20000);
    ASSERT_TRUE(transport_next_song());
    // L = $267C = 9852: one call per 9853 cycles of the 985248 Hz clock.
    EXPECT_EQ(card_timer_us(), 10000);
    ASSERT_TRUE(transport_previous_song());
    EXPECT_EQ(card_timer_us(), 20000);
    transport_stop();
    transport_set_output_mode(0);
}

// The card timer under either reading of the speed field, from a start
// song to the next. Speed field 1: 100 calls a second for both as the
// player reads it; as the PSID format reads it, subsong 1 on the CIA
// timer's default latch (60 calls a second) and subsong 2 once a VIC-II
// frame. Speed field $100: 50 Hz for the player, whose speed byte is 0;
// the CIA timer for subsong 9 (bit 8) in the PSID format, a frame for
// subsong 10.
TEST_F(TransportTest, CardTimerUnderEitherPacing) {
    struct Case {
        std::uint32_t speed;
        std::uint16_t start;
        Pacing pacing;
        std::int64_t first, second;  // microseconds
    };
    // 0x4025 + 1 cycles of the 985248 Hz clock: 16667.8 us, in whole
    // 1/65536 samples; a frame of 19,656 cycles: 19950.3 us.
    const Case cases[] = {
        {0x001, 1, Pacing::Zirpel, 10000, 10000},
        {0x001, 1, Pacing::Psid, 16667, 19950},
        {0x100, 9, Pacing::Zirpel, 20000, 20000},
        {0x100, 9, Pacing::Psid, 16667, 19950},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " " << pacing_name(c.pacing));
        PsidBuilder b;
        b.init = 0x1000;
        b.play = 0x1001;
        b.songs = 10;
        b.start = c.start;
        b.speed = c.speed;
        b.data.assign(0x10, 0x60);  // RTS everywhere
        set_player_pacing(c.pacing);
        open(dir_.write("paced.sid", b.bytes()));
        ASSERT_TRUE(transport_set_output_mode(1));
        transport_play_pause();
        EXPECT_EQ(card_timer_us(), c.first);
        ASSERT_TRUE(transport_next_song());
        EXPECT_EQ(card_timer_us(), c.second);
        transport_stop();
        transport_set_output_mode(0);
    }
    set_player_pacing(Pacing::Zirpel);
}

// A CIA-paced tune whose init routine leaves the latch alone and whose play
// routine sets it to $267C (100 calls a second): the tempo is the play
// routine's however the subsong starts, in a render, after Next, after Stop
// and Play, and on the card timer.
TEST_F(TransportTest, ALatchThePlayRoutineRewritesPacesEveryStart) {
    PsidBuilder b;
    b.init = 0x1000;
    b.play = 0x1020;
    b.songs = 2;
    b.start = 1;
    b.speed = 0x3;                                  // both subsongs on the CIA timer
    b.data.assign(0x30, 0x60);                      // RTS everywhere: the init routine does nothing
    const std::uint8_t play[] = {                   // counts its calls at $0502
                                 0xEE, 0x02, 0x05,  // INC $0502
                                 0xA9, 0x7C, 0x8D, 0x04, 0xDC,
                                 0xA9, 0x26, 0x8D, 0x05, 0xDC,  // the latch: $267C
                                 0x60};
    std::copy(std::begin(play), std::end(play), b.data.begin() + 0x20);
    const std::string path = dir_.write("rewrites.sid", b.bytes());
    // $267C + 1 = 9853 cycles: 9853 x 2 890 137 600 / 985 248 = 28 902 901
    // units (remainder 368 352), 441.0 samples.
    const std::int64_t played_period = 28'902'901;

    // Render of subsong 2 from a fresh engine: after the first call, 100 calls a second.
    Engine e;
    ASSERT_TRUE(open_tune_file(e, path).ok());
    e.tune.current_song_index = 1;
    start_software_playback(e);
    pacer_start(e);
    std::vector<std::int16_t> second(44100);
    pacer_fill(e, second.data(), 44100);
    const std::int64_t first_second = e.pacer.calls;
    pacer_fill(e, second.data(), 44100);
    EXPECT_NEAR(e.pacer.calls - first_second, 100, 1);
    EXPECT_EQ(e.pacer.period, played_period);

    auto transport_period = [] {
        EngineLock lock(engine_mutex());
        return player_engine().pacer.period;
    };
    // Play calls a second of tune time on the transport's render thread:
    // the calls it made over the samples it rendered while the stream ran
    // on (by the samples, not the clock, so that a loaded machine that
    // renders late measures the same).
    auto calls_per_second = [this] {
        const auto pacer = [] {
            EngineLock lock(engine_mutex());
            return player_engine().pacer;
        };
        // Two halves first: the pacing of the subsong now playing is in
        // force. Then a second of samples (the reports wait for the pump).
        const std::int64_t settled = pacer().samples + 2 * kHalfSamples;
        EXPECT_TRUE(pump_until([&] { return pacer().samples >= settled; }));
        const PlayPacer from = pacer();
        EXPECT_TRUE(pump_until([&] { return pacer().samples >= from.samples + 44100; }));
        const PlayPacer to = pacer();
        return static_cast<double>(to.calls - from.calls) * 44100 /
               static_cast<double>(std::max<std::int64_t>(1, to.samples - from.samples));
    };
    open(path);
    transport_play_pause();  // subsong 1 plays: the play routine has set the latch
    ASSERT_TRUE(pump_until([] { return play_calls() > 20; }));
    ASSERT_TRUE(transport_next_song());  // subsong 2, whose init leaves the latch as it is
    ASSERT_TRUE(pump_until([] { return play_calls() > 40; }));
    EXPECT_EQ(transport_period(), played_period) << "after Next";
    EXPECT_NEAR(calls_per_second(), 100, 5) << "after Next";

    transport_stop();
    transport_play_pause();  // subsong 2 afresh, the RAM as the last play call left it
    EXPECT_EQ(transport_period(), played_period) << "after Stop and Play";
    EXPECT_NEAR(calls_per_second(), 100, 5) << "after Stop and Play";
    transport_stop();

    // The card timer: from the default 60 Hz of the untouched latch to the
    // play routine's 100 Hz once it has run.
    open(path);
    ASSERT_TRUE(transport_set_output_mode(1));
    transport_play_pause();
    // The default latch: 48 172 480 units, 16 667.88 us, in whole microseconds.
    EXPECT_EQ(card_timer_us(), 16667);
    ASSERT_TRUE(pump_until([] { return play_calls() > 3; }));
    EXPECT_EQ(card_timer_us(), 10000);
    transport_stop();
    transport_set_output_mode(0);
}

TEST_F(TransportTest, ThousandRandomOperationsEndWithNoThreadLeft) {
    std::mt19937 random(20261221);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
        switch (random() % 7) {
            case 0:
            case 1: transport_play_pause(); break;
            case 2: transport_stop(); break;
            case 3: transport_next_song(); break;
            case 4: transport_previous_song(); break;
            case 5:
                transport_stop();
                transport_set_output_mode(static_cast<int>(random() % 2));
                break;
            case 6: press_open(); break;
        }
        pump();
        if (random() % 8 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
    }
    transport_stop();
    pump();
    EXPECT_FALSE(playback_threads_running());
    EXPECT_EQ(platform::timer_count(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
}

}  // namespace
}  // namespace zirpel::test
