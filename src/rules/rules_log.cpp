/*
 * Keeps one process-wide sink and hands each line to it, or flushes it to stdout.
 */
#include "rules/rules_log.h"

#include <cstdio>
#include <string>

namespace duel {
namespace {
// Built on first use, so early calls find it.
RulesLogSink& sink() {
    static RulesLogSink value;
    return value;
}
}  // namespace

void set_rules_log_sink(RulesLogSink value) { sink() = std::move(value); }

void rules_log(std::string_view line) {
    if (sink()) {
        sink()(line);
        return;
    }
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace duel
