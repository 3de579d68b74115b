#include "App.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "net/HttpClient.h"

#include <spdlog/spdlog.h>

int main(int argc, char** argv) {
    using namespace mireva::service;
    int exitCode = 0;
    auto config = parseCommandLine(argc, argv, exitCode);
    if (!config) return exitCode;
    try {
        spdlog::set_level(spdlog::level::from_str(config->logLevel));
        crypto::initialize();
        initializeHttpClient();
        config->handleSignals = true;
        SystemClock clock;
        App app(*config, clock);
        const auto port = app.start();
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
