// The profile: a small private-profile file of sections and keys, and the
// framework's recent-file list kept in it. No window system needed.
#pragma once

#include "platform/framework/full_path.h"
#include "platform/kernel/win_types.h"

#include <string>
#include <vector>

// A profile file held in memory: every line it had, so that sections and
// keys the program does not own are written back as they were.
class CProfile {
 public:
  // Reads the file; a missing or unreadable one gives an empty profile.
  // FALSE when the file is there but could not be read whole (unreadable,
  // not a file, or far larger than any profile), so it must not be
  // written over.
  BOOL Load(const std::string& path);
  void Parse(const std::string& text);

  // The first value of the key in the first section of that name (both
  // matched without regard to case), or lpszDefault.
  std::string GetString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault) const;
  // A decimal integer as the private-profile functions read one: leading
  // digits, else nDefault.
  int GetInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault) const;

  // Sets a key's value in place, or adds it (and its section) at the end.
  void SetString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue);
  // Gives a section exactly these "key=value" lines, dropping any other
  // section of the same name.
  void ReplaceSection(LPCSTR lpszSection, const std::vector<std::string>& lines);

  std::string Text() const;
  // Writes the whole profile to a new file beside the old one, then puts
  // it in the old one's place, so a failed write leaves the old file whole.
  // The new file has the old one's owner and group (where the process may
  // give them) and permissions; through a symbolic link the file it names is
  // replaced and the link stays. What is not a regular file is not replaced.
  // New files that earlier writers left, when they are no longer running,
  // are removed.
  BOOL Save(const std::string& path) const;

 private:
  struct Section {
    std::string name;  // empty for the lines before the first section
    std::vector<std::string> lines;
  };
  const Section* FindSection(LPCSTR lpszSection) const;
  Section* FindSection(LPCSTR lpszSection);

  std::vector<Section> m_sections;
};

// The recent-file list: most recent first, no path twice.
class CRecentFileList {
 public:
  CRecentFileList(UINT nStart, LPCSTR lpszSection, LPCSTR lpszEntryFormat, int nSize);

  // Puts the path at the top; an entry already listed moves up. A path
  // holding a line break is not listed.
  void Add(LPCSTR lpszPathName);
  // Takes what it can from the profile: missing, overlong and repeated
  // entries are skipped and the rest keep their order.
  void ReadList(const CProfile& profile);
  // The section rewritten from the first entry on, stopping at the first
  // empty one.
  void WriteList(CProfile& profile) const;

  int GetSize() const { return m_nSize; }
  const std::string& operator[](int nIndex) const {
    return m_arrNames[static_cast<std::size_t>(nIndex)];
  }
  // The menu text of an entry: the name alone for a file in lpszCurDir.
  BOOL GetDisplayName(std::string& strName, int nIndex, const std::string& strCurDir) const;

  UINT m_nStart;

 private:
  std::string m_strSectionName;
  std::string m_strEntryFormat;
  int m_nSize;
  std::vector<std::string> m_arrNames;
};

// The longest path a recent-file entry may hold; longer ones are skipped.
inline constexpr std::size_t AFX_MAX_RECENT_PATH = 4095;
