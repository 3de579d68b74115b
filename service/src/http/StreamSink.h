#pragma once

#include <memory>
#include <string>

namespace mireva::service {

// One open event stream as the hub sees it. Both calls may come from any thread; the transport
// carries them out on its own I/O thread.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    // Queues the frame to be written after the ones before it.
    virtual void deliver(std::shared_ptr<const std::string> frame) = 0;
    // Closes the stream (its session ended); frames not yet written are dropped.
    virtual void end() = 0;
};

} // namespace mireva::service
