// Makes a dialog's window and controls from its template: sizes in dialog
// units of the template's font, template order as tab order.
#include "platform/framework/afxwin_widgets.h"

#include <QPixmap>

#include <string>

namespace {

// Dialog units to pixels in the dialog's font.
struct DialogUnits {
  // Average character width and height in pixels: a horizontal unit is a quarter of the width, a
  // vertical one an eighth of the height. With a base of 6 by 13, X(50) is 300 / 4 = 75 and Y(14)
  // is 182 / 8 = 22. Multiplying first loses less to integer division.
  QSize base;
  int X(int du) const { return du * base.width() / 4; }
  int Y(int du) const { return du * base.height() / 8; }
  QRect Rect(const DLGITEMTEMPLATE& item) const {
    return {X(item.x), Y(item.y), X(item.cx), Y(item.cy)};
  }
};

QString TextOf(LPCSTR lpsz) { return afx::FromLocal(lpsz != nullptr ? lpsz : ""); }

// A modal frame: caption and close box, no sizing, no minimize or maximize;
// placed relative to the owner's client area.
void SetUpFrame(afx::DialogWidget* dlg, const DLGTEMPLATE& t, QWidget* owner, const DialogUnits& du) {
  dlg->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                      Qt::MSWindowsFixedSizeDialogHint);
  dlg->setWindowTitle(TextOf(t.lpszCaption));
  dlg->setModal(true);
  dlg->setFixedSize(du.X(t.cx), du.Y(t.cy));
  QPoint origin(0, 0);
  if (owner != nullptr) {
    QWidget* client = owner;
    if (auto* frame = dynamic_cast<QMainWindow*>(owner);
        frame != nullptr && frame->centralWidget() != nullptr) {
      // A main window's own top left lies above its menu bar, so the central widget's corner
      // serves as the client origin.
      client = frame->centralWidget();
    }
    origin = client->mapToGlobal(QPoint(0, 0));
  }
  dlg->move(origin + QPoint(du.X(t.x), du.Y(t.y)));
}

afx::ButtonWidget* MakeButton(afx::DialogWidget* dlg, const DLGITEMTEMPLATE& item, const QRect& rect) {
  auto* b = new afx::ButtonWidget(dlg);
  b->setText(TextOf(item.lpszText));
  b->setAutoDefault(true);
  b->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
  const int id = item.id;
  const HWND hDlg = dlg->m_hWnd;
  // The lambda keeps the dialog's handle and looks it up at each click, so a click after the
  // dialog has let go finds no window and does nothing. The button as context object ends the
  // connection with it.
  QObject::connect(b, &QPushButton::clicked, b, [hDlg, id, b]() {
    if (CWnd* pDlg = CWnd::FromHandlePermanent(hDlg)) {
      // The id goes in the low word and the notification in the high word; the WORD cast keeps a
      // negative id such as -1 (0xFFFF) from spilling into the high word.
      pDlg->SendMessage(WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)) | (BN_CLICKED << 16),
                        reinterpret_cast<LPARAM>(b->m_hWnd));
    }
  });
  b->setGeometry(rect);
  return b;
}

afx::EditWidget* MakeEdit(afx::DialogWidget* dlg, const DLGITEMTEMPLATE& item, const QRect& rect) {
  auto* e = new afx::EditWidget(dlg);
  e->setReadOnly((item.style & ES_READONLY) != 0);
  // setReadOnly sets interaction flags of its own, so these must come after it to add selection by
  // keyboard.
  e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  e->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAlwaysOff);
  e->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                                 : Qt::ScrollBarAlwaysOff);
  if ((item.style & WS_BORDER) == 0) e->setFrameShape(QFrame::NoFrame);
  e->SetText(item.lpszText != nullptr ? item.lpszText : "");
  e->setGeometry(rect);
  return e;
}

afx::StaticWidget* MakeStatic(afx::DialogWidget* dlg, const DLGITEMTEMPLATE& item, const QRect& rect) {
  auto* s = new afx::StaticWidget(dlg);
  // Fixed to plain text, since a label would otherwise guess the format and could read markup in
  // the text.
  s->setTextFormat(Qt::PlainText);
  if ((item.style & SS_TYPEMASK) == SS_ICON) {
    // An icon control takes the icon's own size.
    if (const ICONTEMPLATE* icon = AfxFindIcon(item.nIconID)) {
      s->setPixmap(QPixmap::fromImage(afx::IconImage(icon)));
      s->setGeometry(QRect(rect.topLeft(), QSize(icon->nWidth, icon->nHeight)));
    } else {
      s->setGeometry(rect);
    }
  } else {
    s->setText(TextOf(item.lpszText));
    s->setWordWrap(true);
    s->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    s->setGeometry(rect);
  }
  s->setFocusPolicy(Qt::NoFocus);
  return s;
}

}  // namespace

namespace afx {

DialogWidget* BuildDialog(const DLGTEMPLATE& t, QWidget* owner) {
  auto* dlg = new DialogWidget(owner);
  QFont font(QString::fromLatin1(t.lpszFaceName != nullptr ? t.lpszFaceName : ""));
  if (t.wPointSize != 0) font.setPointSize(t.wPointSize);
  dlg->setFont(font);
  // Measured once the point size is set, because each position and size below is scaled by it.
  const DialogUnits du{DialogBaseUnits(font)};
  SetUpFrame(dlg, t, owner, du);

  QWidget* previous = nullptr;
  QWidget* firstTabStop = nullptr;
  for (std::size_t i = 0; i < t.nItems; ++i) {
    const DLGITEMTEMPLATE& item = t.lpItems[i];
    const std::string cls = item.lpszClass != nullptr ? item.lpszClass : "";
    QWidget* control = nullptr;
    // The same object seen from its two bases: control for the toolkit, link for the framework's
    // id.
    WidgetLink* link = nullptr;
    if (cls == "button") {
      auto* b = MakeButton(dlg, item, du.Rect(item));
      control = b;
      link = b;
    } else if (cls == "edit") {
      auto* e = MakeEdit(dlg, item, du.Rect(item));
      control = e;
      link = e;
    } else {
      // Every class other than button and edit becomes a static, a missing name included.
      auto* s = MakeStatic(dlg, item, du.Rect(item));
      control = s;
      link = s;
    }
    link->m_nID = item.id;
    control->setVisible((item.style & WS_VISIBLE) != 0);
    if (cls == "static") continue;
    if ((item.style & WS_TABSTOP) != 0) {
      control->setFocusPolicy(Qt::StrongFocus);
      if (firstTabStop == nullptr) firstTabStop = control;
      // Links each tab stop to the one before it and skips the others: with stops A and C around a
      // plain B, the call is setTabOrder(A, C).
      if (previous != nullptr) QWidget::setTabOrder(previous, control);
      previous = control;
    } else {
      control->setFocusPolicy(Qt::ClickFocus);
    }
  }
  // Null when no control is a tab stop.
  dlg->m_pInitialFocus = firstTabStop;
  return dlg;
}

}  // namespace afx
