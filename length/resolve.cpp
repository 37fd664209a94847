#include "length/resolve.h"

#include <map>
#include <memory>
#include <mutex>

#include "engine/clock.h"
#include "engine/engine.h"
#include "length/md5.h"
#include "length/songlengths.h"

namespace zirpel {

namespace {

// The databases read so far, by path, for the whole process.
class DatabaseCache {
  public:
    struct Entry {
        Result<SongLengthsRead> read = Failure{};
        bool told = false;  // its problems have gone out with an answer
    };

    // The database at path, read on the first call; the problems that came
    // with it the first time they are asked for.
    const Result<SongLengthsRead>& get(const std::string& path,
                                       std::optional<DatabaseProblem>& problem) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it == entries_.end()) {
            it = entries_.emplace(path, std::make_unique<Entry>(Entry{songlengths_read(path)}))
                     .first;
        }
        Entry& e = *it->second;
        if (!e.told) {
            e.told = true;
            if (!e.read) {
                problem = DatabaseProblem{path, e.read.error(), {}};
            } else if (!e.read->warnings.empty()) {
                problem = DatabaseProblem{path, {}, e.read->warnings};
            }
        }
        return e.read;  // entries are never removed: the reference stays good
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Entry>> entries_;
};

DatabaseCache& databases() {
    static DatabaseCache cache;
    return cache;
}

}  // namespace

const char* length_source_name(LengthSource source) {
    switch (source) {
        case LengthSource::Database: return "database";
        case LengthSource::Loop: return "loop";
        case LengthSource::End: return "end";
        case LengthSource::None: break;
    }
    return "none";
}

SubsongLength resolve_length(const Engine& loaded, const LengthQuery& query) {
    SubsongLength r;
    const int song_index = loaded.tune.current_song_index;
    const std::string db_path =
        !query.database_path.empty() ? query.database_path : find_songlengths_for(query.tune_path);
    if (!db_path.empty()) {
        const Result<SongLengthsRead>& db = databases().get(db_path, r.database_problem);
        if (db) {
            if (const auto ms =
                    songlengths_lookup(db->db, md5_file_hex(query.tune_path), song_index)) {
                r.source = LengthSource::Database;
                r.database = db_path;
                r.samples = samples_from_millis(*ms);
            }
        }
    }
    if (r.source == LengthSource::None || query.scan_always) {
        r.computed = scan_song_length(loaded, query.scan);
        r.scanned = true;
        if (r.source == LengthSource::None) {
            switch (r.computed.kind) {
                case LengthKind::Loop: r.source = LengthSource::Loop; break;
                case LengthKind::End: r.source = LengthSource::End; break;
                case LengthKind::None: break;
            }
            if (r.source != LengthSource::None) r.samples = r.computed.length_samples;
        }
    }
    return r;
}

}  // namespace zirpel
