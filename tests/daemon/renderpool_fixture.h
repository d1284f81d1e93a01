// Helpers of the tests that run ThumbRenderPool with real worker processes:
// waiting on the event loop for what a worker sends back, the request for
// one printed 160x160 preview of a file, and workers without the address
// sanitizer's quarantine for the tests that weigh their memory.

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "daemon/render/thumbrenderpool.h"

namespace DaemonTest
{

// Runs the event loop until the condition holds, up to the limit; false
// when the limit passed first.
bool processEventsUntil(const std::function<bool()> &condition, int timeoutMs = 60000);

// A request for the printed 160x160 preview of input.
ThumbRender::Request previewRequest(const QString &input);

// The pool's answer to previewRequest(input), waited for up to the limit;
// an empty Result when none came.
ThumbRender::Result renderPreview(ThumbRenderPool &pool, const QString &input,
                                  int timeoutMs = 60000);

// While it lives, the workers started get no quarantine of freed blocks
// (which the address sanitizer keeps resident); ASAN_OPTIONS is set back
// at its end.
class NoSanitizerQuarantine
{
public:
    NoSanitizerQuarantine();
    ~NoSanitizerQuarantine();
    NoSanitizerQuarantine(const NoSanitizerQuarantine &) = delete;
    NoSanitizerQuarantine &operator=(const NoSanitizerQuarantine &) = delete;

private:
    const QByteArray options;
};

} // namespace DaemonTest
