#pragma once

#include "accounts/Accounts.h"
#include "data/Records.h"
#include "reminders/Reminders.h"
#include "sms/SmsSender.h"
#include "wechat/Wechat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mireva::service {

struct Config {
    std::string listen = "127.0.0.1:8787";
    std::string database = "sqlite:mireva.sqlite";
    SmsSettings sms;
    WechatSettings wechat;
    std::int64_t smsQuota = 10;
    std::vector<std::string> trustedProxies;
    int workers = 4;
    std::size_t passwordHashes = 0; // argon2id at once; 0: a quarter of the workers, at least one
    std::string releases;           // folder served read-only under /updates/ ("" = none)
    ReminderSettings reminders;
    std::int64_t streamKeepAliveMs = 20'000;
    std::int64_t streamRetryMs = 5'000;
    std::size_t streamsPerUser = 32;
    std::size_t streamQueueLimit = 256;              // events waiting for a slow stream reader before it is dropped
    std::size_t uploadMaxRecords = MaxUploadRecords; // records of one list upload
    std::size_t uploadMaxBytes = MaxUploadBytes;     // body of one list upload
    std::size_t maxConnections = 4096;               // open connections of this instance
    std::size_t maxConnectionsPerAddress = 128;      // from one client address (not a trusted proxy)
    std::string logLevel = "info";
    bool metrics = false;                         // GET /metrics on metricsListen
    std::string metricsListen = "127.0.0.1:9464"; // HOST:PORT of the figures' own listener
    bool handleSignals = false;                   // set by the program, not a flag

    // Filled by validate() from listen.
    std::string host;
    std::uint16_t port = 0;
    // ... and from metricsListen when metrics is on.
    std::string metricsHost;
    std::uint16_t metricsPort = 0;
};

// Reads flags and their environment equivalents. Returns nothing when the program should
// exit with exitCode (after --help, or a usage error already reported).
std::optional<Config> parseCommandLine(int argc, char** argv, int& exitCode);

// Checks the settings against each other; throws std::invalid_argument with the reason.
void validate(Config& config);

bool isLoopbackHost(const std::string& host);
// The host of a URL ("https://[::1]:8787/x" gives "::1").
std::string hostOfUrl(const std::string& url);

} // namespace mireva::service
