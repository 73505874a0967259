#include "global/services.h"

#include "global/data_dir.h"
#include "global/drag_drop.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/resources.h"

#include <cstdlib>

namespace duel {

ServiceOptions service_options_from_args(const std::vector<std::string>& args,
                                         const char* server_env, bool debug) {
    ServiceOptions options;
    options.server = choose_server_address(args, server_env, debug);
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--headless") {
            options.headless = true;
        } else if (args[i] == "--data-dir") {
            if (i + 1 < args.size() && !args[i + 1].empty()) {
                options.data_dir = args[++i];
            } else {
                log_line("--data-dir needs a directory; using the usual place");
            }
        } else if (args[i] == "--seed") {
            char* end = nullptr;
            const char* text = i + 1 < args.size() ? args[++i].c_str() : "";
            const unsigned long long n = std::strtoull(text, &end, 10);
            if (*text && end && !*end) options.seed = n;
            else log_line("--seed needs a number; the AI is seeded from the clock");
        }
    }
    return options;
}

ServiceOptions service_options_from_command_line(int argc, char** argv, bool debug) {
    std::vector<std::string> args(argv, argv + argc);
    return service_options_from_args(args, std::getenv("DUEL_SERVER"), debug);
}

std::unique_ptr<Services> start_services(App& app, ServiceOptions options) {
    std::filesystem::path data_dir =
        options.data_dir.empty() ? default_data_dir() : options.data_dir;
    // The folder is made (owner-only) by the first save, so a run that saves nothing
    // leaves no trace.

    auto services = std::make_unique<Services>(
        std::make_unique<Global>(std::move(data_dir), Resources::root()));
    Global& g = services->global();
    g.seed = options.seed;

    // 1. Every service exists and is reachable through `global` before any begins work.
    std::unique_ptr<Audio> audio = std::move(options.audio);
    if (!audio) audio = options.headless ? std::unique_ptr<Audio>(std::make_unique<NullAudio>())
                                         : make_mixer_audio();
    auto scene_loader = std::make_unique<SceneLoader>();
    auto drag_drop = std::make_unique<DragDrop>();
    auto sound = std::make_unique<Sound>(std::move(audio));
    g.scene_loader = scene_loader.get();
    g.drag_drop = drag_drop.get();
    g.sound = sound.get();
    auto networking = std::make_unique<Networking>(options.server);
    g.network = networking.get();

    // 2. They join the tree; `networking` last, since entering starts its first attempt.
    Node& root = app.root();
    services->nodes_.emplace_back(root.add(std::move(scene_loader)));
    services->nodes_.emplace_back(root.add(std::move(drag_drop)));
    services->nodes_.emplace_back(root.add(std::move(sound)));
    services->nodes_.emplace_back(root.add(std::move(networking)));
    return services;
}

Services::~Services() {
    global_->remove_tutorial_overlay();
    global_->remove_backend();
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        Node* node = it->get();
        if (!node) continue;
        if (Node* parent = node->get_parent()) parent->remove_child(node);  // released here
    }
    global_->scene_loader = nullptr;
    global_->drag_drop = nullptr;
    global_->sound = nullptr;
    global_->network = nullptr;
}

}  // namespace duel
