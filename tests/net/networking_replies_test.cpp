// Replies matched to the requests that asked: by the echoed id, else the oldest written
// request of the name; once each; failed on a lost connection or a new attempt; tombstones
// for timed-out requests; typed replies, malformed ones and lists with a bad entry.
#include "net_fixture.h"

#include "platform/task.h"

#include <gmock/gmock.h>

namespace duel::test {
namespace {

using calls::GetFriends;
using calls::GetStats;
using ::testing::ElementsAre;

// Every outcome handed to one callback, in order.
struct Outcomes {
    std::vector<CallOutcome> seen;
    ReplyCallback callback() {
        // The lambda keeps a raw pointer to this object, so an Outcomes must outlive, and stay in
        // place for, each request whose callback it supplied.
        return ReplyCallback([this](const CallOutcome& o) { seen.push_back(o); });
    }
    // The `n` field of each reply, -1 for an outcome without a reply.
    std::vector<int> ns() const {
        std::vector<int> out;
        // A failed call has no message and gives -1; so does a reply that came without an `n`. A
        // test that expects 1 or 2 therefore also proves that a real reply arrived.
        for (const CallOutcome& o : seen) out.push_back(o.message ? o.message->value("n", -1) : -1);
        return out;
    }
};

class Replies : public NetFixture {
protected:
    // The login is finished before each test body starts, so the first request a body reads from
    // the peer is one it made itself.
    void SetUp() override { go_online(); }
};

TEST_F(Replies, TwoCallsOfOneNameEachGetTheReplyEchoingTheirId) {
    Outcomes first, second;
    ASSERT_TRUE(net->get_stats(first.callback()));
    ASSERT_TRUE(net->get_stats(second.callback()));
    const Json a = expect_request("get_stats");
    const Json b = expect_request("get_stats");
    // The ids have to differ even between two calls of the same name, or the swapped answers below
    // could not be told apart.
    ASSERT_NE(a["api_request_id"], b["api_request_id"]);
    // Answered out of order: the ids decide.
    send_raw(to_text(answer(b, 200, {{"n", 2}})) + "\n" + to_text(answer(a, 200, {{"n", 1}})) +
             "\n");
    // Both replies arrive in one write and this single frame has to deliver both, each to its own
    // callback.
    h.frame();
    EXPECT_THAT(first.ns(), ElementsAre(1));
    EXPECT_THAT(second.ns(), ElementsAre(2));
    // An answered request leaves the list, so no entry remains that a later reply could match.
    EXPECT_TRUE(net->awaited.empty());
}

TEST_F(Replies, WithoutAnIdTheOldestWrittenRequestOfTheNameIsAnswered) {
    Outcomes stats1, friends, stats2;
    ASSERT_TRUE(net->get_stats(stats1.callback()));
    ASSERT_TRUE(net->get_friends(friends.callback()));
    ASSERT_TRUE(net->get_stats(stats2.callback()));
    // None of these lines carries an id. The `get_stats` reply with 1 goes to `stats1` as the
    // oldest of that name, and once that is gone the one with 2 goes to `stats2`; the
    // `get_friends` reply matches by its own name.
    send_raw(to_text(reply("get_stats", 200, {{"n", 1}})) + "\n" +
             to_text(reply("get_friends", 200, {{"n", 3}})) + "\n" +
             to_text(reply("get_stats", 200, {{"n", 2}})) + "\n");
    h.frame();
    EXPECT_THAT(stats1.ns(), ElementsAre(1));
    EXPECT_THAT(stats2.ns(), ElementsAre(2));
    EXPECT_THAT(friends.ns(), ElementsAre(3));
}

// A reply nothing awaits (a repeated registration reply from a broken or hostile server, an
// unknown id, an id of another call) is logged and dropped: it never reaches a later request
// or registration, and never touches the saved account.
TEST_F(Replies, ARepliesNoRequestAwaitsIsLoggedAndDropped) {
    // Taken before the first stray line, so the comparison at the end covers the whole saved file
    // and not just the fields named here.
    const Json saved = saved_file();
    Outcomes later;
    // This request stays unanswered through all the rows, so a stray reply matched too loosely
    // would show up in `later`.
    ASSERT_TRUE(net->get_stats(later.callback()));
    const Json asked = expect_request("get_stats");
    struct Case {
        const char* what;
        Json message;
        const char* name;
    };
    // The last three rows carry an id, and an id that fails to match does not fall back to the
    // oldest request of the name: `later` awaits `get_stats` the whole time, yet gets neither
    // 999999 nor the text "1". The third row's id is a live one, but it belongs to `get_stats`
    // while the message says `get_friends`, so id and name must both agree.
    const Case cases[] = {
        {"a repeated registration reply",
         reply("register_new_account", 200,
               {{"uuid", "evil"}, {"user_name", "Mallory"}, {"friend_code", "EVIL2345"}}),
         "register_new_account"},
        {"an unknown id", make_message("get_stats", 200, {{"api_request_id", 999999}, {"n", 9}}),
         "get_stats"},
        {"the id of another call",
         make_message("get_friends", 200, {{"api_request_id", asked["api_request_id"]}, {"n", 9}}),
         "get_friends"},
        {"an id that is no number", make_message("get_stats", 200, {{"api_request_id", "1"}}),
         "get_stats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so that the count of exactly one below belongs to this row's
        // message alone.
        h.log().clear();
        send(c.message);
        h.frame();
        EXPECT_EQ(
            h.log().count(std::string("Dropped a reply to ") + c.name + " that no request awaits"),
            1u);
        EXPECT_TRUE(later.seen.empty());
        // Dropped means gone: the message is not left queued, where a later reader of that name
        // could pick it up.
        EXPECT_TRUE(net->message_queues.empty());
    }
    EXPECT_EQ(*global().auth_uuid, "uuid-1");
    EXPECT_EQ(*global().user_name, "Guest");
    EXPECT_EQ(saved_file(), saved);
    // The request still gets its own reply.
    send(answer(asked, 200, {{"n", 4}}));
    h.frame();
    EXPECT_THAT(later.ns(), ElementsAre(4));
}

TEST_F(Replies, ACallbackRunsOnceAndARepliedRequestIsNoLongerAwaited) {
    int runs = 0;
    ASSERT_TRUE(net->get_stats([&](const CallOutcome&) {
        ++runs;
        return true;  // ignored
    }));
    const Json asked = expect_request("get_stats");
    // Both lines echo the same id. The first takes the request off the list, so the second finds
    // nothing to match and is logged as dropped.
    send_raw(to_text(answer(asked, 200)) + "\n" + to_text(answer(asked, 200)) + "\n");
    h.frame();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(h.log().contains("Dropped a reply to get_stats that no request awaits"));
}

TEST_F(Replies, AReleasedReceiversReplyIsConsumedWithoutCallingIt) {
    auto* owner = h.root().emplace_child<Node>("owner");
    int runs = 0;
    ASSERT_TRUE(net->get_stats(
        OnReply<GetStats>(owner, [&](const CallResult<GetStats::Reply>&) { ++runs; })));
    Outcomes next;
    ASSERT_TRUE(net->get_stats(next.callback()));
    // The release is only queued here; the frame after it lets the owner go before either reply is
    // sent.
    owner->queue_free();
    h.frame();
    send_raw(to_text(reply("get_stats", 200, {{"n", 1}})) + "\n" +
             to_text(reply("get_stats", 200, {{"n", 2}})) + "\n");
    h.frame();
    EXPECT_EQ(runs, 0);
    // The request keeps its place in the order after its receiver is gone. If it were forgotten
    // together with the owner, `next` would be the oldest and would wrongly get 1.
    EXPECT_THAT(next.ns(), ElementsAre(2)) << "the first reply was the released one's";
}

TEST_F(Replies, ARequestThatCannotBeWrittenIsNotAwaited) {
    // Closing the client's own end makes the write itself fail. In this callback form the false
    // return is the only sign of failure: the callback is not run, so a caller has to check the
    // result.
    net->peer.close();
    Outcomes never;
    EXPECT_FALSE(net->get_friends(never.callback()));
    EXPECT_TRUE(net->awaited.empty());
    EXPECT_FALSE(h.log().contains("Network call get_friends failed because disconnected."));
    EXPECT_TRUE(no_request());
    EXPECT_TRUE(never.seen.empty());
}

TEST_F(Replies, EveryAwaitedRequestFailsOnceWhenTheConnectionEndsOrANewAttemptBegins) {
    struct Case {
        const char* what;
        std::function<void()> end;
        bool retries;  // the retry timer makes the next attempt
    };
    const Case cases[] = {
        {"the connection is lost", [&] { peer.reset(); }, true},
        {"a new attempt begins", [&] { net->reconnect(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcomes stats, friends;
        ASSERT_TRUE(net->get_stats(stats.callback()));
        ASSERT_TRUE(net->get_friends(friends.callback()));
        c.end();
        // Losing the peer is noticed only while frames run, so the test waits for the first
        // failure; the two extra frames then give a second delivery the chance to show itself.
        ASSERT_TRUE(frames_until([&] { return !stats.seen.empty(); }));
        h.frames(2);
        for (Outcomes* o : {&stats, &friends}) {
            ASSERT_EQ(o->seen.size(), 1u);
            EXPECT_EQ(o->seen[0].error, CallError::connection_lost);
            // Code 0 and a null message mark an outcome that no reply produced, so `error` has to
            // be looked at before `message` is read.
            EXPECT_EQ(o->seen[0].code, 0);
            EXPECT_EQ(o->seen[0].message, nullptr);
        }
        // Only the old name is ruled out, since the list may already hold requests of the new
        // attempt.
        EXPECT_THAT(awaited_names(), ::testing::Not(::testing::Contains("get_stats")));
        // Back online for the next row.
        if (c.retries) h.advance_ms(3001);
        accept_connection();
        expect_request("establish_connection");
        accept_handshake();
        h.frame();
        // The account from the first login is still held, so the new connection authenticates
        // instead of registering a guest.
        expect_request("authenticate");
        send(reply("authenticate", 200, {{"user_name", "Guest"}, {"friend_code", "CODE2345"}}));
        h.frame();
        ASSERT_EQ(net->status, Networking::ONLINE);
    }
}

TEST_F(Replies, ATimedOutRequestFailsOnceAndItsTombstoneSwallowsTheLateReply) {
    Outcomes slow, next;
    ASSERT_TRUE(net->call<GetStats>({}, slow.callback(), /*timeout_ms=*/500));
    const Json slow_request = expect_request("get_stats");
    h.advance_ms(499);
    EXPECT_TRUE(slow.seen.empty());
    // 499 + 2 = 501 ms, just past the limit of 500, while the check at 499 shows that the request
    // does not fail early.
    h.advance_ms(2);
    ASSERT_EQ(slow.seen.size(), 1u);
    EXPECT_EQ(slow.seen[0].error, CallError::timed_out);
    EXPECT_THAT(awaited_names(), ElementsAre("get_stats")) << "kept as a tombstone";

    // A later request of the name: without ids the tombstone, as the older, takes the first
    // reply; with ids each reply finds its own.
    for (bool with_ids : {false, true}) {
        SCOPED_TRACE(with_ids ? "with ids" : "without ids");
        if (with_ids) {
            // The first pass used up the tombstone left from above, so this pass makes its own.
            // Its timeout is the second outcome in `slow`, which is why the final count is 2.
            ASSERT_TRUE(net->call<GetStats>({}, slow.callback(), 500));
            const Json late = expect_request("get_stats");
            h.advance_ms(501);
            ASSERT_TRUE(net->get_stats(next.callback()));
            const Json fresh = expect_request("get_stats");
            h.log().clear();
            send_raw(to_text(answer(late, 200, {{"n", 1}})) + "\n" +
                     to_text(answer(fresh, 200, {{"n", 2}})) + "\n");
        } else {
            // The tombstone from before the loop is still there and is older than this request, so
            // it swallows the reply with 1 and leaves the one with 2 for `next`.
            ASSERT_TRUE(net->get_stats(next.callback()));
            expect_request("get_stats");
            h.log().clear();
            send_raw(to_text(reply("get_stats", 200, {{"n", 1}})) + "\n" +
                     to_text(reply("get_stats", 200, {{"n", 2}})) + "\n");
        }
        h.frame();
        EXPECT_EQ(
            h.log().count(
                "Networking: Dropped the late reply to get_stats; its request had timed out."),
            1u);
        EXPECT_FALSE(h.log().contains("that no request awaits"));
        EXPECT_THAT(next.ns(), ElementsAre(2));
        // A tombstone lasts only until its late reply arrives; after that it no longer stands in
        // the way of newer requests.
        EXPECT_TRUE(net->awaited.empty());
        next.seen.clear();
    }
    EXPECT_EQ(slow.seen.size(), 2u) << "once for each of its two requests, both timeouts";
}

// A task awaits the typed reply; the typed forms read required and optional fields, ignore
// unknown ones, and call a reply that breaks the table malformed.
Task<> ask_stats(Networking& net, std::optional<CallResult<GetStats::Reply>>& out) {
    const GetStats::Request request;
    CallResult<GetStats::Reply> result = co_await net.reply_to<GetStats>(request);
    // `out` refers to the caller's variable, which must still exist when the reply resumes the
    // task. It stays empty until then, and that is how the test sees that the task is waiting.
    out = std::move(result);
}

TEST_F(Replies, ATaskAwaitsTheTypedReply) {
    std::optional<CallResult<GetStats::Reply>> got;
    Task<> task = ask_stats(*net, got);
    const Json asked = expect_request("get_stats");
    EXPECT_FALSE(got);
    // `losses` is left out and reads as nullopt, not as 0 and not as an error; the unknown `extra`
    // does no harm.
    send(answer(asked, 200, {{"wins", 3}, {"extra", "ignored"}}));
    h.frame();
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->ok());
    EXPECT_EQ((*got)->wins, 3);
    EXPECT_EQ((*got)->losses, std::nullopt);

    // Not sent at all: at once, without a reply.
    net->peer.close();
    // Emptied so that the value checked next can come only from the second task.
    got.reset();
    // No frame runs before the check: the task starts at once and, with the socket closed,
    // finishes within this call. Unlike the callback form, the awaited form reports the unsent
    // request as `connection_lost`.
    Task<> unsent = ask_stats(*net, got);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->error, CallError::connection_lost);
}

TEST_F(Replies, TypedRepliesAreWholeOrMalformedAndABadListEntryIsDroppedAlone) {
    struct Case {
        const char* what;
        Json fields;
        int code;
        CallError error;
        std::vector<std::string> names;  // the friends read, when it is ok
    };
    const Json good = {
        {"user_name", "Ann"}, {"friend_code", "AAAA2345"}, {"is_online", true}, {"last_login", ""}};
    // Each bad entry differs from `good` in a single field, so a row that fails points to the rule
    // that broke.
    Json no_name = good;
    no_name.erase("user_name");
    Json bad_flag = good;
    bad_flag["is_online"] = "yes";
    Json other = good;
    other["user_name"] = "Bob";
    // In the second row five entries go in and `no_name`, `bad_flag` and 7 are dropped, leaving
    // Ann and Bob in their order. A missing list, or an object in its place, spoils the whole
    // reply instead.
    const Case cases[] = {
        {"a good list", {{"friends", {good, other}}}, 200, CallError::none, {"Ann", "Bob"}},
        {"an entry without a name, one of a wrong type, one no object: dropped alone",
         {{"friends", {no_name, good, bad_flag, 7, other}}},
         200,
         CallError::none,
         {"Ann", "Bob"}},
        {"no list", Json::object(), 200, CallError::malformed, {}},
        {"a list that is an object", {{"friends", {{"a", 1}}}}, 200, CallError::malformed, {}},
        {"another code: refused, fields not read", Json::object(), 404, CallError::refused, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.log().clear();
        std::optional<CallResult<GetFriends::Reply>> got;
        ASSERT_TRUE(net->get_friends([&](const CallResult<GetFriends::Reply>& r) { got = r; }));
        send(answer(expect_request("get_friends"), c.code, c.fields));
        h.frame();
        ASSERT_TRUE(got);
        // The server's code is kept beside the error: a malformed reply still shows 200, so the
        // code alone does not tell whether the fields can be used.
        EXPECT_EQ(got->code, c.code);
        EXPECT_EQ(got->error, c.error);
        EXPECT_EQ(got->ok(), c.error == CallError::none);
        std::vector<std::string> names;
        // The typed fields are read only when the result is ok; for the other rows `names` stays
        // empty, as their expected list is.
        if (got->ok())
            for (const calls::FriendRecord& f : (*got)->friends) names.push_back(f.user_name);
        EXPECT_EQ(names, c.names);
        if (c.error == CallError::malformed) {
            EXPECT_TRUE(h.log().contains("Networking: The reply to get_friends is malformed"));
        }
    }
}

}  // namespace
}  // namespace duel::test
