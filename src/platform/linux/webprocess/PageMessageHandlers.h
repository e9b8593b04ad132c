#pragma once

#include <webkit2/webkit-web-extension.h>

namespace platform::linux_impl {

// Gives the document in `context` (the page's main frame)
// `window.webkit.messageHandlers`, as WebKit's own script-message handlers
// would: `messageHandlers.<name>.postMessage(value)` sends the view the value
// as JSON, with the handler's name, and the view keeps what it listens to.
void installMessageHandlers(WebKitWebPage *page, JSCContext *context);

} // namespace platform::linux_impl
