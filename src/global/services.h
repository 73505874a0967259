#pragma once
// Start-up of the application-wide services: `global`, `networking`, `scene_loader`,
// `drag_drop` and `sound` are all created and wired into `global` before any of them begins
// work; then they join the element tree, where `networking` makes its first attempt.
#include "global/global.h"
#include "global/server_address.h"
#include "platform/audio.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duel {

class App;
class OptionTable;

struct ServiceOptions {
    std::filesystem::path data_dir;  // empty: the platform's usual place
    ServerAddress server{std::string(production_server_host), default_server_port, true};
    bool headless = false;         // no sound device is opened
    bool server_given = false;     // --server named one
    std::string ca_file;           // --ca-file: the certificates TLS trusts (PEM)
    std::unique_ptr<Audio> audio;  // when set, used instead of the usual back end
    std::optional<uint64_t> seed;  // the AI's random source; unset: seeded from the clock
};

// The services' rows of the command line, which fill `options`: `--headless`, `--data-dir DIR`,
// `--server [tls://|tcp://]HOST[:PORT]`, `--ca-file FILE` and `--seed N`. After the parse,
// `finish_service_options` takes the server from DUEL_SERVER or the build's default when no
// `--server` was given, and gives it the trusted certificates.
void add_service_options(OptionTable& table, ServiceOptions& options);
void finish_service_options(ServiceOptions& options, const char* server_env, bool debug);

// The running services. The service nodes live under the App's root; releasing this
// (after the last frame, before the App) releases the backend, then the nodes, then `global`,
// so no service outlives `global`.
class Services {
public:
    explicit Services(std::unique_ptr<Global> global) : global_(std::move(global)) {}
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    Global& global() { return *global_; }

private:
    friend std::unique_ptr<Services> start_services(App& app, ServiceOptions options);
    std::unique_ptr<Global> global_;
    std::vector<WeakRef<Node>> nodes_;  // in the order they joined the tree
};

// Creates the services, wires them into `global`, then lets them join the tree.
std::unique_ptr<Services> start_services(App& app, ServiceOptions options);

}  // namespace duel
