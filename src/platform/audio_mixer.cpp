// The SDL_mixer back end. Its channel-finished hook runs on the audio thread: it only sets a
// bit in an atomic mask, which poll() reads on the main thread.
#include <SDL.h>
#if defined(__linux__)
#include <dlfcn.h>
#endif
#include <SDL_mixer.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/audio.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace duel {

namespace {

constexpr int kChannels = 32;
std::atomic<uint64_t> g_finished_channels{0};

void channel_finished(int channel) {
    if (channel >= 0 && channel < 64) g_finished_channels.fetch_or(uint64_t(1) << channel);
}

int to_mix_volume(float db) {
    return std::clamp(int(std::lround(Audio::db_to_gain(db) * MIX_MAX_VOLUME)), 0, MIX_MAX_VOLUME);
}

// The ALSA library writes its own lines to standard error when a machine has no sound card
// (a dozen of them before SDL reports the failure). SDL loads the library at run time, so it
// is loaded here too, by the same name, and given a handler that drops them; SDL's one
// reason ends in our "Audio: no sound" line. Without the library nothing happens.
#if defined(__linux__)
void drop_alsa_line(const char*, int, const char*, int, const char*, ...) {}
#endif

void quiet_alsa_library() {
#if defined(__linux__)
    static const bool done = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!alsa) return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        if (!set) return false;
        set(drop_alsa_line);
        return true;  // the library stays loaded, with its handler
    }();
    (void)done;
#endif
}

// The device opens at the second poll, once the first frame is on screen: opening it (or
// finding there is none) takes about 100 ms that the first picture need not wait for. Music
// asked for before then starts when it opens; effects before then are not heard.
class MixerAudio : public Audio {
public:
    MixerAudio() = default;

    void open() {
        opened_once_ = true;
        quiet_alsa_library();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            log_line(std::string("Audio: no sound (") + SDL_GetError() + ")");
            return;
        }
        Mix_Init(MIX_INIT_OGG);
        if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
            log_line(std::string("Audio: no sound (") + Mix_GetError() + ")");
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        open_ = true;
        Mix_AllocateChannels(kChannels);
        Mix_ChannelFinished(channel_finished);
        if (pending_music_) {
            const auto [path, loop] = *pending_music_;
            pending_music_.reset();
            play_music(path, loop);
        }
    }

    ~MixerAudio() override {
        if (!open_) return;
        Mix_ChannelFinished(nullptr);
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        if (music_) Mix_FreeMusic(music_);
        for (auto& [path, chunk] : chunks_) Mix_FreeChunk(chunk);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_finished_channels = 0;
    }

    bool play_music(const std::string& path, bool loop) override {
        stop_music();
        if (!opened_once_) {
            pending_music_ = std::make_pair(path, loop);
            return true;
        }
        if (!open_) return false;
        std::string file = Resources::path(path);
        Mix_Music* m = file.empty() ? nullptr : Mix_LoadMUS(file.c_str());
        if (!m) {
            report_once(path);
            return false;
        }
        music_ = m;
        Mix_VolumeMusic(to_mix_volume(music_db_));
        if (Mix_PlayMusic(music_, loop ? -1 : 1) != 0) {
            log_line(std::string("Audio: could not play ") + path + ": " + Mix_GetError());
            return false;
        }
        return true;
    }

    void stop_music() override {
        pending_music_.reset();
        if (!open_ || !music_) return;
        Mix_HaltMusic();
        Mix_FreeMusic(music_);
        music_ = nullptr;
    }

    bool music_playing() const override {
        return pending_music_ || (open_ && music_ && Mix_PlayingMusic());
    }

    void set_music_volume_db(float db) override {
        music_db_ = db;
        if (open_) Mix_VolumeMusic(to_mix_volume(db));
    }
    float music_volume_db() const override { return music_db_; }

    int play_effect(const std::string& path, float volume_db) override {
        if (!open_) return 0;
        Mix_Chunk* chunk = load_chunk(path);
        if (!chunk) return 0;
        drain();  // a channel that finished must be reported before it is handed out again
        int channel = Mix_PlayChannel(-1, chunk, 0);
        if (channel < 0 || channel >= kChannels) return 0;
        Mix_Volume(channel, to_mix_volume(volume_db));
        int id = next_id_++;
        channel_ids_[channel] = id;
        return id;
    }

    bool effect_playing(int id) const override {
        for (auto& [channel, cid] : channel_ids_)
            if (cid == id) return true;
        return false;
    }

protected:
    std::vector<int> take_finished() override {
        if (!opened_once_ && ++polls_ >= 2) open();
        drain();
        std::vector<int> out;
        out.swap(finished_);
        return out;
    }

private:
    void drain() {
        uint64_t mask = g_finished_channels.exchange(0);
        for (int c = 0; c < kChannels && mask; ++c) {
            if (!(mask & (uint64_t(1) << c))) continue;
            mask &= ~(uint64_t(1) << c);
            if (auto it = channel_ids_.find(c); it != channel_ids_.end()) {
                finished_.push_back(it->second);
                channel_ids_.erase(it);
            }
        }
    }

    void report_once(const std::string& path) {
        if (failed_.insert(path).second) log_line("Audio: could not load " + path);
    }

    Mix_Chunk* load_chunk(const std::string& path) {
        if (auto it = chunks_.find(path); it != chunks_.end()) return it->second;
        std::string file = Resources::path(path);
        Mix_Chunk* chunk = file.empty() ? nullptr : Mix_LoadWAV(file.c_str());
        if (!chunk) {
            report_once(path);
            return nullptr;
        }
        chunks_[path] = chunk;
        return chunk;
    }

    bool open_ = false;
    bool opened_once_ = false;  // open() ran, whatever it found
    int polls_ = 0;
    std::optional<std::pair<std::string, bool>> pending_music_;  // asked before open()
    Mix_Music* music_ = nullptr;
    float music_db_ = 0;
    int next_id_ = 1;
    std::unordered_map<std::string, Mix_Chunk*> chunks_;
    std::unordered_map<int, int> channel_ids_;  // channel -> effect id
    std::vector<int> finished_;
    std::unordered_set<std::string> failed_;
};

}  // namespace

std::unique_ptr<Audio> make_mixer_audio() { return std::make_unique<MixerAudio>(); }

}  // namespace duel
