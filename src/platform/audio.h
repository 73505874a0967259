#pragma once
// Audio back ends: one music player (volume in decibels, looping) and one-shot effects that
// report when they finish. Reports are handed over on the main thread by poll(), which the
// frame loop calls once a frame; no callback ever runs on the audio thread.
// Paths are resource paths ("sound/title.ogg", "sound/button.wav"). A file that cannot be
// loaded plays nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace duel {

class Audio {
public:
    virtual ~Audio() = default;

    // Stops the current music, then plays the file; false when it cannot be loaded.
    virtual bool play_music(const std::string& path, bool loop) = 0;
    virtual void stop_music() = 0;
    virtual bool music_playing() const = 0;
    virtual void set_music_volume_db(float db) = 0;
    virtual float music_volume_db() const = 0;

    // Plays an effect once; its id (> 0), or 0 when it cannot be played.
    virtual int play_effect(const std::string& path, float volume_db = 0) = 0;
    virtual bool effect_playing(int id) const = 0;

    // Main thread, once a frame: reports the effects that have finished since the last call.
    void poll();
    // Called by poll() with the id of each finished effect.
    std::function<void(int)> on_effect_finished;

    static float db_to_gain(float db);  // 0 dB = 1; -inf dB (or below -80) = 0

protected:
    virtual std::vector<int> take_finished() = 0;
};

// SDL_mixer; carries on silently (and says so once) when no audio device can be opened.
std::unique_ptr<Audio> make_mixer_audio();

// Plays nothing; records every request, for tests. Effects finish at the next poll() unless
// auto-finishing is switched off, when finish_effect() ends them.
class NullAudio : public Audio {
public:
    struct Record {
        std::string what;  // "music", "stop_music", "effect"
        std::string path;
        bool loop = false;
        float volume_db = 0;
        int id = 0;
        friend bool operator==(const Record&, const Record&) = default;
    };

    bool play_music(const std::string& path, bool loop) override;
    void stop_music() override;
    bool music_playing() const override { return !music_.empty(); }
    void set_music_volume_db(float db) override { music_db_ = db; }
    float music_volume_db() const override { return music_db_; }
    int play_effect(const std::string& path, float volume_db = 0) override;
    bool effect_playing(int id) const override;

    const std::vector<Record>& records() const { return records_; }
    const std::string& current_music() const { return music_; }
    void clear_records() { records_.clear(); }
    void set_auto_finish(bool on) { auto_finish_ = on; }
    void finish_effect(int id);
    // Without a check, every path counts as loadable (tests without res/).
    void set_check_files(bool on) { check_files_ = on; }

protected:
    std::vector<int> take_finished() override;

private:
    bool loadable(const std::string& path) const;
    std::vector<Record> records_;
    std::vector<int> playing_, finished_;
    std::string music_;
    float music_db_ = 0;
    int next_id_ = 1;
    bool auto_finish_ = true, check_files_ = true;
};

}  // namespace duel
