/*
 * Collects the service options, builds and wires the services from them, and takes them down
 * again. Option callbacks write into the caller's struct during the parse, the finishing step then
 * settles the server, and start_services consumes the result. The element tree owns the service
 * nodes, while `global` holds plain pointers to them and Services keeps weak references for an
 * orderly teardown.
 */
#include "global/services.h"

#include "global/data_dir.h"
#include "global/drag_drop.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/app.h"
#include "platform/command_line.h"
#include "platform/log.h"
#include "platform/resources.h"

#include <cstdlib>

namespace duel {

// The callbacks capture `options` by reference, so it must stay alive and in place until the table
// has finished parsing.
void add_service_options(OptionTable& table, ServiceOptions& options) {
    // The assignment yields true, so this one expression both sets the flag and accepts the
    // option.
    table.add({"--headless", "", "run without a window (null renderer, no audio)", "",
               [&options](const std::string&) { return options.headless = true; }});
    table.add({"--server", "[tls://|tcp://]HOST[:PORT]",
               "the game server (default port 16969; TLS, or plain text to loopback or with "
               "tcp://); also the variable DUEL_SERVER",
               "HOST or HOST:PORT with a port from 1 to 65535, after tls:// or tcp:// or neither",
               [&options](const std::string& value) {
                   auto parsed = parse_server_address(value);
                   if (!parsed) return false;
                   // This replaces the whole address, its ca_file included. The file name is
                   // therefore kept apart in options.ca_file and copied in by
                   // finish_service_options, which lets --server and --ca-file come in either
                   // order.
                   options.server = *parsed;
                   return options.server_given = true;
               }});
    table.add({"--ca-file", "FILE",
               "trust only the certificates in FILE (PEM) for TLS, instead of the system's",
               "a file name", [&options](const std::string& value) {
                   options.ca_file = value;
                   return !value.empty();
               }});
    table.add({"--data-dir", "DIR",
               "the per-user data directory (default $XDG_DATA_HOME/duel or ~/.local/share/duel)",
               "a directory", [&options](const std::string& value) {
                   if (value.empty()) return false;
                   options.data_dir = value;
                   return true;
               }});
    table.add({"--seed", "N",
               "seed the AI's random choices, for a duel that plays the same every run "
               "(default: from the clock)",
               "a whole number", [&options](const std::string& value) {
                   char* end = nullptr;
                   const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
                   // strtoull would wrap "-1" round to a huge number, so a leading minus is
                   // refused first; for "12x" it stops at the x, and the non-zero *end rejects the
                   // text.
                   if (value.empty() || value[0] == '-' || !end || *end) return false;
                   options.seed = n;
                   return true;
               }});
}

void finish_service_options(ServiceOptions& options, const char* server_env, bool debug) {
    if (!options.server_given) options.server = default_server_address(server_env, debug);
    // Runs for a given and a default server alike, since neither carries the certificate file yet.
    options.server.ca_file = options.ca_file;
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
    // A back end supplied in the options wins even in a headless run; only without one does the
    // flag choose between silence and the mixer.
    if (!audio)
        audio = options.headless ? std::unique_ptr<Audio>(std::make_unique<NullAudio>())
                                 : make_mixer_audio();
    auto scene_loader = std::make_unique<SceneLoader>();
    auto drag_drop = std::make_unique<DragDrop>();
    auto sound = std::make_unique<Sound>(std::move(audio));
    // The plain pointers are taken before the unique_ptrs are moved into the tree; moving an owner
    // does not move the object, so they stay valid.
    g.scene_loader = scene_loader.get();
    g.drag_drop = drag_drop.get();
    g.sound = sound.get();
    auto networking = std::make_unique<Networking>(options.server);
    g.network = networking.get();

    // 2. They join the tree; `networking` last, since entering starts its first attempt.
    Node& root = app.root();
    // The order of these four lines is also the teardown order, reversed: `networking` leaves
    // first and `scene_loader` last.
    services->nodes_.emplace_back(root.add(std::move(scene_loader)));
    services->nodes_.emplace_back(root.add(std::move(drag_drop)));
    services->nodes_.emplace_back(root.add(std::move(sound)));
    services->nodes_.emplace_back(root.add(std::move(networking)));
    return services;
}

Services::~Services() {
    // The overlay and the backend go first, while the services and their pointers in `global` are
    // still there.
    global_->remove_tutorial_overlay();
    global_->remove_backend();
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        Node* node = it->get();
        // A node that was already released elsewhere leaves a null weak reference and is skipped.
        if (!node) continue;
        if (Node* parent = node->parent()) parent->remove_child(node);  // released here
    }
    // Cleared only once the nodes are gone, so code run by their removal still finds the pointers.
    // `global` itself is destroyed after this body, as a member.
    global_->scene_loader = nullptr;
    global_->drag_drop = nullptr;
    global_->sound = nullptr;
    global_->network = nullptr;
}

}  // namespace duel
