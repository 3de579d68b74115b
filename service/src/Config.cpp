/*
 * Turns flags and environment variables into a Config and checks it. parseCommandLine() binds each
 * option to a Config field through CLI11, with an environment variable as fallback and with range
 * or membership checks applied while parsing; it leaves host and port unset. validate(), which App
 * calls, then splits the listen addresses, demands the SMS and WeChat choices, and checks the
 * releases folder and time zone. It also defaults and trims the public URL and refuses dev back
 * ends on anything but loopback. isLoopbackHost() and hostOfUrl() serve those last checks.
 */
#include "Config.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace mireva::service {

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string hostOfUrl(const std::string& url) {
    auto start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    const auto end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() == '[') return authority.substr(1, authority.find(']') - 1);
    return authority.substr(0, authority.find(':'));
}

// On a parse error, including --help, CLI11's exit() prints the message or help and returns the
// code to exit with, and nothing is returned here. A successful parse returns the Config
// unvalidated: host, port and the public URL default are left to validate().
std::optional<Config> parseCommandLine(int argc, char** argv, int& exitCode) {
    Config c;
    CLI::App app{"mireva-server: the Mireva cloud service (accounts and sign-in, JSON over HTTP under /api).\n"
                 "Every option can also be given by the environment variable named with it; secrets are "
                 "best given that way."};
    // Makes the help text show each option's default value.
    app.option_defaults()->always_capture_default();
    app.add_option("--listen", c.listen, "Address and port to listen on, HOST:PORT")->envname("MIREVA_LISTEN");
    app.add_option("--database", c.database, "sqlite:PATH, or a postgresql:// connection URL")
        ->envname("MIREVA_DATABASE");
    app.add_option("--workers", c.workers, "Threads for request handlers (SQL, password hashing)")
        ->envname("MIREVA_WORKERS")
        ->check(CLI::Range(1, 256));
    // 0 is kept as given here; App turns it into a quarter of the workers, at least 1.
    app.add_option("--password-hashes", c.passwordHashes,
                   "Password hashes (argon2id) computed at once; as many more sign-ins wait for a turn, others "
                   "get 429 (0: a quarter of --workers, at least 1)")
        ->envname("MIREVA_PASSWORD_HASHES")
        ->check(CLI::Range(0, 256));
    app.add_option("--log-level", c.logLevel, "trace, debug, info, warn, error")->envname("MIREVA_LOG_LEVEL");
    app.add_option("--trusted-proxy", c.trustedProxies,
                   "Address of a reverse proxy whose X-Forwarded-For names the client (repeatable)")
        ->envname("MIREVA_TRUSTED_PROXY")
        ->delimiter(',');
    app.add_option("--sms-quota", c.smsQuota, "SMS reminders a new account may send")
        ->envname("MIREVA_SMS_QUOTA")
        ->check(CLI::NonNegativeNumber);

    app.add_option("--releases", c.releases, "Folder of update manifests and packages served under /updates/")
        ->envname("MIREVA_RELEASES");
    app.add_option("--reminder-hour", c.reminders.hour, "Local hour of SMS reminders for a task's day")
        ->envname("MIREVA_REMINDER_HOUR")
        ->check(CLI::Range(0, 23));
    app.add_option("--reminder-time-zone", c.reminders.timeZone, "Time zone of task days, from the zoneinfo database")
        ->envname("MIREVA_REMINDER_TIME_ZONE");
    app.add_option("--reminder-interval-ms", c.reminders.intervalMs,
                   "How often the SMS reminder scheduler looks for due reminders (real time)")
        ->envname("MIREVA_REMINDER_INTERVAL_MS")
        ->check(CLI::Range(100, 3600000));
    app.add_option("--reminder-text-limit", c.reminders.textLimit,
                   "Characters of a task's text an SMS reminder carries (the template's limit)")
        ->envname("MIREVA_REMINDER_TEXT_LIMIT")
        ->check(CLI::Range(1, 500));
    app.add_option("--upload-max-records", c.uploadMaxRecords, "Records one task or note list upload may hold")
        ->envname("MIREVA_UPLOAD_MAX_RECORDS")
        ->check(CLI::Range(std::size_t{1}, std::size_t{100'000'000}));
    // The range runs from 1 KiB up to 4 GiB.
    app.add_option("--upload-max-bytes", c.uploadMaxBytes,
                   "Bytes the body of one task or note list upload may hold (other requests: 8 MiB)")
        ->envname("MIREVA_UPLOAD_MAX_BYTES")
        ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 32));
    app.add_flag("--metrics", c.metrics, "Serve operator figures (Prometheus text) at GET /metrics on --metrics-listen")
        ->envname("MIREVA_METRICS");
    app.add_option("--metrics-listen", c.metricsListen,
                   "Address and port of the figures' own listener, HOST:PORT (loopback unless chosen otherwise)")
        ->envname("MIREVA_METRICS_LISTEN");
    app.add_option("--max-connections", c.maxConnections,
                   "Open connections of this instance (lowered to fit the file handle limit); a few more may "
                   "only ask /healthz")
        ->envname("MIREVA_MAX_CONNECTIONS")
        ->check(CLI::Range(16, 1'000'000));
    app.add_option("--max-connections-per-address", c.maxConnectionsPerAddress,
                   "Open connections from one client address (a trusted proxy is not limited)")
        ->envname("MIREVA_MAX_CONNECTIONS_PER_ADDRESS")
        ->check(CLI::Range(1, 1'000'000));
    app.add_option("--streams-per-user", c.streamsPerUser, "Open event streams of one user on this instance")
        ->envname("MIREVA_STREAMS_PER_USER")
        ->check(CLI::Range(1, 1'000'000));
    app.add_option("--stream-queue-limit", c.streamQueueLimit,
                   "Events that may wait for a slow stream reader before its stream is closed (it reconnects)")
        ->envname("MIREVA_STREAM_QUEUE_LIMIT")
        ->check(CLI::Range(1, 1'000'000));
    app.add_option("--stream-keep-alive-ms", c.streamKeepAliveMs, "Interval of keep-alive comments on idle streams")
        ->envname("MIREVA_STREAM_KEEP_ALIVE_MS")
        ->check(CLI::Range(1000, 600000));
    // Required and limited to three names, so parsing already fails without it; validate() checks
    // again for a Config filled some other way.
    app.add_option("--sms", c.sms.backend,
                   "SMS back end, always chosen: tencent, webhook, or dev (an outbox file on a developer's machine)")
        ->envname("MIREVA_SMS")
        ->required()
        ->check(CLI::IsMember({"dev", "webhook", "tencent"}));
    app.add_option("--sms-outbox", c.sms.outbox, "dev: the file that receives one JSON line per message")
        ->envname("MIREVA_SMS_OUTBOX");
    app.add_option("--sms-webhook-url", c.sms.webhookUrl, "webhook: URL that receives each message as JSON")
        ->envname("MIREVA_SMS_WEBHOOK_URL");
    app.add_option("--sms-webhook-secret", c.sms.webhookSecret, "webhook: bearer secret sent with each message")
        ->envname("MIREVA_SMS_WEBHOOK_SECRET")
        ->capture_default_str();
    app.add_option("--tencent-secret-id", c.sms.tencent.secretId, "tencent: API secret id")
        ->envname("MIREVA_TENCENT_SECRET_ID");
    app.add_option("--tencent-secret-key", c.sms.tencent.secretKey, "tencent: API secret key")
        ->envname("MIREVA_TENCENT_SECRET_KEY");
    app.add_option("--tencent-sms-app-id", c.sms.tencent.appId, "tencent: SmsSdkAppId")
        ->envname("MIREVA_TENCENT_SMS_APP_ID");
    app.add_option("--tencent-sms-sign", c.sms.tencent.signName, "tencent: approved signature name")
        ->envname("MIREVA_TENCENT_SMS_SIGN");
    app.add_option("--tencent-sms-code-template", c.sms.tencent.codeTemplate,
                   "tencent: template id of verification codes ({1} code, {2} minutes)")
        ->envname("MIREVA_TENCENT_SMS_CODE_TEMPLATE");
    app.add_option("--tencent-sms-reminder-template", c.sms.tencent.reminderTemplate,
                   "tencent: template id of task reminders ({1} the task's text)")
        ->envname("MIREVA_TENCENT_SMS_REMINDER_TEMPLATE");
    app.add_option("--tencent-sms-region", c.sms.tencent.region, "tencent: region")
        ->envname("MIREVA_TENCENT_SMS_REGION");
    app.add_option("--tencent-sms-endpoint", c.sms.tencent.endpoint, "tencent: API address")
        ->envname("MIREVA_TENCENT_SMS_ENDPOINT");

    app.add_option("--wechat", c.wechat.mode,
                   "WeChat QR sign-in, always chosen: live, or dev (a stand-in page on a developer's machine)")
        ->envname("MIREVA_WECHAT")
        ->required()
        ->check(CLI::IsMember({"dev", "live"}));
    app.add_option("--wechat-app-id", c.wechat.appId, "live: the website application's AppID")
        ->envname("MIREVA_WECHAT_APP_ID");
    app.add_option("--wechat-app-secret", c.wechat.appSecret, "live: the AppSecret")
        ->envname("MIREVA_WECHAT_APP_SECRET");
    app.add_option("--wechat-authorize-url", c.wechat.authorizeUrl, "live: the provider's QR page")
        ->envname("MIREVA_WECHAT_AUTHORIZE_URL");
    app.add_option("--wechat-api-url", c.wechat.apiUrl, "live: the provider's API address")
        ->envname("MIREVA_WECHAT_API_URL");
    app.add_option("--public-url", c.wechat.publicUrl,
                   "The service's address as browsers reach it, without /api (default: http://LISTEN)")
        ->envname("MIREVA_PUBLIC_URL");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        exitCode = app.exit(e);
        return std::nullopt;
    }
    return c;
}

