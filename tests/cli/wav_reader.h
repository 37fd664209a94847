// Reads back what zirpel-cli writes: a WAV file's chunks and samples, a
// FLAC file's samples and Vorbis comments (through libFLAC).
#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zirpel::test {

struct WavContents {
    bool ok = false;
    std::string problem;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;
    std::map<std::string, std::string> info;  // LIST/INFO fields: "INAM" -> text
    std::vector<std::string> chunks;          // the chunk ids in file order
};

inline std::uint32_t wav_le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Walks the RIFF chunks, checking every size against the file's, and the
// format: 16-bit PCM of `channels` channels (samples interleaved).
inline WavContents parse_wav(const std::vector<std::uint8_t>& b, int channels = 1) {
    WavContents w;
    auto bad = [&w](std::string why) {
        w.problem = std::move(why);
        return w;
    };
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
        return bad("no RIFF WAVE header");
    }
    if (wav_le32(b, 4) != b.size() - 8) return bad("the RIFF size is not the file's");
    bool have_fmt = false, have_data = false;
    for (std::size_t at = 12; at < b.size();) {
        if (at + 8 > b.size()) return bad("a chunk header runs past the end");
        const std::string id(b.begin() + static_cast<long>(at),
                             b.begin() + static_cast<long>(at) + 4);
        const std::uint32_t size = wav_le32(b, at + 4);
        const std::size_t body = at + 8;
        if (body + size > b.size()) return bad(id + " runs past the end");
        w.chunks.push_back(id);
        if (id == "fmt ") {
            have_fmt = size == 16 && b[body] == 1 && b[body + 2] == channels &&
                       b[body + 12] == 2 * channels && b[body + 14] == 16 &&
                       wav_le32(b, body + 8) == wav_le32(b, body + 4) * 2 * channels;
            w.rate = wav_le32(b, body + 4);
        } else if (id == "data") {
            have_data = true;
            for (std::size_t i = 0; i + 1 < size; i += 2) {
                w.samples.push_back(static_cast<std::int16_t>(b[body + i] | b[body + i + 1] << 8));
            }
        } else if (id == "LIST" && size >= 4 &&
                   std::string(b.begin() + static_cast<long>(body),
                               b.begin() + static_cast<long>(body) + 4) == "INFO") {
            for (std::size_t f = body + 4; f + 8 <= body + size;) {
                const std::string fid(b.begin() + static_cast<long>(f),
                                      b.begin() + static_cast<long>(f) + 4);
                const std::uint32_t fsize = wav_le32(b, f + 4);
                if (f + 8 + fsize > body + size) return bad("an INFO field runs past its chunk");
                if (fsize == 0 || b[f + 8 + fsize - 1] != 0) return bad(fid + " has no NUL");
                w.info[fid] = std::string(b.begin() + static_cast<long>(f) + 8,
                                          b.begin() + static_cast<long>(f + 8 + fsize - 1));
                f += 8 + fsize + (fsize & 1);
            }
        }
        at = body + size + (size & 1);
    }
    if (!have_fmt || !have_data) return bad("no 16-bit mono PCM fmt chunk or no data chunk");
    w.ok = true;
    return w;
}

struct FlacContents {
    bool ok = false;
    bool decode_error = false;
    std::uint32_t rate = 0, channels = 0, bits = 0;
    std::uint64_t total_samples = 0;  // as STREAMINFO states it
    std::vector<std::int16_t> samples;
    std::map<std::string, std::string> comments;  // "TITLE" -> text
};

inline FlacContents decode_flac(const std::string& path) {
    FlacContents c;
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(d, true);
    FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                    const FLAC__int32* const buffer[], void* data) {
        auto* out = static_cast<FlacContents*>(data);
        for (std::uint32_t i = 0; i < frame->header.blocksize; ++i) {
            for (std::uint32_t c = 0; c < frame->header.channels; ++c) {
                out->samples.push_back(static_cast<std::int16_t>(buffer[c][i]));  // interleaved
            }
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
        auto* out = static_cast<FlacContents*>(data);
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
            out->rate = m->data.stream_info.sample_rate;
            out->channels = m->data.stream_info.channels;
            out->bits = m->data.stream_info.bits_per_sample;
            out->total_samples = m->data.stream_info.total_samples;
        } else if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            for (std::uint32_t i = 0; i < m->data.vorbis_comment.num_comments; ++i) {
                const auto& e = m->data.vorbis_comment.comments[i];
                const std::string text(reinterpret_cast<const char*>(e.entry), e.length);
                const std::size_t eq = text.find('=');
                out->comments[text.substr(0, eq)] = text.substr(eq + 1);
            }
        }
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        static_cast<FlacContents*>(data)->decode_error = true;
    };
    if (FLAC__stream_decoder_init_file(d, path.c_str(), write, metadata, error, &c) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(d);
        // finish() checks the MD5 signature of the samples.
        c.ok = FLAC__stream_decoder_finish(d) && decoded && !c.decode_error;
    }
    FLAC__stream_decoder_delete(d);
    return c;
}

}  // namespace zirpel::test
