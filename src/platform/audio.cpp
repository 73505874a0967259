/*
 * Hands finished effects to a callback, converts decibels to gain, and implements the back end
 * that only records requests. There an effect id moves from playing_ to finished_ in
 * finish_effect(), and poll() later empties finished_ through take_finished().
 */
#include "platform/audio.h"

#include <algorithm>
#include <cmath>

#include "platform/resources.h"

namespace duel {

void Audio::poll() {
    for (int id : take_finished())
        if (on_effect_finished) on_effect_finished(id);
}

float Audio::db_to_gain(float db) {
    // Written as a negation so that NaN gives silence too. Exactly -80 gives 0, while -20 gives
    // 10^-1 = 0.1.
    if (!(db > -80.f)) return 0;
    return std::pow(10.f, db / 20.f);
}

bool NullAudio::loadable(const std::string& path) const {
    return !check_files_ || Resources::exists(path);
}

bool NullAudio::play_music(const std::string& path, bool loop) {
    stop_music();
    if (!loadable(path)) return false;
    music_ = path;
    records_.push_back({"music", path, loop, music_db_, 0});
    return true;
}

void NullAudio::stop_music() {
    if (music_.empty()) return;
    records_.push_back({"stop_music", music_, false, music_db_, 0});
    music_.clear();
}

int NullAudio::play_effect(const std::string& path, float volume_db) {
    if (!loadable(path)) return 0;
    int id = next_id_++;
    records_.push_back({"effect", path, false, volume_db, id});
    playing_.push_back(id);
    // Must follow the push into playing_, where finish_effect() looks the id up; the callback
    // still waits for poll().
    if (auto_finish_) finish_effect(id);
    return id;
}

bool NullAudio::effect_playing(int id) const {
    return std::find(playing_.begin(), playing_.end(), id) != playing_.end();
}

void NullAudio::finish_effect(int id) {
    auto it = std::find(playing_.begin(), playing_.end(), id);
    if (it == playing_.end()) return;
    playing_.erase(it);
    finished_.push_back(id);
}

std::vector<int> NullAudio::take_finished() {
    std::vector<int> out;
    out.swap(finished_);
    return out;
}

}  // namespace duel
