// Start-up: every service exists and is reachable through `global` before any begins work,
// they join the tree in order, the data directory comes from `--data-dir` (made owner-only by
// the first save), and the services go before `global` at the end.
#include "global/drag_drop.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/services.h"
#include "global/sound.h"
#include "headless_services.h"
#include "platform/test_harness.h"
#include "loopback_peer.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace duel {
namespace {

namespace fs = std::filesystem;

TEST(ServiceOptions, CommandLineTable) {
    struct Case {
        std::vector<std::string> args;
        std::string data_dir;
        bool headless;
        std::string host;
        int port;
        std::optional<uint64_t> seed = std::nullopt;
    };
    const std::string prod(production_server_host);
    const Case cases[] = {
        {{"duel"}, "", false, prod, 16969},
        {{"duel", "--data-dir", "/x/y"}, "/x/y", false, prod, 16969},
        {{"duel", "--headless", "--frames", "3", "--data-dir", "rel"}, "rel", true, prod, 16969},
        {{"duel", "--server", "10.0.0.2:4000", "--data-dir"}, "", false, "10.0.0.2", 4000},
        {{"duel", "--data-dir", "", "--headless"}, "", true, prod, 16969},
        {{"duel", "--seed", "42", "--headless"}, "", true, prod, 16969, 42},
        {{"duel", "--seed", "4x2"}, "", false, prod, 16969},
        {{"duel", "--seed"}, "", false, prod, 16969},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        ServiceOptions o = service_options_from_args(c.args, nullptr, false);
        EXPECT_EQ(o.data_dir, fs::path(c.data_dir));
        EXPECT_EQ(o.headless, c.headless);
        EXPECT_EQ(o.server.host, c.host);
        EXPECT_EQ(o.server.port, c.port);
        EXPECT_EQ(o.seed, c.seed);
    }
}

TEST(StartServices, AllServicesAreWiredIntoGlobalAndTheTree) {
    test::TempDir temp;
    TestHarness h;
    test::RefusingPort refusing;
    std::unique_ptr<Services> services = start_services(
        h.app(), test::headless_service_options(temp.path() / "deep" / "duel", refusing.port()));

    ASSERT_TRUE(has_global());
    Global& g = global();
    EXPECT_EQ(&g, &services->global());
    EXPECT_EQ(g.data_dir(), temp.path() / "deep" / "duel");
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
    for (Node* node : {static_cast<Node*>(g.scene_loader), static_cast<Node*>(g.drag_drop),
                       static_cast<Node*>(g.sound), static_cast<Node*>(g.network)}) {
        EXPECT_EQ(node->get_parent(), &h.root());
        EXPECT_TRUE(node->is_inside_tree());
    }
    EXPECT_LT(g.scene_loader->get_index(), g.sound->get_index());
    // `networking` joins last and makes its first attempt on entering, to the chosen server.
    EXPECT_GT(g.network->get_index(), g.sound->get_index());
    EXPECT_EQ(g.network->host, "127.0.0.1");
    EXPECT_EQ(g.network->port, refusing.port());
    EXPECT_EQ(h.log().count("Attempting to reconnect."), 1u);

    // The headless sound service plays through the null back end and works at once.
    EXPECT_NE(dynamic_cast<NullAudio*>(&g.sound->music_player()), nullptr);
    g.sound->play_sound("button");
    EXPECT_EQ(g.sound->sound_last_played.count("button"), 1u);
    h.frames(2);

    WeakRef<Node> sound(g.sound);
    WeakRef<Node> network(g.network);
    const size_t children = h.root().get_child_count();
    services.reset();
    EXPECT_FALSE(has_global());
    EXPECT_FALSE(sound);
    EXPECT_FALSE(network);
    EXPECT_LT(h.root().get_child_count(), children);
    EXPECT_EQ(h.root().find_child("sound"), nullptr);
}

}  // namespace
}  // namespace duel
