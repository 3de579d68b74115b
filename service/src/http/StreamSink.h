#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mireva::service {

class StreamSink;
using StreamSinks = std::vector<std::shared_ptr<StreamSink>>;

// What writes the streams it opened. Calls may come from any thread; the transport carries them
// out on its own I/O thread.
class StreamTransport {
public:
    virtual ~StreamTransport() = default;
    // Queues the frame on every stream of sinks (all opened by this transport), after the frames
    // before it. One call for all of them: the frame is shared, never copied per stream.
    virtual void deliver(std::shared_ptr<const StreamSinks> sinks, std::shared_ptr<const std::string> frame) = 0;
};

// One open event stream as the hub sees it.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    // Closes the stream (its session ended); frames not yet written are dropped. Any thread.
    virtual void end() = 0;
    virtual StreamTransport& transport() = 0;
};

} // namespace mireva::service
