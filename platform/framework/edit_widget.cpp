// The multi-line edit box: Windows-1252 text with its own line breaks,
// selected and copied in the characters it was given.
#include "platform/framework/afxwin_widgets.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include <algorithm>

namespace afx {

EditWidget::EditWidget(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setTabChangesFocus(true);
  m_displayToOriginal.push_back(0);
}

void EditWidget::SetText(const std::string& text) {
  // Up to the first NUL, one character a byte.
  const std::string bytes = text.substr(0, text.find('\0'));
  m_original = FromWindows1252(bytes);
  QString display;
  m_displayToOriginal.clear();
  const qsizetype n = m_original.size();
  for (qsizetype i = 0; i < n; ++i) {
    m_displayToOriginal.push_back(static_cast<int>(i));
    const QChar c = m_original[i];
    if (c == u'\r' || c == u'\n') {
      // A line ends at CR LF, and at a lone CR or LF.
      display.append(u'\n');
      if (c == u'\r' && i + 1 < n && m_original[i + 1] == u'\n') ++i;
    } else {
      display.append(c);
    }
  }
  m_displayToOriginal.push_back(static_cast<int>(n));
  setPlainText(display);
  moveCursor(QTextCursor::Start);
}

std::string EditWidget::Text() { return ToLocal(m_original); }

void EditWidget::Selection(int* start, int* end) const {
  const QTextCursor c = textCursor();
  auto map = [&](int pos) {
    const auto i =
        static_cast<std::size_t>(std::clamp(pos, 0, static_cast<int>(m_displayToOriginal.size()) - 1));
    return m_displayToOriginal[i];
  };
  *start = map(c.selectionStart());
  *end = map(c.selectionEnd());
}

QString EditWidget::SelectedOriginal() const {
  int start = 0, end = 0;
  Selection(&start, &end);
  return m_original.mid(start, end - start);
}

void EditWidget::CopySelection() {
  const QString text = SelectedOriginal();
  if (text.isEmpty()) return;
  QGuiApplication::clipboard()->setText(text);
}

void EditWidget::keyPressEvent(QKeyEvent* event) {
  // The edit box's copy keys send it WM_COPY, as the Copy button does, so
  // both put the same characters on the clipboard.
  const bool ctrlOnly = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
  if (event->matches(QKeySequence::Copy) ||
      (ctrlOnly && (event->key() == Qt::Key_C || event->key() == Qt::Key_Insert))) {
    if (m_pWnd != nullptr) {
      m_pWnd->SendMessage(WM_COPY, 0, 0);
    } else {
      CopySelection();
    }
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

QMimeData* EditWidget::createMimeDataFromSelection() const {
  auto* mime = new QMimeData;
  mime->setText(SelectedOriginal());
  return mime;
}

void EditWidget::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  // Moving into an edit box with Tab selects all of its text.
  if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
    selectAll();
  }
}

}  // namespace afx

LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPY) {
    if (auto* edit = dynamic_cast<afx::EditWidget*>(m_pWidget)) edit->CopySelection();
    return 0;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}
