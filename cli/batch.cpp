#include "cli/batch.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/audio_out.h"
#include "cli/open_tune.h"
#include "cli/render.h"
#include "cli/report.h"
#include "engine/engine.h"

namespace zirpel::cli {

int default_jobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// Standard error for the whole batch: one progress bar over the blocks of
// every file when it is a terminal, and the lines about refused files,
// each on a line of its own above the bar.
class BatchConsole {
  public:
    BatchConsole(std::int64_t total_blocks, std::size_t files)
        : total_(total_blocks > 0 ? total_blocks : 1), files_(files), shown_(::isatty(2) != 0) {}

    void add_blocks(std::int64_t n) { done_.fetch_add(n, std::memory_order_relaxed); }
    void file_done() { files_done_.fetch_add(1, std::memory_order_relaxed); }

    // Runs f, which may write lines to standard error, with the bar cleared;
    // the bar is drawn again below them.
    template <typename F>
    void print(F&& f) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
        f();
        draw_locked();
    }

    void draw() {
        const std::lock_guard<std::mutex> lock(mutex_);
        draw_locked();
    }

    void finish() {
        const std::lock_guard<std::mutex> lock(mutex_);
        draw_locked();
        if (drawn_) std::fputc('\n', stderr);
        drawn_ = false;
    }

  private:
    const std::int64_t total_;
    const std::size_t files_;
    const bool shown_;
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::size_t> files_done_{0};
    std::mutex mutex_;
    bool drawn_ = false;
    int last_percent_ = -1;
    std::size_t last_files_ = 0;

    void draw_locked() {
        if (!shown_) return;
        const std::int64_t done = std::min(done_.load(std::memory_order_relaxed), total_);
        const int percent = static_cast<int>(done * 100 / total_);
        const std::size_t files_done = files_done_.load(std::memory_order_relaxed);
        if (drawn_ && percent == last_percent_ && files_done == last_files_) return;
        last_percent_ = percent;
        last_files_ = files_done;
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%  %zu of %zu files", filled,
                     "########################################", width - filled, "", percent,
                     files_done, files_);
        std::fflush(stderr);
        drawn_ = true;
    }
};

// The batch's shared state: the next file to take, and the output names,
// claimed in the order the files were given so that the first of two files
// with the same name always wins.
class Batch {
  public:
    explicit Batch(const Options& options)
        : options_(options),
          console_(kUnits * static_cast<std::int64_t>(options.files.size()), options.files.size()) {
    }

    void work() {
        for (;;) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= options_.files.size()) break;
            if (!render(i)) failed_.store(true);
            console_.file_done();
        }
        finished_.fetch_add(1);
    }

    bool failed() const { return failed_.load(); }
    BatchConsole& console() { return console_; }
    int finished() const { return finished_.load(); }

  private:
    // The output name for file i, once the file is open (its start song is
    // known then); empty when an earlier file has it.
    std::string claim(std::size_t i, bool opened, int song) {
        std::unique_lock<std::mutex> lock(claim_mutex_);
        claim_turn_.wait(lock, [&] { return next_claim_ == i; });
        std::string path;
        if (opened) {
            const std::string& file = options_.files[i];
            const std::string name = std::filesystem::path(file).stem().string() + "-" +
                                     std::to_string(song) + format_extension(options_.format);
            path = (std::filesystem::path(options_.output) / name).string();
            const auto [it, inserted] = claimed_.emplace(path, file);
            if (!inserted) {
                const std::string earlier = it->second;
                console_.print([&] {
                    report_failure(file, "its output " + path + " is that of " + earlier +
                                             ", given before it");
                });
                path.clear();
            }
        }
        ++next_claim_;
        claim_turn_.notify_all();
        return path;
    }

    // Each file counts as kUnits of the batch's progress, whatever its
    // length, which is known only once the file is open.
    static constexpr std::int64_t kUnits = 1000;

    bool render(std::size_t i) {
        const std::string& file = options_.files[i];
        const auto engine = std::make_unique<Engine>();
        const Result<void> opened = open_tune(*engine, file, options_);
        std::vector<Note> notes;
        Result<RenderSpan> span = Failure{opened.error()};
        if (opened) span = render_span(*engine, file, options_, notes);
        console_.print([&] {
            report_notes(notes);
            if (!span) report_failure(file, span.error());
        });
        const std::string path = claim(i, opened.ok(), engine->tune.current_song_index + 1);
        if (path.empty() || !span) {
            console_.add_blocks(kUnits);
            return false;
        }
        const RenderPlan plan =
            plan_render(options_, path, *span, tags_of(file, engine->tune), file);
        std::int64_t units = 0;  // of this file's progress, told so far
        const Result<void> done =
            zirpel::cli::render(*engine, plan, [&](std::int64_t blocks, std::int64_t total) {
                const std::int64_t now = blocks * kUnits / total;
                console_.add_blocks(now - units);
                units = now;
            });
        if (!done) {
            console_.add_blocks(kUnits - units);
            console_.print([&] { report_named_failure(done.error()); });
            return false;
        }
        return true;
    }

    const Options& options_;
    BatchConsole console_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::atomic<int> finished_{0};
    std::mutex claim_mutex_;
    std::condition_variable claim_turn_;
    std::size_t next_claim_ = 0;
    std::map<std::string, std::string> claimed_;  // output path -> the file that has it
};

}  // namespace

int run_render_batch(const Options& options) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.output, ec)) {
        if (std::filesystem::exists(options.output, ec)) {
            return report_failure(options.output, "is not a folder (several files need -o FOLDER)");
        }
        if (!std::filesystem::create_directories(options.output, ec)) {
            return report_failure(options.output, "cannot be created: " + ec.message());
        }
    }
    const int jobs = static_cast<int>(
        std::min<std::size_t>(options.jobs > 0 ? static_cast<std::size_t>(options.jobs)
                                               : static_cast<std::size_t>(default_jobs()),
                              options.files.size()));

    Batch batch(options);
    std::vector<std::thread> pool;
    for (int t = 0; t < jobs; ++t) pool.emplace_back([&batch] { batch.work(); });
    while (batch.finished() < jobs) {
        batch.console().draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::thread& t : pool) t.join();
    batch.console().finish();
    return batch.failed() ? 1 : 0;
}

}  // namespace zirpel::cli
