#include "game_server.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "credentials.h"
#include "server_log.h"

namespace duel::server {
namespace {

int64_t wall_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The built-in rule set: beside the executable (res/ of a build, share/duel of an installed
// server, relative to its bin/), else where the server was built to be installed, else the
// source tree of a build made outside it.
std::string default_rules_file() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
    std::vector<fs::path> candidates;
    if (!ec && !bin.empty())
        candidates = {bin / "res/data/rules.json", bin.parent_path() / "share/duel/data/rules.json",
                      bin.parent_path().parent_path() / "res/data/rules.json"};
    candidates.emplace_back(DUEL_INSTALLED_RULES_FILE);
    for (const fs::path& c : candidates)
        if (fs::is_regular_file(c, ec)) return c.string();
    return DUEL_DEFAULT_RULES_FILE;
}

std::unique_ptr<GameServer> GameServer::open(const ServerOptions& options) {
    if (!init_credentials()) return nullptr;
    const std::string path = options.rules_file.empty() ? default_rules_file() : options.rules_file;
    std::unique_ptr<GameServer> server(new GameServer());
    server->rules_ = RuleSet::load_file(path);
    if (!server->rules_) {
        log_line("Could not load the rule set " + path + ".");
        return nullptr;
    }
    server->store_ = Store::open(options.db);
    if (!server->store_) return nullptr;
    server->core_ = std::make_unique<ServerCore>(
        *server->store_, server->rules_, server->loop_,
        options.wall_ms ? options.wall_ms : std::function<int64_t()>(wall_ms), options.core,
        options.inline_hashes ? nullptr : &server->hasher_);
    server->core_->restore_active_duels();
    server->loop_.set_limits(options.net);
    if (!options.tls_cert.empty() && !server->loop_.enable_tls(options.tls_cert, options.tls_key))
        return nullptr;
    if (!server->loop_.listen(options.bind, options.port, options.reuse_port)) return nullptr;
    server->loop_.set_core(server->core_.get());
    if (!options.inline_hashes && !server->loop_.watch_hash_results(&server->hasher_))
        return nullptr;
    if (options.operator_input) server->loop_.enable_operator_input();
    log_line("Rule set " + server->rules_->version_text() + " loaded.");
    log_line("Listening on " + options.bind + ":" + std::to_string(server->port()));
    return server;
}

GameServer::~GameServer() {
    // The loop's connections go before the core that they report to.
    loop_.set_core(nullptr);
}

bool GameServer::run() {
    if (!loop_.enable_stop_signals()) return false;
    return loop_.run();
}

}  // namespace duel::server
