/*
 * Provides an SmsSender that appends each message as one JSON line to a local file instead of
 * sending it, and makeSmsSender, which picks the sender by the configured backend name and throws
 * for any name it does not know.
 */
#include "core/Clock.h"
#include "sms/SmsSender.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <stdexcept>

namespace mireva::service {
namespace {

class DevOutbox final : public SmsSender {
public:
    DevOutbox(std::string path, const Clock& clock)
        : path_(std::move(path))
        , clock_(clock) {
        // Opening in append mode at construction makes an unwritable path fail at start-up rather
        // than on the first message.
        std::ofstream probe(path_, std::ios::app);
        if (!probe) throw std::runtime_error("cannot open the SMS outbox " + path_);
    }

    void send(const SmsMessage& m) override {
        nlohmann::json line = {{"phone", m.phone},
                               {"text", m.text},
                               {"template", m.templateName},
                               {"params", m.params},
                               {"at", clock_.nowMs()}};
        // The mutex serialises appends so lines from concurrent sends do not interleave; a failed
        // write throws, which callers see as not delivered.
        std::lock_guard lock(mutex_);
        std::ofstream out(path_, std::ios::app);
        out << line.dump() << '\n';
        out.flush();
        if (!out) throw std::runtime_error("cannot write the SMS outbox");
    }

private:
    std::string path_;
    const Clock& clock_;
    std::mutex mutex_;
};

} // namespace

std::unique_ptr<SmsSender> makeDevOutbox(const std::string& path, const Clock& clock) {
    return std::make_unique<DevOutbox>(path, clock);
}

std::unique_ptr<SmsSender> makeSmsSender(const SmsSettings& s, const Clock& clock) {
    if (s.backend == "dev") return makeDevOutbox(s.outbox, clock);
    if (s.backend == "webhook") return makeWebhookSms(s.webhookUrl, s.webhookSecret);
    if (s.backend == "tencent") return makeTencentSms(s.tencent, clock);
    throw std::invalid_argument("unknown SMS back end " + s.backend);
}

} // namespace mireva::service
