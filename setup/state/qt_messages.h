// Qt's own messages (its platform plug-ins, standard paths, multimedia) in the setup engine.
// They are no word of the engine to its user: each goes into the setup log, as a line of its
// own ("Qt: " + the message). A run with pages also leaves them on standard error, where Qt
// writes them; a silent run's standard error carries the engine's own lines alone.
//
// Qt speaks before the start-up road has opened the log (while the application object starts):
// those messages wait until the road has written its first line, and go after it. Once the road
// has written its last line, a silent run drops them; a run with pages writes them on standard
// error alone.
#pragma once

namespace kst {

/// Takes over Qt's messages; called once, before the application object is created.
void RouteQtMessages();
/// The road has written its first log line: the messages held so far follow it.
void OpenQtMessageLog();
/// The road has written its last log line.
void CloseQtMessageLog();

} // namespace kst
