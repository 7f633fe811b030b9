#include "tests/rebuilder/rebuilder_board.h"

#include <cstdio>

#include "tests/support/board_fixture.h"

namespace rebuildertest {

std::string HostRelative(std::string_view dosName) {
  std::string path(dosName.substr(dosName.rfind(":\\") == 1 ? 3 : 0));
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

void WriteBoard(const testsupport::TempDir& dir, const Board& board) {
  dir.WriteFile("PCB/PCBOARD.DAT", testsupport::PcboardDat("C:\\PCB\\CNAMES", board.title));
  dir.WriteFile("PCB/CNAMES", testsupport::ConferenceRecord(board.confName, board.upload.dosName,
                                                            board.mainListPath, board.dirListPath));
  std::string list;
  for (const Area& area : board.areas)
    list += testsupport::DirRecord(area.dosName, area.description);
  dir.WriteFile(HostRelative(board.dirListPath), list);
  for (const Area& area : board.areas)
    if (area.present) dir.WriteFile(HostRelative(area.dosName), area.content);
  if (board.upload.present) dir.WriteFile(HostRelative(board.upload.dosName), board.upload.content);
}

std::vector<std::string> Arguments() {
  return {"C:\\PCB", "0", "0"};
}

std::string EntryLine(std::string_view name, long size, std::string_view description) {
  char line[512];
  std::snprintf(line, sizeof line, "%-12.12s  %7ld  01-02-95  %.*s", std::string(name).c_str(),
                size, static_cast<int>(description.size()), description.data());
  return line;
}

std::string Entries(int count, long size, std::string_view namePrefix) {
  std::string text;
  for (int n = 1; n <= count; ++n)
    text += EntryLine(std::string(namePrefix) + std::to_string(n) + ".ZIP", size,
                      "A file of the area") +
            "\r\n";
  return text;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

int WatchedHostFiles::Check(HostOp op, const std::string& path, platform::OpenAccess access) {
  const HostEvent event{op, path};
  log.push_back(event);
  if (before) before(event);
  return fault ? fault(event, access) : 0;
}

std::string WatchedHostFiles::PathOf(int fd) const {
  auto found = paths_.find(fd);
  return found == paths_.end() ? std::string() : found->second;
}

int WatchedHostFiles::Open(const std::string& path, platform::OpenAccess access, int* fd) {
  if (int err = Check(HostOp::Open, path, access)) return err;
  int err = platform::PosixHostFiles().Open(path, access, fd);
  if (err == 0) paths_[*fd] = path;
  return err;
}

int WatchedHostFiles::Create(const std::string& path, int* fd) {
  if (int err = Check(HostOp::Create, path)) return err;
  int err = platform::PosixHostFiles().Create(path, fd);
  if (err == 0) paths_[*fd] = path;
  return err;
}

int WatchedHostFiles::Read(int fd, void* buffer, std::size_t size, std::size_t* got) {
  if (int err = Check(HostOp::Read, PathOf(fd))) return err;
  return platform::PosixHostFiles().Read(fd, buffer, size, got);
}

int WatchedHostFiles::Write(int fd, const void* buffer, std::size_t size, std::size_t* put) {
  if (int err = Check(HostOp::Write, PathOf(fd))) return err;
  return platform::PosixHostFiles().Write(fd, buffer, size, put);
}

int WatchedHostFiles::Sync(int fd) {
  if (int err = Check(HostOp::Sync, PathOf(fd))) return err;
  return platform::PosixHostFiles().Sync(fd);
}

int WatchedHostFiles::SyncDirectory(const std::string& directory) {
  if (int err = Check(HostOp::SyncDirectory, directory)) return err;
  return platform::PosixHostFiles().SyncDirectory(directory);
}

int WatchedHostFiles::Close(int fd) {
  const std::string path = PathOf(fd);
  if (int err = Check(HostOp::Close, path)) return err;
  paths_.erase(fd);
  return platform::PosixHostFiles().Close(fd);
}

int WatchedHostFiles::Erase(const std::string& path) {
  if (int err = Check(HostOp::Erase, path)) return err;
  return platform::PosixHostFiles().Erase(path);
}

int WatchedHostFiles::Status(const std::string& path, platform::HostFileStatus* status) {
  return platform::PosixHostFiles().Status(path, status);
}

int WatchedHostFiles::ListDirectory(const std::string& directory, std::vector<std::string>* names) {
  return platform::PosixHostFiles().ListDirectory(directory, names);
}

}  // namespace rebuildertest
