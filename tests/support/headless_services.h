#pragma once
// The client's services as the tests and benchmarks start them: no sound device, the saved
// data under `data_dir`, the server on loopback at `port` (a port where nothing listens keeps
// the client offline), the AI seeded. Callers set what else they need (audio) before
// `start_services`.
#include "global/services.h"

#include <filesystem>
#include <utility>

namespace duel::test {

inline ServiceOptions headless_service_options(std::filesystem::path data_dir, int port) {
    ServiceOptions options;
    options.data_dir = std::move(data_dir);
    options.headless = true;
    options.server = {"127.0.0.1", port};
    options.seed = 1;  // the AI plays the same duel every run
    return options;
}

}  // namespace duel::test
