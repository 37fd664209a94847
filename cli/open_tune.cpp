/*
 * Opens a tune into the caller's engine, lays the chosen settings over it and picks the subsong;
 * the texts for audio tags come from a second reading of the file itself. Opening comes first,
 * because the subsong check needs the song count of the tune now in engine.tune.
 */
#include "cli/open_tune.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "cli/options.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/tune.h"

namespace zirpel::cli {

Result<void> open_tune(Engine& engine, const std::string& file, const Options& options) {
    if (const Result<std::uint16_t> opened = open_tune_file(engine, file); !opened) {
        return Failure{opened.error()};
    }
    apply_settings(engine, options.settings);
    TuneInfo& tune_info = engine.tune;
    if (options.song) {
        const int songs = tune_info.last_song_index + 1;
        if (*options.song > songs) {
            return Failure{"the tune has " + std::to_string(songs) + " subsong" +
                           (songs == 1 ? "" : "s") + "; there is no subsong " +
                           std::to_string(*options.song)};
        }
        // The option counts from 1, the engine from 0: with last_song_index 2, --song 3 passes the
        // check and stores 2.
        tune_info.current_song_index = static_cast<std::uint8_t>(*options.song - 1);
    }
    return {};
}

std::optional<PsidHeader> read_header(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
    // A file that cannot be opened gives no bytes and ends here too; tags_of then leaves the texts
    // unset.
    if (bytes.size() < static_cast<std::size_t>(kPsidMinimumSize)) return std::nullopt;
    return parse_psid_header(bytes);
}

AudioTags tags_of(const std::string& file, const TuneInfo& tune_info) {
    AudioTags tags;
    if (const std::optional<PsidHeader> h = read_header(file)) {
        tags.title = h->title;
        tags.author = h->author;
        tags.released = h->released;
    }
    tags.subsong = tune_info.current_song_index + 1;
    tags.songs = tune_info.last_song_index + 1;
    return tags;
}

}  // namespace zirpel::cli
