#pragma once
// Password hashing away from the loop thread. The core hands a job to an executor and gets
// the result back on the loop thread through a callback. `InlineHashExecutor` runs the job at
// once (tests on a virtual clock, benchmarks); `HashWorker` runs jobs on worker threads and
// wakes the loop through an eventfd, which the loop watches and then drains.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "credentials.h"

namespace duel::server {

// Either "hash `password` at `cost`" or "verify `password` against `hash`".
struct HashJob {
    enum class Kind { hash, verify };
    Kind kind = Kind::hash;
    std::string password;  // wiped once the job has run
    std::string hash;      // the stored hash, for a verify
    HashCost cost = HashCost::interactive;
    // Who asked (the client's address) and for which account: the workers take turns among
    // sources, and within a source among its accounts, so that one source's pile of jobs delays
    // only its own, and one account's pile only that account's.
    std::string source;
    std::string account;
};

struct HashResult {
    std::optional<std::string> hash;  // a hash job's encoded hash; nullopt when it failed
    bool verified = false;            // a verify job's answer
};

// Runs `job` on the calling thread and wipes its password.
HashResult run_hash_job(HashJob& job);

class HashExecutor {
public:
    using JobId = uint64_t;
    using Done = std::function<void(HashResult)>;
    virtual ~HashExecutor() = default;
    // `done` is called on the loop thread, at once or from a later drain.
    virtual JobId submit(HashJob job, Done done) = 0;
    // Forgets a job: its `done` is never called. A job not yet started is not run either.
    virtual void cancel(JobId id) = 0;
};

class InlineHashExecutor : public HashExecutor {
public:
    JobId submit(HashJob job, Done done) override;
    void cancel(JobId) override {}

private:
    JobId next_id_ = 1;
};

class HashWorker : public HashExecutor {
public:
    // Starts `threads` workers; `ok()` is false (logged) when the eventfd cannot be made.
    explicit HashWorker(int threads = 2);
    ~HashWorker() override;
    HashWorker(const HashWorker&) = delete;
    HashWorker& operator=(const HashWorker&) = delete;

    bool ok() const { return event_fd_ >= 0; }
    // Readable when results wait; watch it for input, then call drain().
    int event_fd() const { return event_fd_; }
    JobId submit(HashJob job, Done done) override;
    void cancel(JobId id) override;
    // On the loop thread: calls `done` for every finished job, in the order they finished.
    size_t drain();
    size_t pending() const { return callbacks_.size(); }

private:
    struct Queued {
        JobId id;
        HashJob job;
    };
    void work();

    int event_fd_ = -1;
    JobId next_id_ = 1;
    // The loop thread's own: callbacks by job id. Workers never touch them.
    std::unordered_map<JobId, Done> callbacks_;
    // Shared with the workers, under `mutex_`: jobs to run, by source and account, in turn
    // order; and results to hand back.
    std::mutex mutex_;
    std::condition_variable wake_;
    struct SourceQueue {
        std::unordered_map<std::string, std::deque<Queued>> by_account;
        std::deque<std::string> turns;  // its accounts with jobs, in turn order
    };
    std::unordered_map<std::string, SourceQueue> queues_;
    std::deque<std::string> turns_;  // sources with jobs, in turn order
    std::vector<std::pair<JobId, HashResult>> finished_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace duel::server
