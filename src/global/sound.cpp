/*
 * Plays music with a fade-out between tracks, and short effects with a guard against rapid
 * repeats, on one audio back end. A music request starts a child tween, and only its end stops the
 * old track and starts the new one; an effect starts at once. Each frame polls the back end, whose
 * reports remove finished effects from the set of running ones. The mute flags live in `global`
 * and are read at each request.
 */
#include "global/sound.h"

#include "global/global.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/tween.h"

namespace duel {

Sound::Sound(std::unique_ptr<Audio> audio) : Node("sound"), audio_(std::move(audio)) {
    if (!audio_) audio_ = std::make_unique<NullAudio>();
    audio_->on_effect_finished = [this](int id) { effect_players_.erase(id); };
    // Effect reports are taken on the main thread once a frame.
    set_process(true);
}

Sound::~Sound() {
    // The callback captures `this`, so it is detached before anything else.
    audio_->on_effect_finished = nullptr;
    audio_->stop_music();
}

float Sound::track_volume_db(const std::string& name) {
    if (name == "title") return -3.0f;
    if (name == "battle") return -2.0f;
    return 0.0f;
}

uint64_t Sound::now_ms() const {
    if (App* a = app()) return a->now_ms();
    if (App* a = App::current()) return a->now_ms();
    return 0;
}

size_t Sound::running_fades() const {
    size_t count = 0;
    for (const auto& c : children())
        if (auto* t = dynamic_cast<Tween*>(c.get()); t && t->is_running()) ++count;
    return count;
}

void Sound::set_music(const std::string& name, bool force) {
    const bool changed = current_music_name != name;
    // Stored before the mute check, so a track asked for while muted is the one on_music_toggled
    // starts later.
    current_music_name = name;
    if (global().music_muted) return;
    if (!changed && !force) return;

    // Each call fades on its own tween; whichever ends last leaves its track playing.
    Tween* fade = emplace_child<Tween>("music_fade");
    // The fade starts from the present volume, not the track's nominal one, so a request made
    // during another fade causes no jump upwards.
    const double from = audio_->music_volume_db();
    fade->tween_method(
        [this](const Value& v) {
            if (auto db = value_number(v)) audio_->set_music_volume_db(float(*db));
        },
        from, from - fade_depth_db, transition_time);
    fade->finished.connect(
        this, [this, name, fade] { start_track(name, fade); }, CONNECT_ONE_SHOT);
}

void Sound::start_track(const std::string& name, Tween* fade) {
    // This runs inside the tween's own finished signal, so the tween is queued for release, not
    // deleted on the spot.
    fade->queue_free();
    audio_->stop_music();
    audio_->set_music_volume_db(track_volume_db(name));
    if (!audio_->play_music(music_path(name), true))
        log_line("Could not play the music " + music_path(name));
}

void Sound::play_sound(const std::string& name) {
    if (global().sfx_muted) return;
    const uint64_t now = now_ms();
    auto last = sound_last_played.find(name);
    if (last != sound_last_played.end() && now - last->second < same_sound_debounce_ms) return;
    // Only an accepted request renews the time; refused repeats do not lengthen the pause. It is
    // set even if the effect then fails to play.
    sound_last_played[name] = now;
    if (int id = audio_->play_effect(effect_path(name)); id > 0) {
        effect_players_.insert(id);
    } else {
        log_line("Could not play the sound " + effect_path(name));
    }
}

void Sound::on_music_toggled() {
    if (global().music_muted) {
        // A fade still under way would start its track after the mute: it is dropped too.
        for (const auto& c : children())
            if (auto* fade = dynamic_cast<Tween*>(c.get()); fade && fade->is_running()) {
                // Stopping the tween keeps start_track from running; its release is queued because
                // this loop is walking the children.
                fade->stop();
                fade->queue_free();
            }
        audio_->stop_music();
        return;
    }
    // Unmuting before any track was asked for plays nothing.
    if (current_music_name) set_music(*current_music_name, true);
}

void Sound::process(double) { audio_->poll(); }

}  // namespace duel
