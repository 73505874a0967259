#pragma once
// The rules library's own log sink: it cannot use the client's log, so the client routes
// these lines into its log by setting the sink. Default: one line on standard output.
#include <functional>
#include <string_view>

namespace duel {

using RulesLogSink = std::function<void(std::string_view)>;

// Replaces the sink; an empty function restores standard output. Not thread-safe: set it at
// start-up, before any rules object is used from another thread.
void set_rules_log_sink(RulesLogSink sink);

// Writes one line (without a trailing newline) to the sink.
void rules_log(std::string_view line);

}  // namespace duel
