#pragma once

#include "core/ports/LogSink.hpp"

namespace sentrel {

// Qt's own messages (a missing platform plugin, a D-Bus warning) go to Sentrel's log rather than
// to standard error alone, as "[Qt] ..." lines: warnings and worse as system-log lines, the rest
// as progress lines. While no object of this class lives, Qt's messages take their usual way.
// One at a time, made and destroyed on the main thread; Qt may call the handler on any thread.
class QtLogMessages {
public:
    explicit QtLogMessages(LogSink& log);
    ~QtLogMessages();
    QtLogMessages(const QtLogMessages&) = delete;
    QtLogMessages& operator=(const QtLogMessages&) = delete;
};

}  // namespace sentrel
