// zirpel-cli length: per subsong the length, its loop or ending and where it
// came from, or the entries of a song-length database for the files.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/open_tune.h"
#include "cli/report.h"
#include "cli/song_length.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "length/md5.h"
#include "length/songlengths.h"

namespace zirpel::cli {

int run_length(const Options& options) {
    int status = 0;
    if (options.length.format_md5) std::printf("[Database]\n");
    auto engine = std::make_unique<Engine>();
    for (const std::string& file : options.files) {
        if (Result<void> opened = open_tune(*engine, file, options); !opened) {
            report_failure(file, opened.error());
            status = 1;
            continue;
        }
        const int songs = engine->tune.last_song_index + 1;
        std::vector<int> list;
        // The database's own format lists every subsong of a file on its
        // line: so does its entry here, unless --song picks one.
        if (options.length.all_songs || (options.length.format_md5 && !options.song)) {
            for (int s = 0; s < songs; ++s) list.push_back(s);
        } else {
            list.push_back(engine->tune.current_song_index);
        }
        std::string entry;
        for (int s : list) {
            engine->tune.current_song_index = static_cast<std::uint8_t>(s);
            const ResolvedLength len =
                resolve_length(*engine, file, options, !options.length.format_md5);
            report_notes(len.notes);
            if (options.length.format_md5) {
                const std::string written = format_song_length(millis_from_samples(len.samples));
                entry += (entry.empty() ? "" : " ") + written;
                if (len.source == "none") {
                    report_notes({{file, "subsong " + std::to_string(s + 1) +
                                             ": no length found; " + written + " written"}});
                }
            } else {
                std::printf("%s: subsong %d of %d: %s\n", file.c_str(), s + 1, songs,
                            describe_length(len).c_str());
            }
        }
        if (options.length.format_md5 && !entry.empty()) {
            std::printf("; %s\n%s=%s\n", file.c_str(), md5_file_hex(file).c_str(), entry.c_str());
        }
    }
    return finish_standard_output(status);
}

}  // namespace zirpel::cli
