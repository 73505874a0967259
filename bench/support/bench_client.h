#pragma once
// A headless client for the screen benchmarks: the services on a fresh data directory
// (removed at the end), offline, with null audio and the rule sets loaded; and the duel
// screen opened on a backend.
#include <memory>
#include <string>
#include <vector>

#include "global/backend.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "global/services.h"
#include "headless_services.h"
#include "platform/audio.h"
#include "platform/test_harness.h"
#include "scenes/game.h"
#include "temp_dir.h"

namespace duel {

class BenchClient {
public:
    BenchClient() {
        // Nothing listens at port 1: the client stays offline.
        ServiceOptions options = test::headless_service_options(dir_.path(), 1);
        options.audio = std::make_unique<NullAudio>();
        services_ = start_services(h_.app(), std::move(options));
        services_->global().load();
        h_.frames(2);
    }
    ~BenchClient() { services_.reset(); }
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
    test::TempDir dir_;  // outlives the services that save into it
    TestHarness h_;
    std::unique_ptr<Services> services_;
};

}  // namespace duel
