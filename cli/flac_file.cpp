#include "cli/flac_file.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/temp_files.h"
#include "cli/wav_file.h"

namespace zirpel::cli {

namespace {

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                           size_t bytes, uint32_t, uint32_t, void* data) {
    auto* sink = static_cast<FlacFile::Sink*>(data);
    if (std::fwrite(buffer, 1, bytes, sink->file) != bytes) {
        if (sink->write_errno == 0) sink->write_errno = errno != 0 ? errno : EIO;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto* sink = static_cast<FlacFile::Sink*>(data);
    if (!sink->seekable) return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    return ::fseeko(sink->file, static_cast<off_t>(offset), SEEK_SET) == 0
               ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
               : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
    auto* sink = static_cast<FlacFile::Sink*>(data);
    if (!sink->seekable) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    const off_t at = ::ftello(sink->file);
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool add_comment(FLAC__StreamMetadata* block, const char* name, const std::string& value) {
    if (value.empty()) return true;
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    return FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name,
                                                                          value.c_str()) &&
           FLAC__metadata_object_vorbiscomment_append_comment(block, entry, false);
}

}  // namespace

FlacFile::~FlacFile() {
    discard();
}

void FlacFile::discard() {
    if (encoder_ != nullptr) {
        FLAC__stream_encoder_delete(encoder_);
        encoder_ = nullptr;
    }
    if (comments_ != nullptr) {
        FLAC__metadata_object_delete(comments_);
        comments_ = nullptr;
    }
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
        if (!stream_) temp_file_remove(temp_path_);
    }
}

bool FlacFile::fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    return false;
}

bool FlacFile::encoder_fail() {
    if (sink_.write_errno != 0) {
        errno = sink_.write_errno;
        return fail("cannot be written");
    }
    error_ = std::string("cannot be encoded: ") +
             FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder_)];
    return false;
}

bool FlacFile::open(const std::string& path, std::uint32_t rate, std::uint64_t sample_count,
                    const AudioTags& tags) {
    path_ = path;
    temp_path_ = path + ".partXXXXXX";
    const Result<int> created = temp_file_create(temp_path_);
    if (!created) {
        error_ = created.error();
        return false;
    }
    const int fd = *created;
    file_ = ::fdopen(fd, "w+b");
    if (file_ == nullptr) {
        ::close(fd);
        temp_file_remove(temp_path_);
        return fail("cannot be created");
    }
    ::fchmod(fd, 0666 & ~current_umask());  // mkstemp makes it private
    return start(rate, sample_count, tags);
}

bool FlacFile::open_stream(std::FILE* stream, std::uint32_t rate, std::uint64_t sample_count,
                           const AudioTags& tags) {
    file_ = stream;
    stream_ = true;
    // A pipe or a FIFO cannot seek back to the header; a device may.
    sink_.seekable = ::lseek(::fileno(stream), 0, SEEK_CUR) >= 0;
    return start(rate, sample_count, tags);
}

bool FlacFile::start(std::uint32_t rate, std::uint64_t sample_count, const AudioTags& tags) {
    encoder_ = FLAC__stream_encoder_new();
    comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (encoder_ == nullptr || comments_ == nullptr) {
        errno = ENOMEM;
        return fail("cannot be encoded");
    }
    const std::string subsong = tags.subsong > 0 ? std::to_string(tags.subsong) : "";
    const std::string songs = tags.songs > 0 ? std::to_string(tags.songs) : "";
    if (!add_comment(comments_, "TITLE", tags.title) ||
        !add_comment(comments_, "ARTIST", tags.author) ||
        !add_comment(comments_, "COPYRIGHT", tags.released) ||
        !add_comment(comments_, "TRACKNUMBER", subsong) ||
        !add_comment(comments_, "TRACKTOTAL", songs)) {
        errno = ENOMEM;
        return fail("cannot be encoded");
    }
    FLAC__StreamMetadata* blocks[] = {comments_};
    // Verification decodes every frame again inside the encoder and
    // compares it with the input: a lossless file or an error.
    const bool set = FLAC__stream_encoder_set_verify(encoder_, true) &&
                     FLAC__stream_encoder_set_channels(encoder_, static_cast<unsigned>(channels)) &&
                     FLAC__stream_encoder_set_bits_per_sample(encoder_, 16) &&
                     FLAC__stream_encoder_set_sample_rate(encoder_, rate) &&
                     FLAC__stream_encoder_set_compression_level(encoder_, 5) &&
                     FLAC__stream_encoder_set_total_samples_estimate(encoder_, sample_count) &&
                     FLAC__stream_encoder_set_metadata(encoder_, blocks, 1);
    if (!set) return encoder_fail();
    sink_.file = file_;
    if (FLAC__stream_encoder_init_stream(encoder_, write_bytes, seek_to, tell, nullptr, &sink_) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        return encoder_fail();
    }
    return true;
}

bool FlacFile::write(const std::int16_t* samples, std::uint32_t count) {
    FLAC__int32 wide[2048];
    const auto ch = static_cast<std::uint32_t>(channels);
    while (count > 0) {
        const std::uint32_t n = count < 1024 ? count : 1024;  // frames
        for (std::uint32_t i = 0; i < n * ch; ++i) wide[i] = samples[i];
        if (!FLAC__stream_encoder_process_interleaved(encoder_, wide, n)) return encoder_fail();
        samples += n * ch;
        count -= n;
    }
    return true;
}

bool FlacFile::commit(bool replace) {
    // finish() writes the last frame and then the header's sizes and MD5.
    if (!FLAC__stream_encoder_finish(encoder_)) {
        const bool failed = encoder_fail();
        discard();
        return failed;
    }
    std::FILE* f = file_;
    file_ = nullptr;
    if (stream_) {
        const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
        const int saved = errno;
        const bool closed = std::fclose(f) == 0;
        if (!flushed) errno = saved;
        discard();
        return (flushed && closed) || fail("cannot be written");
    }
    const char* failed = finish_temp_file(f, temp_path_, path_, replace);
    if (failed == kExistsError) {
        error_ = kExistsError;
    } else if (failed != nullptr) {
        fail(failed);
    }
    discard();
    return failed == nullptr;
}

}  // namespace zirpel::cli
