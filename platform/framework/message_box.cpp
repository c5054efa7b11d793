// The application's message box.
#include "platform/framework/afxwin_widgets.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

namespace {

// As on the original system, the box is wide enough for its whole caption:
// the text in a bold title font, beside the title bar's icon and its three
// buttons, each about as wide as the bar is high.
void WidenForCaption(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont title = QApplication::font("QMdiSubWindowTitleBar");
  title.setBold(true);
  const int bar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
  const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + 4 * bar;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(),
                0, 1, grid->columnCount());
}

}  // namespace

namespace afx {

int ShowMessageBox(const std::string& text, UINT nType, UINT) {
  CWinApp* app = AfxGetApp();
  CWnd* main = AfxGetMainWnd();
  QMessageBox box(main != nullptr ? main->GetWidget() : nullptr);
  box.setWindowTitle(FromLocal(app != nullptr ? app->m_pszAppName : std::string()));
  box.setTextFormat(Qt::PlainText);
  box.setText(FromLocal(text));
  switch (nType & MB_ICONMASK) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  box.setStandardButtons(QMessageBox::Ok);
  WidenForCaption(box);
  if (app != nullptr) app->SuspendWaitCursor();
  box.exec();
  if (app != nullptr) app->ResumeWaitCursor();
  return IDOK;
}

}  // namespace afx
