/*
 * Resolves a host and port into raw socket addresses without waiting. A numeric host is settled
 * inside start(), while a name becomes a heap request that poll() checks until the resolver
 * finishes. The object owns at most one request, and a cancelled one that the resolver won't give
 * up moves to a shared list, which later calls to start() clean out.
 */
#include "platform/name_lookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

namespace duel {

// The control block points into the strings and hints beside it, so a request must stay at one
// address until the resolver has finished.
struct NameLookup::Request {
    std::string host;
    std::string service;
    addrinfo hints{};
    gaicb cb{};
};

namespace {

// Lookups that were abandoned while the resolver still held them: their memory must live until
// the resolver is done with it. Reachable for the whole run, so never reported as a leak.
std::vector<NameLookup::Request*>& abandoned() {
    static auto* list = new std::vector<NameLookup::Request*>;
    return *list;
}

// Call this only once the resolver is done with the request. The result list is null after a
// failure or a cancellation.
void release(NameLookup::Request* r) {
    if (r->cb.ar_result) freeaddrinfo(r->cb.ar_result);
    delete r;
}

void reap_abandoned() {
    auto& list = abandoned();
    std::erase_if(list, [](NameLookup::Request* r) {
        if (gai_error(&r->cb) == EAI_INPROGRESS) return false;
        release(r);
        return true;
    });
}

}  // namespace

NameLookup::~NameLookup() { cancel(); }

void NameLookup::cancel() {
    if (request_) {
        // Only this answer means the resolver is still using the memory. Otherwise the request was
        // cancelled or had already finished, and can be freed here.
        if (gai_cancel(&request_->cb) == EAI_NOTCANCELED)
            abandoned().push_back(request_);
        else
            release(request_);
        request_ = nullptr;
    }
    if (state_ == State::PENDING) state_ = State::IDLE;
}

// Copies the address bytes, so the caller may free the resolver's list afterwards. An empty list
// counts as a failure.
void NameLookup::take(const addrinfo* found) {
    addresses.clear();
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const auto* raw = reinterpret_cast<const unsigned char*>(a->ai_addr);
        addresses.emplace_back(raw, raw + a->ai_addrlen);
    }
    state_ = addresses.empty() ? State::FAILED : State::DONE;
    if (addresses.empty()) error = "no address";
}

void NameLookup::start(const std::string& host, int port) {
    cancel();
    reap_abandoned();
    addresses.clear();
    error.clear();
    const std::string service = std::to_string(port);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;  // answered without a query, so it never blocks
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
        take(found);
        freeaddrinfo(found);
        return;
    }

    auto* r = new Request;
    r->host = host;
    r->service = service;
    r->hints.ai_family = AF_UNSPEC;
    r->hints.ai_socktype = SOCK_STREAM;
    // These pointers must refer to the request's own copies, since the caller's host and the local
    // service string may be gone before the lookup ends.
    r->cb.ar_name = r->host.c_str();
    r->cb.ar_service = r->service.c_str();
    r->cb.ar_request = &r->hints;
    gaicb* list[] = {&r->cb};
    const int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
    // Nothing was queued, so the request can be deleted directly.
    if (rc != 0) {
        delete r;
        error = gai_strerror(rc);
        state_ = State::FAILED;
        return;
    }
    request_ = r;
    state_ = State::PENDING;
}

NameLookup::State NameLookup::poll() {
    if (state_ != State::PENDING) return state_;
    const int rc = gai_error(&request_->cb);
    if (rc == EAI_INPROGRESS) return state_;
    if (rc == 0) {
        take(request_->cb.ar_result);
    } else {
        error = gai_strerror(rc);
        state_ = State::FAILED;
    }
    // Runs after success and failure alike. Later polls return the settled state without touching
    // the request.
    release(request_);
    request_ = nullptr;
    return state_;
}

}  // namespace duel
