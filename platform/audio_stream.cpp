#include "platform/audio_stream.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zirpel::platform {

namespace {
constexpr int kDeviceSamples = 1024;  // SDL's dummy and disk drivers pace this size well

// SDL is loaded when a stream is first opened, not when the program starts:
// the offline commands never pay for loading it and its dependencies.
struct SdlApi {
    bool loaded = false;
    std::string error;
    decltype(&::SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&::SDL_GetError) GetError = nullptr;
    decltype(&::SDL_SetHint) SetHint = nullptr;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
};

template <typename F>
bool resolve(void* library, const char* name, F& function, std::string& error) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (function == nullptr) error = std::string("the SDL library lacks ") + name;
    return function != nullptr;
}

const SdlApi& sdl() {
    static SdlApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = ::dlerror();
            api.error = std::string("the SDL library cannot be loaded: ") + (why ? why : "unknown");
            return;
        }
        std::string& e = api.error;
        api.loaded = resolve(library, "SDL_InitSubSystem", api.InitSubSystem, e) &&
                     resolve(library, "SDL_QuitSubSystem", api.QuitSubSystem, e) &&
                     resolve(library, "SDL_GetError", api.GetError, e) &&
                     resolve(library, "SDL_SetHint", api.SetHint, e) &&
                     resolve(library, "SDL_OpenAudioDevice", api.OpenAudioDevice, e) &&
                     resolve(library, "SDL_PauseAudioDevice", api.PauseAudioDevice, e) &&
                     resolve(library, "SDL_CloseAudioDevice", api.CloseAudioDevice, e);
    });
    return api;
}

}  // namespace

namespace {

std::string sdl_reason(const SdlApi& api) {
    const char* reason = api.GetError();
    return reason != nullptr && *reason != '\0' ? reason : "SDL gave no reason";
}

}  // namespace

AudioStream::~AudioStream() {
    close();
}

