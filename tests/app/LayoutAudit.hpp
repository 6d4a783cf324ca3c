#pragma once

// A check of what a person sees in a laid-out window, over its whole widget tree:
// - no shown widget reaches past its parent (a scrolling page may be taller than its viewport,
//   never wider: the pages do not scroll sideways);
// - no two controls a person can press or type into overlap;
// - no text is cut: a one-line label, a button's or a menu's text fits its width, unless the view
//   says that label elides (then its full text is its tooltip); a wrapping label is as tall as
//   its lines;
// - no wrapping text is squeezed: given the room up to the next control on its line, it would
//   not take fewer lines than it does.
// Each fault names the widget by its class, object name and text, with its place in the window.

#include <QString>
#include <QStringList>

class QWidget;

namespace sentrel::test {

QStringList auditLayout(QWidget& window);

// The faults as one text, for a test's failure message.
QString describeFaults(const QStringList& faults);

}  // namespace sentrel::test
