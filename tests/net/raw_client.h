#pragma once
// Another player on its own raw connection to the game server, speaking the protocol with the
// request builder. Messages of other names that arrive while it waits are kept for later.
#include "loopback_peer.h"
#include "platform/json.h"
#include "rules/protocol.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace duel::test {

class RawClient {
public:
    // `meanwhile` runs while it waits (the stepper of an in-process server).
    explicit RawClient(int port, std::function<void()> meanwhile = {});
    // Sends the request and returns the first message of that handler name; others are kept.
    Json call(const std::string& request);
    // The next message of the name (pushes included), from what was kept or what arrives;
    // fails the test when none comes within `timeout_ms` of a quiet connection.
    Json next(const std::string& name, int timeout_ms = 10000);
    // Registers a guest and shakes hands first; returns the registration reply.
    Json register_guest(const std::string& version);

    Protocol protocol;
    std::unique_ptr<PeerConnection> conn;
    std::vector<Json> kept;
};

}  // namespace duel::test
