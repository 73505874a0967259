#pragma once
// `sound`: the background music (one looping player, track changes with a 0.5 s fade-out)
// and the sound effects (one player each, the same effect at most once per 100 ms). It
// honours `global`'s `music_muted` and `sfx_muted`.
#include "platform/audio.h"
#include "platform/node.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace duel {

class Tween;

class Sound : public Node {
public:
    static constexpr double transition_time = 0.5;  // seconds of fade-out
    static constexpr uint64_t same_sound_debounce_ms = 100;
    static constexpr float fade_depth_db = 30.f;  // the fade ends this far below

    // Plays through the given back end (SDL_mixer in the game, the null one in tests).
    explicit Sound(std::unique_ptr<Audio> audio);
    ~Sound() override;

    // Switches the music to the track; the same track plays on unless `force` is set.
    void set_music(const std::string& name, bool force = false);
    // Plays the effect once, unless muted or started less than 100 ms ago.
    void play_sound(const std::string& name);
    // Applies a change of `music_muted`: stops at once, or restarts the last requested track.
    void on_music_toggled();

    // The volume a track plays at: "title" -3 dB, "battle" -2 dB, every other 0 dB.
    static float track_volume_db(const std::string& name);
    static std::string music_path(const std::string& name) { return "sound/" + name + ".ogg"; }
    static std::string effect_path(const std::string& name) { return "sound/" + name + ".wav"; }

    Audio& music_player() { return *audio_; }
    std::optional<std::string> current_music_name;
    std::map<std::string, uint64_t> sound_last_played;
    // Effects still playing, by the back end's id; each is dropped when it finishes.
    const std::set<int>& effect_players() const { return effect_players_; }
    // Fades under way (two close `set_music` calls run theirs side by side).
    size_t running_fades() const;

protected:
    void process(double delta) override;

private:
    uint64_t now_ms() const;
    void start_track(const std::string& name, Tween* fade);

    std::unique_ptr<Audio> audio_;
    std::set<int> effect_players_;
};

}  // namespace duel
