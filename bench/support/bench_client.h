#pragma once
// A headless client for the screen benchmarks: the services on a fresh data directory
// (removed at the end), offline, with null audio and the rule sets loaded; and the duel
// screen opened on a backend.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "backends/backend.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "global/services.h"
#include "headless_services.h"
#include "platform/audio.h"
#include "platform/test_harness.h"
#include "scenes/game.h"

namespace duel {

class BenchClient {
public:
    BenchClient() {
        std::string pattern = (std::filesystem::temp_directory_path() / "duel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) dir_ = pattern;
        // Nothing listens at port 1: the client stays offline.
        ServiceOptions options = test::headless_service_options(dir_, 1);
        options.audio = std::make_unique<NullAudio>();
        services_ = start_services(h_.app(), std::move(options));
        services_->global().load();
        h_.frames(2);
    }
    ~BenchClient() {
        services_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    BenchClient(const BenchClient&) = delete;
    BenchClient& operator=(const BenchClient&) = delete;

    TestHarness& harness() { return h_; }
    Game* game() const { return dynamic_cast<Game*>(global().scene_loader->current_scene.get()); }

    // Holds the backend, submits the books and runs frames until the duel screen is shown.
    void open_duel(std::unique_ptr<Backend> backend, const std::vector<std::string>& books) {
        global().backend = std::move(backend);
        global().backend->submit_books(books);
        global().scene_loader->goto_scene("game");
        for (int i = 0; i < 600 && !(game() && !global().scene_loader->is_changing()); ++i)
            h_.frames(1);
        h_.frames(2);
    }

private:
    TestHarness h_;
    std::string dir_;
    std::unique_ptr<Services> services_;
};

}  // namespace duel
