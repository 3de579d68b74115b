/*
 * Entry point: a first argument of "operator" runs an administrative command and exits with its
 * code; otherwise the command line is parsed, logging, crypto and the HTTP client are set up, and
 * the App is started and waited on until it stops, giving 0, or 1 when setup or serving throws.
 */
#include "App.h"
#include "admin/OperatorCli.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "net/HttpClient.h"

#include <spdlog/spdlog.h>

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    using namespace mireva::service;
    if (argc > 1 && std::string_view(argv[1]) == "operator") {
        spdlog::set_level(spdlog::level::warn);
        // The command sees its own name as argv[0]; warnings only, so info lines don't mix with
        // its output.
        return runOperatorCommand(argc - 1, argv + 1, std::cout, std::cerr);
    }
    int exitCode = 0;
    auto config = parseCommandLine(argc, argv, exitCode);
    // An empty result means exit now, with the code parseCommandLine left in exitCode.
    if (!config) return exitCode;
    try {
        spdlog::set_level(spdlog::level::from_str(config->logLevel));
        crypto::initialize();
        initializeHttpClient();
        config->handleSignals = true;
        SystemClock clock;
        App app(*config, clock);
        const auto port = app.start();
        // Any database string not starting with "sqlite:" is logged only as "postgresql".
        spdlog::info("mireva-server listening on {}:{} (database: {}, SMS: {}, WeChat: {})", app.config().host, port,
                     app.config().database.rfind("sqlite:", 0) == 0 ? app.config().database : "postgresql",
                     app.config().sms.backend, app.config().wechat.mode);
        app.wait();
        spdlog::info("mireva-server stopped");
        return 0;
    } catch (const std::exception& e) {
        spdlog::critical("mireva-server cannot run: {}", e.what());
        return 1;
    }
}
