/*
 * Runs a game server inside the test process, one round without waiting per step, usually hooked
 * in before a harness's frames. The server reads its time through a callback on now_ms_, which
 * starts at the real time and then grows by what the followed harness's clock gains. Log lines are
 * gathered under a mutex, so a failed start can quote them.
 */
#include "in_process_server.h"

#include "platform/test_harness.h"
#include "server_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace duel::test {

server::CoreConfig InProcessServer::fast_core() {
    server::CoreConfig c;
    c.hash_cost = server::HashCost::min;
    return c;
}

InProcessServer::InProcessServer(std::string db, server::CoreConfig core, std::string tls_cert,
                                 std::string tls_key)
    : now_ms_(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count()) {
    // Set before the server opens, so that the messages of a failed start are in log_text() below.
    server::set_log_sink([this](std::string_view text) {
        std::lock_guard<std::mutex> lock(log_mutex_);
        log_.emplace_back(text);
        std::printf("server: %.*s\n", int(text.size()), text.data());
    });
    server::ServerOptions options;
    options.port = 0;
    options.db = std::move(db);
    options.core = core;
    options.wall_ms = [this] { return now_ms_; };
    options.inline_hashes = true;
    options.tls_cert = std::move(tls_cert);
    options.tls_key = std::move(tls_key);
    server_ = server::GameServer::open(options);
    if (!server_) ADD_FAILURE() << "the in-process server did not start:\n" << log_text();
}

InProcessServer::~InProcessServer() {
    // The server goes first: the sink and the clock callback both use this object.
    server_.reset();
    server::set_log_sink(nullptr);
}

void InProcessServer::drive(TestHarness& h, bool clock) {
    if (!clock) {
        h.before_frame = [this] { step(); };
        return;
    }
    // Hooks of harnesses driven earlier stay in place and still step the server, but their number
    // is now stale, so follow() ignores their clocks.
    const uint64_t generation = ++generation_;
    followed_ms_ = h.clock().now_ms();
    h.before_frame = [this, &h, generation] {
        follow(h.clock().now_ms(), generation);
        step();
    };
}

void InProcessServer::follow(uint64_t clock_ms, uint64_t generation) {
    if (generation != generation_) return;  // another harness gives the time now
    // Only forward moves count: from 1000 to 1016 adds 16, while a drop to 0 adds nothing and
    // becomes the new base.
    if (clock_ms > followed_ms_) now_ms_ += int64_t(clock_ms - followed_ms_);
    followed_ms_ = clock_ms;
}

void InProcessServer::step() {
    if (server_) server_->step(0);
}

std::vector<std::string> InProcessServer::log() const {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return log_;
}

std::string InProcessServer::log_text() const {
    std::string text;
    for (const std::string& line : log()) text += line + "\n";
    return text;
}

bool InProcessServer::logged(const std::string& text) const {
    for (const std::string& line : log())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace duel::test
