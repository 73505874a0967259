// Start-up: every service exists and is reachable through `global` before any begins work,
// they join the tree in order, the data directory comes from `--data-dir` (made owner-only by
// the first save), and the services go before `global` at the end.
#include "global/services.h"
#include "global/drag_drop.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "headless_services.h"
#include "loopback_peer.h"
#include "platform/command_line.h"
#include "platform/log.h"
#include "platform/test_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace duel {
namespace {

namespace fs = std::filesystem;

TEST(ServiceOptions, CommandLineRows) {
    struct Case {
        std::vector<std::string> args;
        const char* env;
        OptionTable::Outcome outcome;
        std::string data_dir;
        bool headless;
        std::string host;
        int port;
        // The default lets rows without a seed leave the column out, and they then expect no seed
        // to be set.
        std::optional<uint64_t> seed = std::nullopt;
    };
    using O = OptionTable::Outcome;
    const std::string prod(production_server_host);
    const Case cases[] = {
        {{"duel"}, nullptr, O::RUN, "", false, prod, 16969},
        {{"duel", "--data-dir", "/x/y"}, nullptr, O::RUN, "/x/y", false, prod, 16969},
        {{"duel", "--headless", "--data-dir=rel"}, nullptr, O::RUN, "rel", true, prod, 16969},
        {{"duel", "--server", "10.0.0.2:4000"}, "10.9.9.9", O::RUN, "", false, "10.0.0.2", 4000},
        {{"duel", "--server=[::1]:5"}, nullptr, O::RUN, "", false, "::1", 5},
        // DUEL_SERVER when no --server is given; a malformed one is skipped.
        {{"duel"}, "10.9.9.9:7", O::RUN, "", false, "10.9.9.9", 7},
        {{"duel"}, "host:0", O::RUN, "", false, prod, 16969},
        // Missing and bad values, unknown options: errors, never a quiet default.
        {{"duel", "--data-dir"}, nullptr, O::ERROR, "", false, prod, 16969},
        {{"duel", "--data-dir", ""}, nullptr, O::ERROR, "", false, prod, 16969},
        {{"duel", "--server", "host:99999"}, nullptr, O::ERROR, "", false, prod, 16969},
        {{"duel", "--headless=yes"}, nullptr, O::ERROR, "", false, prod, 16969},
        {{"duel", "--frames", "3"}, nullptr, O::ERROR, "", false, prod, 16969},
        {{"duel", "--help", "--bogus"}, nullptr, O::HELP, "", false, prod, 16969},
        {{"duel", "--seed", "42", "--headless"}, nullptr, O::RUN, "", true, prod, 16969, 42},
        {{"duel", "--seed", "4x2"}, nullptr, O::ERROR, "", false, prod, 16969},
        {{"duel", "--seed", "-3"}, nullptr, O::ERROR, "", false, prod, 16969},
        {{"duel", "--seed"}, nullptr, O::ERROR, "", false, prod, 16969},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace + (c.env ? c.env : ""));
        // Each row gets a fresh table and fresh options, so no value carries over from the row
        // before. add_service_options ties the table to o, and parse then fills o through it.
        OptionTable table("duel");
        ServiceOptions o;
        add_service_options(table, o);
        const O outcome = table.parse(c.args);
        EXPECT_EQ(outcome, c.outcome) << table.error();
        // Rows that end in ERROR or HELP stop here, so their remaining columns are placeholders
        // that are never compared.
        if (outcome != O::RUN) continue;
        finish_service_options(o, c.env, false);
        EXPECT_EQ(o.data_dir, fs::path(c.data_dir));
        EXPECT_EQ(o.headless, c.headless);
        EXPECT_EQ(o.server.host, c.host);
        EXPECT_EQ(o.server.port, c.port);
        EXPECT_EQ(o.seed, c.seed);
    }
}