bool AudioStream::open(std::uint32_t rate, std::uint32_t buffer_bytes, int channels) {
    close();
    const SdlApi& api = sdl();
    if (!api.loaded) {
        error_ = api.error;
        return false;
    }
    // Starting audio starts SDL's event subsystem, which would otherwise
    // take SIGINT and SIGTERM for its own quit event: the program that
    // opens the stream keeps its signals.
    api.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (api.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = sdl_reason(api);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        buffer_.assign(buffer_bytes, 0);
        written_.assign(buffer_bytes / 2, false);
        first_written_ = {};
        cursor_ = 0;
        playing_ = false;
        notifications_.clear();
        end_.reset();
        buffers_after_end_ = -1;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<std::uint8_t>(channels);
    want.samples = kDeviceSamples;
    want.callback = &AudioStream::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = api.OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error_ = sdl_reason(api);
        api.QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    api.PauseAudioDevice(device_, 0);  // the device runs; stop() silences the buffer
    return true;
}

void AudioStream::close() {
    if (device_ == 0) return;
    sdl().CloseAudioDevice(device_);  // returns once the callback has finished
    device_ = 0;
    sdl().QuitSubSystem(SDL_INIT_AUDIO);
    std::lock_guard lock(mutex_);
    notifications_.clear();
    playing_ = false;
}

void AudioStream::play() {
    std::lock_guard lock(mutex_);
    playing_ = true;
}

void AudioStream::stop() {
    std::lock_guard lock(mutex_);
    playing_ = false;
}

void AudioStream::rewind() {
    std::lock_guard lock(mutex_);
    cursor_ = 0;
}

void AudioStream::set_notifications(const std::vector<Notification>& notifications) {
    std::lock_guard lock(mutex_);
    notifications_ = notifications;
}

std::int16_t* AudioStream::lock(std::uint32_t offset, std::uint32_t bytes) {
    std::lock_guard lock(mutex_);
    if (buffer_.empty() || offset >= buffer_.size() || bytes > buffer_.size() - offset) {
        return nullptr;
    }
    staging_.resize(bytes / 2);
    std::memcpy(staging_.data(), &buffer_[offset], bytes);
    staging_offset_ = offset;
    return staging_.data();
}

void AudioStream::unlock() {
    std::lock_guard lock(mutex_);
    std::memcpy(&buffer_[staging_offset_], staging_.data(), staging_.size() * 2);
    if (first_written_ == std::chrono::steady_clock::time_point{}) {
        for (std::size_t i = 0; i < staging_.size(); ++i) written_[staging_offset_ / 2 + i] = true;
    }
}

std::chrono::steady_clock::time_point AudioStream::first_written_sample_time() const {
    std::lock_guard lock(mutex_);
    return first_written_;
}

std::uint32_t AudioStream::cursor() const {
    std::lock_guard lock(mutex_);
    return cursor_;
}

void AudioStream::set_volume(double volume) {
    std::lock_guard lock(mutex_);
    volume_ = std::clamp(volume, 0.0, 1.0);
}

double AudioStream::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void AudioStream::end_at(std::uint32_t offset) {
    std::lock_guard lock(mutex_);
    if (buffers_after_end_ >= 0) return;  // already ended
    end_ = offset;
}

void AudioStream::clear_end() {
    std::lock_guard lock(mutex_);
    end_.reset();
    buffers_after_end_ = -1;
}

bool AudioStream::drained() const {
    std::lock_guard lock(mutex_);
    return buffers_after_end_ >= 1;
}

void AudioStream::callback(void* self, std::uint8_t* stream, int len) {
    static_cast<AudioStream*>(self)->fill(stream, static_cast<std::uint32_t>(len));
}

void AudioStream::fill(std::uint8_t* stream, std::uint32_t len) {
    std::lock_guard lock(mutex_);
    if (buffers_after_end_ >= 0) {
        std::memset(stream, 0, len);
        buffers_after_end_ = std::min(buffers_after_end_ + 1, 2);
        return;
    }
    if (!playing_ || buffer_.empty()) {
        std::memset(stream, 0, len);
        return;
    }
    const auto size = static_cast<std::uint32_t>(buffer_.size());
    std::uint32_t done = 0;
    while (done < len) {
        if (end_ && cursor_ == *end_) {
            // The last sample has gone: silence to the device from here.
            std::memset(stream + done, 0, len - done);
            end_.reset();
            buffers_after_end_ = 0;
            return;
        }
        std::uint32_t n = std::min(len - done, size - cursor_);
        if (end_ && *end_ > cursor_ && *end_ < cursor_ + n) n = *end_ - cursor_;
        std::memcpy(stream + done, &buffer_[cursor_], n);
        if (volume_ != 1.0) {
            // Whole samples only: the buffer and the device's bytes are
            // 16-bit aligned, and n is even.
            for (std::uint32_t i = 0; i + 1 < n; i += 2) {
                std::int16_t sample;
                std::memcpy(&sample, stream + done + i, 2);
                sample = static_cast<std::int16_t>(std::lround(sample * volume_));
                std::memcpy(stream + done + i, &sample, 2);
            }
        }
        if (first_written_ == std::chrono::steady_clock::time_point{}) {
            for (std::uint32_t i = cursor_ / 2; i < (cursor_ + n) / 2; ++i) {
                if (written_[i]) {
                    first_written_ = std::chrono::steady_clock::now();
                    break;
                }
            }
        }
        const std::uint32_t from = cursor_;
        cursor_ = (cursor_ + n) % size;
        done += n;
        // An offset is reached when the cursor moves onto or past it.
        for (const Notification& note : notifications_) {
            const bool reached = cursor_ == 0 ? note.offset > from || note.offset == 0
                                              : note.offset > from && note.offset <= cursor_;
            if (reached) note.events->signal(note.index);
        }
    }
}

}  // namespace zirpel::platform
