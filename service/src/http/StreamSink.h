#pragma once

#include <memory>
#include <string>

namespace mireva::service {

// One open event stream as the hub sees it. deliver() may be called from any thread; the
// transport queues the frame and writes it on its own I/O thread.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    virtual void deliver(std::shared_ptr<const std::string> frame) = 0;
};

} // namespace mireva::service