namespace {
// "HOST:PORT" or "[V6]:PORT" of the option named flag.
std::pair<std::string, std::uint16_t> hostAndPort(const std::string& address, const std::string& flag) {
    // Splits at the last colon, so "[::1]:8787" gives host "::1" and port 8787 once the brackets
    // are removed. A missing colon or an empty host (":8787") is refused. So is a port stoi cannot
    // read ("host:") or one outside 0 to 65535; port 0 is accepted and leaves the choice to
    // binding.
    auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) throw std::invalid_argument(flag + " must be HOST:PORT");
    auto host = address.substr(0, colon);
    // The size above 2 keeps "[]" from turning into an empty host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = 0;
    try {
        port = std::stoi(address.substr(colon + 1));
    } catch (const std::exception&) {
        port = -1;
    }
    if (port < 0 || port > 65535) throw std::invalid_argument(flag + " has no valid port");
    return {host, static_cast<std::uint16_t>(port)};
}
} // namespace

void validate(Config& c) {
    std::tie(c.host, c.port) = hostAndPort(c.listen, "--listen");
    // The figures' address is parsed only when metrics are on, so a bad --metrics-listen goes
    // unchecked otherwise.
    if (c.metrics) std::tie(c.metricsHost, c.metricsPort) = hostAndPort(c.metricsListen, "--metrics-listen");
    if (c.sms.backend.empty()) {
        throw std::invalid_argument("choose the SMS back end with --sms: tencent or webhook to send messages, or dev "
                                    "(an outbox file, for a developer's machine)");
    }
    if (c.wechat.mode.empty()) {
        throw std::invalid_argument("choose WeChat sign-in with --wechat: live, or dev (a stand-in page that signs "
                                    "anyone in, for a developer's machine)");
    }
    // An empty value means no folder is served and skips this check.
    if (!c.releases.empty() && !std::filesystem::is_directory(c.releases)) {
        throw std::invalid_argument("--releases must name an existing folder");
    }
    TimeZone::load(c.reminders.timeZone); // throws for an unknown zone
    // Recorded before the default fills it, since afterwards the URL is never empty.
    const bool publicUrlGiven = !c.wechat.publicUrl.empty();
    if (c.wechat.publicUrl.empty()) c.wechat.publicUrl = "http://" + c.listen;
    while (!c.wechat.publicUrl.empty() && c.wechat.publicUrl.back() == '/') c.wechat.publicUrl.pop_back();

    // The dev outbox sends nothing and the dev WeChat page signs anyone in as any account: they
    // serve a developer's own machine only, never clients that arrive through a proxy or a public
    // address.
    const char* dev = c.sms.backend == "dev" ? "--sms dev" : c.wechat.mode == "dev" ? "--wechat dev" : nullptr;
    if (dev && !isLoopbackHost(c.host)) {
        throw std::invalid_argument(std::string(dev) + " serves only a loopback listener (--listen " + c.listen +
                                    " reaches other machines)");
    }
    if (dev && !c.trustedProxies.empty()) {
        throw std::invalid_argument(std::string(dev) +
                                    " refuses --trusted-proxy: a reverse proxy brings clients from other machines");
    }
    if (dev && !isLoopbackHost(hostOfUrl(c.wechat.publicUrl))) {
        throw std::invalid_argument(std::string(dev) + " refuses the public address " + c.wechat.publicUrl +
                                    ": it only serves this machine");
    }
    // Picture addresses and the WeChat callback are built from the public address: on a listener
    // that other machines reach, the listen address (0.0.0.0, a LAN address) is not one they can use.
    if (!publicUrlGiven && !isLoopbackHost(c.host)) {
        throw std::invalid_argument("--listen " + c.listen +
                                    " reaches other machines: give the address clients use with --public-url "
                                    "(MIREVA_PUBLIC_URL), for example https://mireva.example.com");
    }
}

} // namespace mireva::service
