// The File Open and Save As dialog, on the toolkit's own file dialog.
#include "platform/framework/afxwin_widgets.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCSTR, LPCSTR lpszFileName, DWORD dwFlags,
                         LPCSTR lpszFilter, CWnd* pParentWnd)
    : CDialog(0, pParentWnd), m_bOpenFileDialog(bOpenFileDialog) {
  m_ofn.Flags = dwFlags;
  m_ofn.lpstrFile = lpszFileName != nullptr ? lpszFileName : "";
  m_ofn.lpstrFilter = lpszFilter != nullptr ? lpszFilter : "";
}

namespace {

// "*.gif" matches M31.GIF too: each letter of a pattern becomes a class of
// both cases, which the toolkit's own dialog and the native ones all know.
QString CaseFreePattern(const QString& pattern) {
  QString out;
  for (const QChar c : pattern) {
    if (c.isLetter() && c.toLower() != c.toUpper()) {
      out += u'[';
      out += c.toLower();
      out += c.toUpper();
      out += u']';
    } else {
      out += c;
    }
  }
  return out;
}

// "Name|patterns|" pairs; the "|" separators stand for NULs. Each filter
// is shown by its name, its patterns made case-free.
void ParseFilter(const std::string& filter, QStringList* names, QStringList* filters) {
  const QStringList parts = afx::FromLocal(filter).split(u'|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
      // "*.*" means every file, a name without a dot too; the toolkit's
      // wildcard would want a dot in the name.
      const QString pattern = p.trimmed();
      patterns << (pattern == QStringLiteral("*.*") ? QStringLiteral("*") : CaseFreePattern(pattern));
    }
    *names << parts[i];
    *filters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
}

// The toolkit's dialog reads and writes a history of its own in the user's
// settings of the toolkit ("QtProject"), which would put a second file into
// the configuration folder. Its user settings are sent to a folder that
// cannot exist (a path below a device file): nothing is read from there and
// nothing can be written.
void KeepToolkitSettingsUnwritten() {
  static const bool bDone = [] {
    const QString nowhere = QStringLiteral("/dev/null/kelvoran-writes-no-toolkit-settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
    return true;
  }();
  (void)bDone;
}

}  // namespace

int CFileDialog::DoModal() {
  KeepToolkitSettingsUnwritten();
  QStringList names;
  QStringList filters;
  ParseFilter(m_ofn.lpstrFilter, &names, &filters);
  CWnd* pOwner = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
  QFileDialog dialog(pOwner != nullptr ? pOwner->GetWidget() : nullptr);
  dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode((m_ofn.Flags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile
                                                            : QFileDialog::AnyFile);
  // The list shows the filters' names, as the original dialog did.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setNameFilters(filters);
  const qsizetype index = m_ofn.nFilterIndex >= 1 && m_ofn.nFilterIndex <= filters.size()
                              ? static_cast<qsizetype>(m_ofn.nFilterIndex) - 1
                              : 0;
  if (!filters.isEmpty()) dialog.selectNameFilter(filters[index]);
  dialog.setDirectory(QDir::currentPath());
  if (!m_ofn.lpstrFile.empty()) dialog.selectFile(afx::FromLocal(m_ofn.lpstrFile));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
  m_ofn.lpstrFile = afx::ToLocal(dialog.selectedFiles().front());
  // Qt's own dialog may give back the name alone when the patterns are
  // hidden; a native one gives the filter as it was set.
  const QString selected = dialog.selectedNameFilter();
  qsizetype chosen = filters.indexOf(selected);
  if (chosen < 0) chosen = names.indexOf(selected);
  m_ofn.nFilterIndex = chosen >= 0 ? static_cast<DWORD>(chosen + 1) : 0;
  // The directory the user moved to (where the chosen file lies, also when
  // its path was typed in whole) stays the current one.
  QDir::setCurrent(QFileInfo(dialog.selectedFiles().front()).absolutePath());
  return IDOK;
}
