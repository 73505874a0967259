#pragma once
// A server message as the typed result a screen's reply callback gets, for tests that hand a
// screen a reply of their own.
#include "global/call_result.h"
#include "platform/json.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace duel::test {

template <class C>
CallResult<typename C::Reply> reply_result(const Json& message) {
    CallOutcome outcome;
    outcome.code = message.value("api_code", 0);
    outcome.message = std::make_shared<const Json>(message);
    return read_result<C>(outcome);
}

}  // namespace duel::test
