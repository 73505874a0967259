// Framing and dispatch of `networking`: lines, handlers, queues, released receivers.
#include "net_fixture.h"

#include <gmock/gmock.h>

namespace duel::test {
namespace {

using ::testing::ElementsAre;

// A callback that records the `n` field of every message it gets.
struct Recorder {
    std::vector<int> seen;
    bool stop_after_first = false;
    NetCallback callback() {
        return NetCallback([this](const Json& m) {
            seen.push_back(m.value("n", -1));
            return stop_after_first;
        });
    }
};

Json push(const std::string& name, int n, int code = 200) {
    return make_message(name, code, {{"n", n}});
}

class Dispatch : public NetFixture {
protected:
    void SetUp() override {
        start();
        accept_connection();
        expect_request("establish_connection");
    }
};

TEST_F(Dispatch, TwoMessagesInOneReadAreHandledInOneFrameInOrder) {
    Recorder r;
    net->register_handler("push_x", r.callback());
    send_raw(to_text(push("push_x", 1)) + "\n" + to_text(push("push_x", 2)) + "\n");
    h.frame();
    EXPECT_THAT(r.seen, ElementsAre(1, 2));
    EXPECT_TRUE(net->data_buffer.empty());
}

TEST_F(Dispatch, AMessageSplitOverTwoReadsWaitsForItsLineFeed) {
    Recorder r;
    net->register_handler("push_x", r.callback());
    const std::string line = to_text(push("push_x", 7)) + "\n";
    const size_t half = line.size() / 2;
    send_raw(line.substr(0, half));
    h.frame();
    EXPECT_TRUE(r.seen.empty());
    EXPECT_EQ(net->data_buffer, line.substr(0, half));
    send_raw(line.substr(half));
    h.frame();
    EXPECT_THAT(r.seen, ElementsAre(7));
    EXPECT_TRUE(net->data_buffer.empty());
}

TEST_F(Dispatch, BadLinesBetweenMessagesAreLoggedAndDropped) {
    const std::vector<std::string> bad = {
        "",        "not json", "[1, 2]", "{\"api_code\": 200}", "{\"api_handler_name\": 5}",
        "{\"a\":", "\xff\xfe"};
    for (const std::string& line : bad) {
        SCOPED_TRACE(line);
        Recorder r;
        net->register_handler("push_x", r.callback());
        h.log().clear();
        send_raw(to_text(push("push_x", 1)) + "\n" + line + "\n" + to_text(push("push_x", 2)) +
                 "\n");
        h.frame();
        EXPECT_THAT(r.seen, ElementsAre(1, 2));
        EXPECT_EQ(h.log().count("Networking: Got a message with no handler_key."), 1u);
        EXPECT_TRUE(net->message_queues.empty());
    }
}

TEST_F(Dispatch, UnregisteredPushesQueueAndGoOldestFirstToALaterHandler) {
    send_raw(to_text(push("push_y", 1)) + "\n" + to_text(push("push_y", 2, 500)) + "\n" +
             to_text(push("push_y", 3)) + "\n");
    h.frame();
    ASSERT_EQ(net->message_queues["push_y"].size(), 3u);

    // Returning true on the first hands over one message; the rest stay queued.
    h.log().clear();
    Recorder first;
    first.stop_after_first = true;
    net->register_handler("push_y", first.callback());
    EXPECT_THAT(first.seen, ElementsAre(1));
    EXPECT_EQ(net->handlers.count("push_y"), 0u);
    EXPECT_EQ(net->message_queues["push_y"].size(), 2u);

    Recorder rest;
    net->register_handler("push_y", rest.callback());
    EXPECT_THAT(rest.seen, ElementsAre(2, 3));
    EXPECT_EQ(net->message_queues.count("push_y"), 0u);
    // Handed over from the queue: no non-200 lines even for the 500.
    EXPECT_FALSE(h.log().contains("Networking: Got non-200 response code"));

    // Still registered: later messages go straight to it.
    send(push("push_y", 4));
    h.frame();
    EXPECT_THAT(rest.seen, ElementsAre(2, 3, 4));
}

TEST_F(Dispatch, NonSuccessCodesAreLoggedInTwoLinesAndStillHandedOver) {
    struct Case {
        Json message;
        bool logged;
    };
    const std::vector<Case> cases = {
        {push("push_z", 1, 200), false},
        {push("push_z", 2, 404), true},
        {Json{{"api_handler_name", "push_z"}, {"n", 3}}, true},  // no code at all
        {Json{{"api_handler_name", "push_z"}, {"api_code", "200"}, {"n", 4}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_text(c.message));
        Recorder r;
        net->register_handler("push_z", r.callback());
        h.log().clear();
        send(c.message);
        h.frame();
        EXPECT_THAT(r.seen, ElementsAre(c.message["n"].get<int>()));
        const auto& lines = h.log().lines();
        auto at = std::find(lines.begin(), lines.end(), "Networking: Got non-200 response code");
        EXPECT_EQ(at != lines.end(), c.logged);
        if (at != lines.end()) {
            ASSERT_NE(at + 1, lines.end());
            EXPECT_EQ(parse_object(*(at + 1)), c.message);
        }
    }
}

TEST_F(Dispatch, ACallbackReturningTrueIsRemovedWithWhatItRegisteredMeanwhile) {
    int calls = 0, replacement_calls = 0;
    net->register_handler("push_a", NetCallback([&](const Json&) {
                              ++calls;
                              net->register_handler("push_a", NetCallback([&](const Json&) {
                                                        ++replacement_calls;
                                                        return false;
                                                    }));
                              return true;
                          }));
    send_raw(to_text(push("push_a", 1)) + "\n" + to_text(push("push_a", 2)) + "\n");
    h.frame();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(replacement_calls, 0);
    EXPECT_EQ(net->handlers.count("push_a"), 0u);
    EXPECT_EQ(net->message_queues["push_a"].size(), 1u);
}

TEST_F(Dispatch, AReleasedReceiverIsNeverCalledAndItsMessagesWait) {
    auto* owner = h.root().emplace_child<Node>("owner");
    int owner_calls = 0;
    net->register_handler("push_b", NetCallback(owner, [&](const Json&) {
                              ++owner_calls;
                              return false;
                          }));
    send(push("push_b", 1));
    h.frame();
    ASSERT_EQ(owner_calls, 1);

    owner->queue_free();
    h.frame();  // released at the end of this frame
    Recorder later;
    net->register_handler("push_c", later.callback());
    send_raw(to_text(push("push_b", 2)) + "\n" + to_text(push("push_c", 9)) + "\n");
    h.frame();
    EXPECT_EQ(owner_calls, 1);
    EXPECT_THAT(later.seen, ElementsAre(9));  // the next line is handled as usual
    EXPECT_TRUE(net->data_buffer.empty());
    // Queued for the next registration of its name.
    Recorder next;
    net->register_handler("push_b", next.callback());
    EXPECT_THAT(next.seen, ElementsAre(2));
}

TEST_F(Dispatch, RegisterHandlersCallsTheMethodForTheStatusAndEndsWithTheObject) {
    auto* connecting = h.root().emplace_child<StatusWatcher>();
    net->register_handlers(connecting, &StatusWatcher::on_connected,
                           &StatusWatcher::on_disconnected, &StatusWatcher::on_out_of_date);
    EXPECT_EQ(connecting->disconnected, 1);  // CONNECTING counts as not connected
    EXPECT_EQ(connecting->connected + connecting->out_of_date, 0);

    net->status = Networking::ONLINE;
    auto* online = h.root().emplace_child<StatusWatcher>();
    net->register_handlers(online, &StatusWatcher::on_connected, &StatusWatcher::on_disconnected,
                           &StatusWatcher::on_out_of_date);
    EXPECT_EQ(online->connected, 1);
    EXPECT_EQ(online->disconnected + online->out_of_date, 0);

    // Released: no signal reaches it any more; the other one still hears them.
    online->queue_free();
    h.frame();
    net->connected.emit();
    net->out_of_date.emit();
    EXPECT_EQ(connecting->connected, 1);
    EXPECT_EQ(connecting->out_of_date, 1);
    EXPECT_EQ(net->connected.connection_count(), 1u);
}

TEST(NetworkingHelpers, PacketsHandlerNamesAndLogging) {
    EXPECT_EQ(Networking::to_packet("{\"a\":\"\xc3\xa9\"}"), "{\"a\":\"\xc3\xa9\"}\n");
    EXPECT_EQ(Networking::to_packet(""), "\n");
    EXPECT_EQ(Networking::get_handler_name("{\"api_handler_name\":\"floop\",\"x\":1}"), "floop");
    EXPECT_EQ(Networking::get_handler_name("{\"x\":1}"), "");
    EXPECT_EQ(Networking::get_handler_name("garbage"), "");
    Protocol protocol;
    EXPECT_EQ(Networking::get_handler_name(protocol.create_get_friends_call()), "get_friends");

    LogCapture log;
    const Json message = {{"api_handler_name", "get_stats"}, {"wins", 3}};
    EXPECT_FALSE(Networking::print_response(message));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(parse_object(log.lines()[0]), message);
    EXPECT_FALSE(Networking::discard(message));
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace duel::test

namespace duel::test {
namespace {

// A hostile or broken server sends messages under names nobody registers: the queues that hold
// them for a later handler stay bounded, and a push a screen expects still waits for it.
class HostileServer : public NetFixture {};

TEST_F(HostileServer, QueuesForUnregisteredNamesStayBoundedAndAKnownPushStillArrives) {
    go_online();
    // A duel's start comes before the screen that follows it registers.
    send(push("push_active_games", -7));
    h.frame();
    struct Case {
        const char* what;
        int names, messages;
        size_t queued_names;  // the unknown names still queued after the flood
        int first_kept;       // the oldest message of the last name still queued
        size_t logged;        // names whose drops are logged (once each, 1024 names in a run)
    };
    const Case cases[] = {
        {"1,000 messages under one name", 1, 1000, 1, 1000 - int(Networking::max_queued_per_name),
         1},
        // 9,872 names pushed out; after 1,024 names one line says the rest go unlogged.
        {"100,000 messages under 10,000 names", 10000, 100000, Networking::max_queued_names,
         99999 - 9, 1023},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.log().clear();
        const std::string prefix = "junk" + std::to_string(&c - cases) + "_";
        std::string flood;
        std::string last_name;
        for (int i = 0; i < c.messages; ++i) {
            // Each name's messages come one after the other: ten of each, or all of the one.
            last_name = prefix + std::to_string(i / (c.messages / c.names));
            flood += to_text(push(last_name, i)) + "\n";
        }
        stream_raw(flood);
        ASSERT_TRUE(frames_until([&] {
            auto q = net->message_queues.find(last_name);
            return q != net->message_queues.end() && !q->second.empty() &&
                   q->second.back().value("n", -1) == c.messages - 1;
        }));
        size_t queued = 0, bytes = 0;
        for (const auto& [name, queue] : net->message_queues) {
            EXPECT_LE(queue.size(), Networking::max_queued_per_name) << name;
            queued += queue.size();
            for (const Json& m : queue) bytes += to_text(m).size();
        }
        std::printf("%s: %zu names and %zu messages (%zu bytes of text) queued\n", c.what,
                    net->message_queues.size(), queued, bytes);
        EXPECT_EQ(net->message_queues.size(), c.queued_names + 1) << "and push_active_games";
        EXPECT_EQ(net->message_queues[last_name].front().value("n", -1), c.first_kept);
        EXPECT_EQ(h.log().count("Networking: Dropped"), c.logged);
        // Handled and gone: the next row starts from the known push alone.
        std::vector<std::string> names;
        for (const auto& [name, queue] : net->message_queues)
            if (name != "push_active_games") names.push_back(name);
        for (const std::string& name : names)
            net->register_handler(name, NetCallback([](const Json&) { return false; }));
    }
    Recorder title;
    net->register_handler("push_active_games", title.callback());
    EXPECT_THAT(title.seen, ElementsAre(-7));
}

// Lines near the line bound under 16 unknown names: the queued bytes stay within their
// bounds, a line over the bound drops the connection, and a known push still arrives.
TEST_F(HostileServer, QueuedBytesStayBoundedAndAnOverlongLineDropsTheConnection) {
    go_online();
    send(push("push_active_games", -7));
    h.frame();
    const std::string pad((1 << 20) - 200, 'p');
    for (int i = 0; i < 160; ++i) {
        Json m = push("big_" + std::to_string(i % 16), i);
        m["pad"] = pad;
        stream_raw(to_text(m) + "\n");
    }
    ASSERT_TRUE(frames_until([&] {
        auto q = net->message_queues.find("big_15");
        return q != net->message_queues.end() && !q->second.empty() &&
               q->second.back().value("n", -1) == 159;
    }));
    size_t bytes = 0;
    for (const auto& [name, queue] : net->message_queues) {
        size_t of_name = 0;
        for (const Json& m : queue) of_name += to_text(m).size();
        EXPECT_LE(of_name, Networking::max_queued_bytes_per_name) << name;
        if (name != "push_active_games") bytes += of_name;
    }
    std::printf("160 lines of 1 MiB under 16 names: %zu bytes of text queued\n", bytes);
    EXPECT_LE(bytes, Networking::max_unknown_queued_bytes + Networking::max_line_bytes);
    EXPECT_TRUE(h.log().contains("Networking: Dropped the messages of big_"));
    Recorder title;
    net->register_handler("push_active_games", title.callback());
    EXPECT_THAT(title.seen, ElementsAre(-7));
    // A complete line one byte over the bound ends the connection.
    Json over = push("big_0", 1);
    over["pad"] = std::string(Networking::max_line_bytes, 'p');
    stream_raw(to_text(over) + "\n");
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::OFFLINE; }));
    EXPECT_TRUE(h.log().contains("exceeds 1 MiB"));
}

}  // namespace
}  // namespace duel::test
