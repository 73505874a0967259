#pragma once
// A host name lookup that never blocks the caller: numeric addresses are read at once, names
// go to the system's asynchronous resolver (getaddrinfo_a) and are polled from the frame loop.
#include <string>
#include <vector>

struct addrinfo;

namespace duel {

class NameLookup {
public:
    enum class State { IDLE, PENDING, DONE, FAILED };

    NameLookup() = default;
    ~NameLookup();  // abandons a lookup still under way
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // Starts looking up the stream addresses of `host` for `port`, abandoning any earlier
    // lookup. A numeric host is DONE at once.
    void start(const std::string& host, int port);
    // Advances the lookup; DONE fills `addresses`, FAILED `error`.
    State poll();
    void cancel();

    // Raw sockaddrs, in the resolver's order.
    std::vector<std::vector<unsigned char>> addresses;
    std::string error;

    struct Request;  // defined beside the code

private:
    void take(const ::addrinfo* found);

    State state_ = State::IDLE;
    Request* request_ = nullptr;  // owned; handed to the abandoned list when cancelled
};

}  // namespace duel
