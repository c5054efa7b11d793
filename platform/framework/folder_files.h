// The files of one folder that a program takes, in the order a file
// manager shows them: by name, case aside, runs of digits compared as
// numbers (IMG2 before IMG10). The folder is read once, on a thread of its
// own, while the program goes on; it is read again when it has changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QObject;

class CFolderFiles {
 public:
  // Whether the program takes a file, by its full path. It runs on the
  // reading thread, so it may touch nothing but the file.
  using Filter = std::function<bool(const std::string& path)>;

  explicit CFolderFiles(Filter filter);
  // Stops a reading under way and waits for it.
  ~CFolderFiles();
  CFolderFiles(const CFolderFiles&) = delete;
  CFolderFiles& operator=(const CFolderFiles&) = delete;

  // Starts reading the folder that holds `path`, unless it is the folder
  // read (or being read) and has not changed since.
  void Prepare(const std::string& path);
  // The file nStep places after `path` in its folder (before it, for a
  // negative step) among those taken, skipping any that have gone since the
  // folder was read; empty past either end. `path` itself need not be one
  // of them: its place in the order counts. Waits for a reading under way,
  // and reads the folder again first if it has changed.
  std::string Neighbour(const std::string& path, int nStep) {
    Prepare(path);
    return ListedNeighbour(path, nStep);
  }
  // The same among the files as the folder was last read, never reading it
  // again (it waits only for a reading under way): for what is done when a
  // reading ends, which would otherwise start the next one.
  std::string ListedNeighbour(const std::string& path, int nStep);
  // Whether the folder that holds `path` is read, with no reading under
  // way, so that Neighbour answers without waiting for one.
  bool IsRead(const std::string& path) const;
  // Called on the program's thread, from its event loop, once a reading
  // has ended; empty for none.
  void SetOnRead(std::function<void()> onRead) { m_onRead = std::move(onRead); }
  // A file's size in bytes, 0 when it cannot be told.
  static std::uint64_t FileBytes(const std::string& path);

 private:
  struct Listing {
    std::string folder;
    std::timespec changed{};  // the folder's last change when it was read
    // Changed so shortly before it was read that a change in the same tick
    // of the file system's clock would not show: read again when asked.
    bool bRacy = true;
    std::vector<std::string> names;  // in order
    bool bDone = false;              // read to its end
  };

  bool Holds(const std::unique_ptr<Listing>& pListing, const std::string& folder) const {
    return pListing != nullptr && pListing->folder == folder;
  }
  void Start(const std::string& folder);
  // Waits for the reading under way, if any; read whole, it is the one used.
  void Finish();
  static void Read(Listing* pListing, const Filter& filter, const std::atomic<bool>& cancel,
                   QObject* pNotify, const std::function<void()>* pOnRead);

  Filter m_filter;
  std::function<void()> m_onRead;
  // What the reading thread posts the end of its reading to; it lives on
  // the program's thread, and what is posted to it goes with it.
  std::unique_ptr<QObject> m_pNotify;
  std::unique_ptr<Listing> m_pRead;     // the last folder read
  std::unique_ptr<Listing> m_pReading;  // the one the thread reads
  std::thread m_thread;
  std::atomic<bool> m_bCancel{false};
};
