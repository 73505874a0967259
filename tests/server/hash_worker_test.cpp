// The hash workers on their own, and the core with hash jobs that finish when the test says:
// a call waits for its hash, its reply comes with the result, and a connection that leaves or
// an account deactivated meanwhile gets nothing stored or granted.
#include <gtest/gtest.h>
#include <poll.h>

#include <map>
#include <thread>

#include "core_rig.h"
#include "hash_worker.h"
#include "server_log.h"

namespace duel::test {
namespace {

using server::HashExecutor;
using server::HashJob;
using server::HashResult;
using server::HashWorker;

// Drains the worker until no job is left; false when they take far too long.
bool drain_all(HashWorker& worker) {
    // Up to 3000 rounds of at most 10 ms each bound the wait to about 30 seconds.
    for (int i = 0; i < 3000 && worker.pending() > 0; ++i) {
        pollfd p{worker.event_fd(), POLLIN, 0};
        ::poll(&p, 1, 10);
        // Draining happens after a timeout too, so progress does not hang on the poll result. The
        // callbacks run in here, on the calling thread.
        worker.drain();
    }
    return worker.pending() == 0;
}

HashJob hash_job(const std::string& password) {
    HashJob job;
    job.kind = HashJob::Kind::hash;
    job.password = password;
    // The lowest cost keeps the tests quick.
    job.cost = server::HashCost::min;
    return job;
}

// Needs a hash made earlier. The cost is left at its default, unlike in a hash job.
HashJob verify_job(const std::string& hash, const std::string& password) {
    HashJob job;
    job.kind = HashJob::Kind::verify;
    job.hash = hash;
    job.password = password;
    return job;
}

TEST(HashWorker, JobsRunOnWorkersAndResultsComeBackOnTheDrainingThread) {
    server::init_credentials();
    HashWorker worker(2);
    ASSERT_TRUE(worker.ok());
    const auto loop_thread = std::this_thread::get_id();
    std::map<std::string, std::string> hashes;
    // The callback runs long after this iteration has ended, so it keeps its own copy of the
    // password; the map outlives the drain and is captured by reference.
    for (const std::string password : {"first password", "second password", "third password"})
        worker.submit(hash_job(password), [&, password](HashResult r) {
            EXPECT_EQ(std::this_thread::get_id(), loop_thread);
            ASSERT_TRUE(r.hash);
            hashes[password] = *r.hash;
        });
    // This holds however quickly the workers finish, because a result is delivered by drain() and
    // nothing has drained yet.
    EXPECT_TRUE(hashes.empty()) << "results wait for a drain";
    ASSERT_TRUE(drain_all(worker));
    ASSERT_EQ(hashes.size(), 3u);
    // Each hash verifies its own password only.
    std::map<std::pair<std::string, std::string>, bool> verified;
    // Three hashes against three passwords make nine jobs. The key is copied into each callback,
    // since the loop variables are gone by the time it runs.
    for (const auto& [password, hash] : hashes)
        for (const auto& [other, unused] : hashes)
            worker.submit(verify_job(hash, other),
                          [&, key = std::make_pair(password, other)](HashResult r) {
                              verified[key] = r.verified;
                          });
    ASSERT_TRUE(drain_all(worker));
    ASSERT_EQ(verified.size(), 9u);
    // Of the nine pairs, the three that join a password with its own hash must verify and the
    // other six must not.
    for (const auto& [key, ok] : verified) EXPECT_EQ(ok, key.first == key.second);
}

// Both cancels come before the first drain, so even a job that has already finished must lose its
// callback.
TEST(HashWorker, ACancelledJobNeverCallsBack) {
    server::init_credentials();
    HashWorker worker(1);
    ASSERT_TRUE(worker.ok());
    std::vector<int> done;
    std::vector<HashExecutor::JobId> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(worker.submit(hash_job("password " + std::to_string(i)),
                                    [&done, i](HashResult) { done.push_back(i); }));
    // The first is likely running already and the last still queued: both are forgotten.
    worker.cancel(ids[0]);
    worker.cancel(ids[5]);
    ASSERT_TRUE(drain_all(worker));
    // With a single worker, the four remaining jobs are expected back in the order they were
    // submitted.
    EXPECT_EQ(done, (std::vector<int>{1, 2, 3, 4}));
}

TEST(HashWorker, TheInlineExecutorAnswersBeforeSubmitReturns) {
    server::init_credentials();
    server::InlineHashExecutor inline_executor;
    std::optional<std::string> hash;
    // The callback has filled the local variable by the time submit() returns, so the next line
    // can check it without a drain.
    inline_executor.submit(hash_job("inline password"), [&](HashResult r) { hash = r.hash; });
    ASSERT_TRUE(hash);
    bool ok = false;
    inline_executor.submit(verify_job(*hash, "inline password"),
                           [&](HashResult r) { ok = r.verified; });
    EXPECT_TRUE(ok);
}

// Keeps the jobs until the test finishes them, one by one, as a worker would.
class HeldJobs : public HashExecutor {
public:
    JobId submit(HashJob job, Done done) override {
        // Ids only grow, so the first entry of the map is the oldest job.
        const JobId id = next_++;
        jobs_.emplace(id, std::make_pair(std::move(job), std::move(done)));
        return id;
    }
    void cancel(JobId id) override {
        jobs_.erase(id);
        // Counts calls, even for an id that is no longer held.
        ++cancelled;
    }
    size_t held() const { return jobs_.size(); }
    // Runs the oldest held job and hands its result back.
    void finish_oldest() {
        ASSERT_FALSE(jobs_.empty());
        // The job leaves the map before its callback runs, so the callback may submit or cancel
        // other jobs without disturbing this one. The node keeps both alive until the callback
        // returns.
        auto node = jobs_.extract(jobs_.begin());
        node.mapped().second(server::run_hash_job(node.mapped().first));
    }
    int cancelled = 0;

private:
    JobId next_ = 1;
    std::map<JobId, std::pair<HashJob, Done>> jobs_;
};

class Sent : public server::Outbox {
public:
    void send(ConnId conn, std::string line) override {
        // Messages are kept in sending order, and bad JSON is stored as a discarded value instead
        // of throwing.
        to[conn].push_back(Json::parse(line, nullptr, false));
    }
    std::map<ConnId, std::vector<Json>> to;
};

struct HeldCore : ::testing::Test {
    HeldCore() {
        server::init_credentials();
        server::set_log_sink([this](std::string_view text) { log.emplace_back(text); });
        rules = server::RuleSet::load(builtin_rules_text());
        store = server::Store::open(":memory:");
        // The executor passed last is what lets a test stop between a request and its hash result.
        // The clock stands still, so nothing here depends on time passing.
        core = std::make_unique<server::ServerCore>(
            *store, rules, out, [] { return int64_t(1e12); }, CoreRig::fast_config(), &jobs);
        for (ConnId c = 1; c <= 3; ++c) core->on_connect(c, "test");
    }
    ~HeldCore() override {
        // The core holds on to the store, the outbox and the jobs, so it is destroyed while they
        // still exist and while its log lines can still be collected.
        core.reset();
        server::set_log_sink(nullptr);
    }
    void line(ConnId conn, const Json& message) { core->on_line(conn, message.dump()); }
    bool logged(const std::string& text) const {
        for (const std::string& l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Registers on `conn` and finishes the hash; returns the reply.
    Json registered(ConnId conn, const std::string& password) {
        line(conn, request("register_new_account", {{"password", password},
                                                    {"debug", false},
                                                    {"user_name", "Held"},
                                                    {"platform", "Linux"}}));
        // Finishes the right job only if no older one is held, so call this with no other hash
        // waiting.
        jobs.finish_oldest();
        return out.to[conn].back();
    }

    HeldJobs jobs;
    Sent out;
    std::vector<std::string> log;
    std::shared_ptr<const server::RuleSet> rules;
    std::unique_ptr<server::Store> store;
    std::unique_ptr<server::ServerCore> core;
};

TEST_F(HeldCore, ACallWaitsForItsHashAndIsAnsweredWithTheResult) {
    line(1, request("register_new_account", {{"password", "a waiting password"},
                                             {"debug", false},
                                             {"user_name", "Wait"},
                                             {"platform", "Linux"}}));
    EXPECT_TRUE(core->waiting(1));
    EXPECT_TRUE(out.to[1].empty());
    // Ids start at 1, so this would find the account if it had been stored early.
    EXPECT_FALSE(store->account_by_id(1)) << "nothing is stored before the hash is back";
    // Others are served meanwhile.
    line(2, request("floop"));
    ASSERT_EQ(out.to[2].size(), 1u);
    EXPECT_FALSE(core->waiting(2));

    jobs.finish_oldest();
    EXPECT_FALSE(core->waiting(1));
    ASSERT_EQ(out.to[1].size(), 1u);
    // A copy, because later sends append to the same vector and may move its elements.
    const Json reply = out.to[1][0];
    EXPECT_EQ(reply["api_handler_name"], "register_new_account");
    ASSERT_EQ(reply["api_code"], 200);
    const auto account = store->account_by_uuid(reply["uuid"]);
    ASSERT_TRUE(account);
    EXPECT_TRUE(server::verify_password(account->pwd_hash, "a waiting password"));
    EXPECT_FALSE(server::verify_password(account->pwd_hash, "another password"));
    // The connection is logged in now.
    line(1, request("get_stats"));
    // The same request gets 401 on a connection that is not logged in, so 200 shows the login took
    // effect.
    EXPECT_EQ(out.to[1].back()["api_code"], 200);
}

TEST_F(HeldCore, ALineForAWaitingConnectionIsRefusedNotRunAhead) {
    line(1, request("register_new_account", {{"password", "a waiting password"},
                                             {"debug", false},
                                             {"user_name", "Wait"},
                                             {"platform", "Linux"}}));
    line(1, request("floop"));
    ASSERT_EQ(out.to[1].size(), 1u);
    EXPECT_EQ(out.to[1][0]["api_handler_name"], "floop");
    // The refusal carries the name of the refused line, not that of the waiting call, so a client
    // can tell which one failed.
    EXPECT_EQ(out.to[1][0]["api_code"], 409);
    EXPECT_TRUE(core->waiting(1)) << "the waiting call goes on";
    jobs.finish_oldest();
    EXPECT_EQ(out.to[1].back()["api_code"], 200);
}

// Both ways of leaving must cancel the job, end the wait and send nothing.
TEST_F(HeldCore, ALeavingConnectionsCallStoresNothing) {
    struct Case {
        const char* what;
        void (*leave)(server::ServerCore&, ConnId);
    };
    const Case cases[] = {
        {"dropped by the loop", [](server::ServerCore& c, ConnId id) { c.drop_waiting_call(id); }},
        {"disconnected", [](server::ServerCore& c, ConnId id) { c.on_disconnect(id); }},
    };
    // Each case uses up its connection: the first runs on 1, the second on 2.
    ConnId conn = 1;
    for (const Case& c : cases) {
        const int cancelled_before = jobs.cancelled;
        line(conn, request("register_new_account", {{"password", "never stored pw"},
                                                    {"debug", false},
                                                    {"user_name", "Gone"},
                                                    {"platform", "Linux"}}));
        ASSERT_EQ(jobs.held(), 1u) << c.what;
        c.leave(*core, conn);
        // Compared with the count before the case, as the counter runs on across cases.
        EXPECT_EQ(jobs.cancelled, cancelled_before + 1) << c.what;
        EXPECT_FALSE(core->waiting(conn)) << c.what;
        // With no job held, no result can arrive later and store the account after all.
        EXPECT_EQ(jobs.held(), 0u) << c.what;
        EXPECT_TRUE(out.to[conn].empty()) << c.what;
        EXPECT_TRUE(
            logged("Connection " + std::to_string(conn) + " closes before its password check"))
            << c.what;
        ++conn;
    }
    EXPECT_FALSE(store->account_by_id(1));
}

TEST_F(HeldCore, AnAccountDeactivatedWhileItsPasswordIsCheckedIsRefused) {
    const Json account = registered(1, "the account's password");
    ASSERT_EQ(account["api_code"], 200);
    line(2, request("authenticate",
                    {{"uuid", account["uuid"]}, {"password", "the account's password"}}));
    // The check has to be pending at this point, or the deactivation below would not fall between
    // request and result.
    ASSERT_TRUE(core->waiting(2));
    line(1, request("deactivate_account"));
    ASSERT_EQ(out.to[1].back()["api_code"], 200);
    // The password is correct, so the check itself succeeds. The 401 must come from the account's
    // state when the result arrives.
    jobs.finish_oldest();
    ASSERT_EQ(out.to[2].size(), 1u);
    EXPECT_EQ(out.to[2][0]["api_handler_name"], "authenticate");
    EXPECT_EQ(out.to[2][0]["api_code"], 401);
    line(2, request("get_stats"));
    EXPECT_EQ(out.to[2].back()["api_code"], 401) << "not logged in";
}

TEST_F(HeldCore, AWrongPasswordIsRefusedOnceChecked) {
    const Json account = registered(1, "the account's password");
    ASSERT_EQ(account["api_code"], 200);
    // Both attempts use connection 3, so this also shows that a refused login leaves the
    // connection usable for another try.
    const std::pair<std::string, int> cases[] = {{"not the password", 401},
                                                 {"the account's password", 200}};
    for (const auto& [password, expected] : cases) {
        line(3, request("authenticate", {{"uuid", account["uuid"]}, {"password", password}}));
        EXPECT_TRUE(out.to[3].empty()) << "no reply before the check";
        ASSERT_TRUE(core->waiting(3)) << password;
        jobs.finish_oldest();
        EXPECT_EQ(out.to[3].back()["api_code"], expected) << password;
        // Emptied so that the check for an early reply starts afresh in the next round.
        out.to[3].clear();
    }
    EXPECT_TRUE(logged("Login refused on connection 3."));
    EXPECT_TRUE(logged("Login: account 1 on connection 3."));
}

}  // namespace
}  // namespace duel::test
