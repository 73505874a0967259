// Any text as request lines from four clients, handled by the server's core on a virtual
// clock with an in-memory store: no crash, no hang, and every reply a JSON object with a
// handler name and a code. Each line's first byte picks its connection (and now and then
// moves the clock on or drops the connection).
#include <fstream>
#include <memory>
#include <sstream>

#include "fuzz_common.h"
#include "server_core.h"
#include "server_log.h"

using namespace duel;
using fuzz::Json;

namespace {

class CheckingOutbox : public server::Outbox {
public:
    void send(server::ConnId, std::string line) override {
        if (line.empty() || line.back() != '\n') fuzz::broken("a message without its line feed");
        line.pop_back();
        const Json message = Json::parse(line, nullptr, false);
        if (!message.is_object() || !message.contains("api_handler_name") ||
            !message.contains("api_code"))
            fuzz::broken("a message that is no reply or push");
    }
};

const std::shared_ptr<const server::RuleSet>& rule_set() {
    static const std::shared_ptr<const server::RuleSet> rules = [] {
        server::set_log_sink([](std::string_view) {});
        fuzz::builtin_rules();  // silences the rules log
        std::ifstream in(std::string(DUEL_FUZZ_RES_DIR) + "/data/rules.json");
        std::stringstream text;
        text << in.rdbuf();
        return server::RuleSet::load(text.str());
    }();
    return rules;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = server::init_credentials();
    if (!started || !rule_set()) fuzz::broken("the server could not start");
    auto store = server::Store::open(":memory:");
    if (!store) fuzz::broken("no in-memory store");
    CheckingOutbox out;
    int64_t now = 1'700'000'000'000;
    server::CoreConfig config;
    config.hash_cost = server::HashCost::min;
    server::ServerCore core(
        *store, rule_set(), out, [&now] { return now; }, config);
    for (server::ConnId c = 1; c <= 4; ++c)
        core.on_connect(c, "127.0.0." + std::to_string(c) + ":4000");
    std::string_view text = fuzz::as_text(data, size);
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.empty()) continue;
        const auto pick = static_cast<unsigned char>(line[0]);
        const server::ConnId conn = 1 + pick % 4;
        core.begin_round();
        if (pick == 0xFF) {
            now += 61'000;  // past a turn's time and grace
            core.tick();
        } else if (pick == 0xFE) {
            core.on_disconnect(conn);
            core.on_connect(conn, "127.0.0.9:4000");
        } else {
            core.on_line(conn, line.substr(1));
        }
        core.end_round();
    }
    for (server::ConnId c = 1; c <= 4; ++c) core.on_disconnect(c);
    return 0;
}