TEST(ServerAddress, SchemesPickTlsOrPlainTextAndNoSchemeMeansTlsButOnLoopback) {
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        int port;
        bool tls;
    };
    const Case cases[] = {
        {"play.example", true, "play.example", 16969, true},
        {"10.1.2.3:4000", true, "10.1.2.3", 4000, true},
        {"127.0.0.1:4000", true, "127.0.0.1", 4000, false},
        {"127.9.9.9", true, "127.9.9.9", 16969, false},
        {"localhost", true, "localhost", 16969, false},
        {"[::1]:5", true, "::1", 5, false},
        {"[2001:db8::1]", true, "2001:db8::1", 16969, true},
        {"tls://127.0.0.1", true, "127.0.0.1", 16969, true},
        {"tls://[::1]:7", true, "::1", 7, true},
        {"tcp://play.example:99", true, "play.example", 99, false},
        {"http://play.example", false, "", 0, false},
        {"tls://", false, "", 0, false},
        {"tcp://:80", false, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<ServerAddress> a = parse_server_address(c.text);
        // A row expected to be valid must not go on without a value, as the checks below
        // dereference it. Rows expected to be invalid leave through the continue.
        ASSERT_EQ(a.has_value(), c.valid);
        if (!a) continue;
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->tls, c.tls);
    }

    // The production server is reached with TLS; the debug flag's loopback in plain text.
    EXPECT_TRUE(default_server_address(nullptr, false).tls);
    EXPECT_FALSE(default_server_address(nullptr, true).tls);
    // The capture has to exist before the call whose warning it checks. An unusable DUEL_SERVER is
    // logged and replaced by the production server; it does not stop the program.
    LogCapture log;
    EXPECT_EQ(default_server_address("ftp://x", false),
              ServerAddress(std::string(production_server_host), 16969, true));
    EXPECT_TRUE(
        log.contains("Ignoring DUEL_SERVER \"ftp://x\": expected [tls://|tcp://]HOST[:PORT]."));

    // --ca-file goes with the server, wherever that came from.
    for (const char* env : {"tls://127.0.0.1:9", static_cast<const char*>(nullptr)}) {
        // Both passes name the same address, first through DUEL_SERVER and then, with a null env,
        // through --server. The cast in the loop header gives both list elements one type, which a
        // bare nullptr would not.
        OptionTable table("duel");
        ServiceOptions o;
        add_service_options(table, o);
        std::vector<std::string> args = {"duel", "--ca-file", "ca.pem"};
        // Only the pass without an environment value adds --server, so each pass has exactly one
        // source for the address.
        if (!env) args.insert(args.end(), {"--server", "tls://127.0.0.1:9"});
        ASSERT_EQ(table.parse(args), OptionTable::Outcome::RUN) << table.error();
        finish_service_options(o, env, false);
        EXPECT_EQ(o.server, ServerAddress("127.0.0.1", 9, true, "ca.pem"));
    }
}

TEST(StartServices, AllServicesAreWiredIntoGlobalAndTheTree) {
    test::TempDir temp;
    // The harness is declared before the services and so outlives them, which lets the test look
    // at the tree after they are gone.
    TestHarness h;
    test::RefusingPort refusing;
    std::unique_ptr<Services> services = start_services(
        h.app(), test::headless_service_options(temp.path() / "deep" / "duel", refusing.port()));

    ASSERT_TRUE(has_global());
    Global& g = global();
    EXPECT_EQ(&g, &services->global());
    EXPECT_EQ(g.data_dir(), temp.path() / "deep" / "duel");
    // start_services only passes the path on. The directory exists from the first save(), so the
    // permission checks below look at what save() made.
    EXPECT_FALSE(fs::exists(g.data_dir())) << "nothing is made before the first save";
    ASSERT_TRUE(g.save());
    struct stat info {};
    ASSERT_EQ(::stat(g.data_dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(g.saved_data_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_NE(g.scene_loader, nullptr);
    ASSERT_NE(g.drag_drop, nullptr);
    ASSERT_NE(g.sound, nullptr);
    ASSERT_NE(g.network, nullptr);
    // The casts give the list a single element type, as the four services are different classes
    // derived from Node.
    for (Node* node : {static_cast<Node*>(g.scene_loader), static_cast<Node*>(g.drag_drop),
                       static_cast<Node*>(g.sound), static_cast<Node*>(g.network)}) {
        EXPECT_EQ(node->parent(), &h.root());
        EXPECT_TRUE(node->is_inside_tree());
    }
    // The index is the position among the root's children, so it shows the order of joining:
    // scene_loader, then sound, then network. The place of drag_drop is not checked.
    EXPECT_LT(g.scene_loader->index(), g.sound->index());
    // `networking` joins last and makes its first attempt on entering, to the chosen server.
    EXPECT_GT(g.network->index(), g.sound->index());
    EXPECT_EQ(g.network->host, "127.0.0.1");
    EXPECT_EQ(g.network->port, refusing.port());
    // No frame has run yet, so the one logged attempt was made within start_services itself.
    EXPECT_EQ(h.log().count("Attempting to reconnect."), 1u);

    // The headless sound service plays through the null back end and works at once.
    EXPECT_NE(dynamic_cast<NullAudio*>(&g.sound->music_player()), nullptr);
    g.sound->play_sound("button");
    // The play is recorded as soon as play_sound returns, before any frame, even though the back
    // end is silent.
    EXPECT_EQ(g.sound->sound_last_played.count("button"), 1u);
    h.frames(2);

    // These references are taken while the services live. After the reset g refers to a destroyed
    // object, so nothing below may go through it.
    WeakRef<Node> sound(g.sound);
    WeakRef<Node> network(g.network);
    // The root may hold children that are not services, so the test checks that the count falls,
    // not that it reaches zero.
    const size_t children = h.root().child_count();
    // No frame runs between this reset and the checks, so the services must be released at once,
    // unlike nodes queued with dispose, which wait for the end of the frame.
    services.reset();
    EXPECT_FALSE(has_global());
    EXPECT_FALSE(sound);
    EXPECT_FALSE(network);
    EXPECT_LT(h.root().child_count(), children);
    EXPECT_EQ(h.root().find_child("sound"), nullptr);
}

}  // namespace
}  // namespace duel
