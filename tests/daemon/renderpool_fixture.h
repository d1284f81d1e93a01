// Helpers of the tests that run ThumbRenderPool with real worker processes:
// waiting on the event loop for what a worker sends back, and the request
// for one printed 160x160 preview of a file.

#pragma once

#include <QString>

#include <functional>

#include "daemon/thumbrenderpool.h"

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

} // namespace DaemonTest
