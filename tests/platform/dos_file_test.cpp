#include "platform/dosfs/dos_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/host_files.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::DosError;
using platform::DosFile;
using platform::OpenAccess;
using testsupport::FaultyHostFiles;
using testsupport::FileOp;
using testsupport::TempDir;
namespace fs = std::filesystem;

class DosFileTest : public testing::Test {
 protected:
  DosFileTest()
      : files_(host_, platform::Environment({{"DOSDRIVE_C", dir_.Path()}}), dir_.Path()) {}

  void MakeReadOnly(const std::string& relative) {
    fs::permissions(dir_.Join(relative),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }

  TempDir dir_;
  FaultyHostFiles host_;
  platform::DosFiles files_;
};

// Root may write any file; DOS would still refuse a read-only one, and so do we. The
// tests run as root in CI, which is the case this guards.
TEST_F(DosFileTest, FileWithoutWriteBitsIsReadOnlyForEveryone) {
  dir_.WriteFile("RO.TXT", "keep");
  MakeReadOnly("RO.TXT");
  DosFile file;
  EXPECT_EQ(files_.Open("C:\\RO.TXT", OpenAccess::ReadWrite, &file), DosError::AccessDenied);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(files_.Create("C:\\ro.txt", &file), DosError::AccessDenied);
  EXPECT_EQ(files_.Erase("C:\\RO.TXT"), DosError::AccessDenied);
  EXPECT_EQ(dir_.ReadFile("RO.TXT"), "keep");
  ASSERT_EQ(files_.Open("C:\\RO.TXT", OpenAccess::Read, &file), DosError::None);
  EXPECT_EQ(files_.Close(file), DosError::None);
}

TEST_F(DosFileTest, DirectoryIsNoFile) {
  dir_.MakeDirectory("SUB");
  DosFile file;
  EXPECT_EQ(files_.Open("C:\\SUB", OpenAccess::Read, &file), DosError::AccessDenied);
  EXPECT_EQ(files_.Open("C:\\sub", OpenAccess::ReadWrite, &file), DosError::AccessDenied);
  EXPECT_EQ(files_.Create("C:\\SUB", &file), DosError::AccessDenied);
  EXPECT_EQ(files_.Erase("C:\\SUB"), DosError::AccessDenied);
  EXPECT_TRUE(fs::is_directory(dir_.Join("SUB")));
}

// Only regular files are files: a FIFO would hang a read (or the open itself), a link to
// /dev/zero never end one and a link to /dev/null swallow a copy. The other end of the
// FIFO is held open here, so that an open that does not refuse it returns at once and
// the test fails instead of hanging.
TEST_F(DosFileTest, FifosDevicesAndSocketsAreNoFiles) {
  ASSERT_EQ(::mkfifo(dir_.Join("FIFO").c_str(), 0666), 0);
  const int fifoEnd = ::open(dir_.Join("FIFO").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifoEnd, 0);
  ASSERT_EQ(::symlink("/dev/zero", dir_.Join("ZERO").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", dir_.Join("NULL").c_str()), 0);
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir_.Join("SOCKET");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server, 1), 0);

  for (const char* name : {"C:\\FIFO", "C:\\zero", "C:\\NULL", "C:\\SOCKET"}) {
    DosFile file;
    EXPECT_EQ(files_.Open(name, OpenAccess::Read, &file), DosError::AccessDenied) << name;
    EXPECT_EQ(files_.Open(name, OpenAccess::ReadWrite, &file), DosError::AccessDenied) << name;
    EXPECT_EQ(files_.Create(name, &file), DosError::AccessDenied) << name;
    EXPECT_FALSE(file.IsOpen()) << name;
  }
  DosFile viewed;
  EXPECT_EQ(files_.OpenHostPath("/dev/zero", &viewed), DosError::AccessDenied);
  ::close(server);
  ::close(fifoEnd);
}

// A FIFO that nobody else has open: the open must not wait for the other end. An open
// that waits is ended by the alarm, which fails the test program instead of hanging it.
TEST_F(DosFileTest, OpeningAFifoWithoutAnOtherEndDoesNotWait) {
  ASSERT_EQ(::mkfifo(dir_.Join("FIFO").c_str(), 0666), 0);
  DosFile file;
  ::alarm(10);
  EXPECT_EQ(files_.Create("C:\\FIFO", &file), DosError::AccessDenied);
  EXPECT_EQ(files_.Open("C:\\FIFO", OpenAccess::Read, &file), DosError::AccessDenied);
  ::alarm(0);
}

// The host opens a name in a held directory with one look at the file: the status it
// gives is the opened file's, reads and writes block as usual, and what is no regular
// file (or a link) is refused, leaving nothing open.
TEST(PosixHostFilesAt, OpenWithStatusGivesTheOpenedFilesStatus) {
  const TempDir dir;
  platform::HostFiles& host = platform::PosixHostFiles();
  dir.WriteFile("FILE", "abc");
  fs::create_directory(dir.Join("SUB"));
  ASSERT_EQ(::mkfifo(dir.Join("FIFO").c_str(), 0666), 0);
  fs::create_symlink("FILE", dir.Join("LINK"));
  int directory = -1;
  ASSERT_EQ(host.OpenDirectory(dir.Path(), &directory), 0);
  platform::HostFileStatus named;
  ASSERT_EQ(host.StatusAt(directory, "FILE", &named), 0);
  for (const OpenAccess access : {OpenAccess::Read, OpenAccess::ReadWrite}) {
    int fd = -1;
    platform::HostFileStatus opened;
    ASSERT_EQ(host.OpenAtWithStatus(directory, "FILE", access, &fd, &opened), 0);
    EXPECT_EQ(opened.device, named.device);
    EXPECT_EQ(opened.inode, named.inode);
    EXPECT_TRUE(opened.isRegular);
    EXPECT_EQ(opened.mode, named.mode);
    EXPECT_EQ(opened.size, 3u);
    char bytes[8];
    std::size_t got = 0;
    ASSERT_EQ(host.Read(fd, bytes, sizeof bytes, &got), 0);
    EXPECT_EQ(std::string(bytes, got), "abc");
    EXPECT_EQ(host.Close(fd), 0);
  }
  const struct {
    const char* name;
    int err;
  } refused[] = {{"SUB", EACCES}, {"FIFO", EACCES}, {"LINK", ELOOP}, {"MISSING", ENOENT}};
  for (const auto& c : refused) {
    int fd = 7;
    platform::HostFileStatus opened;
    EXPECT_EQ(host.OpenAtWithStatus(directory, c.name, OpenAccess::Read, &fd, &opened), c.err)
        << c.name;
    EXPECT_EQ(fd, -1) << c.name;
  }
  EXPECT_EQ(host.CloseDirectory(directory), 0);
}

// The real host gives a new file the owner, group and mode of the file it stands for,
// each only where it differs. A change of owner clears the set-id bits, which must come
// back where the file they stand for has them, also when the new file had the same mode.
TEST(PosixHostFilesOwnership, EndsWithTheOwnerGroupAndModeAsked) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  const TempDir dir;
  platform::HostFiles& host = platform::PosixHostFiles();
  constexpr std::uint32_t kOther = 4242;  // no account needed: root gives any number
  const struct {
    const char* name;
    mode_t before;  // the new file's mode before, owned by root
    std::uint32_t owner, group, mode;
  } cases[] = {
      {"the same: nothing to give", 0644, 0, 0, 0644},
      {"another mode only", 0644, 0, 0, 0600},
      {"another owner, the same mode", 0644, kOther, kOther, 0644},
      {"another group only", 0640, 0, kOther, 0640},
      {"set-id bits kept over a change of owner", 06755, kOther, 0, 06755},
      {"set-user bit kept over a change of group", 04755, 0, kOther, 04755},
      {"set-id bits dropped", 06755, kOther, kOther, 0755},
      {"set-id bits given", 0755, kOther, kOther, 06711},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Join("NEW");
    dir.WriteFile("NEW", "x");
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    int fd = -1;
    ASSERT_EQ(host.Open(path, OpenAccess::ReadWrite, &fd), 0);
    platform::HostFileStatus like;
    like.owner = c.owner;
    like.group = c.group;
    like.mode = c.mode;
    EXPECT_EQ(host.SetOwnership(fd, like), 0) << c.name;
    EXPECT_EQ(host.Close(fd), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, c.owner) << c.name;
    EXPECT_EQ(after.st_gid, c.group) << c.name;
    EXPECT_EQ(after.st_mode & 07777, c.mode) << c.name;
    fs::remove(path);
  }
}

// A user who is not root cannot give the file away: the group (one of the user's own)
// and the mode are given all the same, and the refusal of the owner is told.
TEST(PosixHostFilesOwnership, AUserWhoCannotGiveTheOwnerStillGivesGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const TempDir dir;
  const std::string path = dir.Join("NEW");
  dir.WriteFile("NEW", "x");
  constexpr uid_t kUser = 4243;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);  // for the user to reach the file
  ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child acts as the user, and tells what it got in its exit code.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0) _exit(90);
    int fd = -1;
    if (platform::PosixHostFiles().Open(path, OpenAccess::ReadWrite, &fd) != 0) _exit(91);
    platform::HostFileStatus like;
    like.owner = 0;
    like.group = kUser;
    like.mode = 0640;
    const int err = platform::PosixHostFiles().SetOwnership(fd, like);
    _exit(err == EPERM ? 0 : 92);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, kUser);
  EXPECT_EQ(after.st_gid, kUser);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST_F(DosFileTest, OpenCreateAndEraseReportMissingNames) {
  dir_.MakeDirectory("SUB");
  DosFile file;
  EXPECT_EQ(files_.Open("C:\\SUB\\NONE", OpenAccess::Read, &file), DosError::FileNotFound);
  EXPECT_EQ(files_.Open("C:\\NODIR\\NONE", OpenAccess::Read, &file), DosError::PathNotFound);
  EXPECT_EQ(files_.Open("   ", OpenAccess::Read, &file), DosError::FileNotFound);
  EXPECT_EQ(files_.Create("   ", &file), DosError::PathNotFound);
  EXPECT_EQ(files_.Create("C:\\NODIR\\NEW", &file), DosError::PathNotFound);
  EXPECT_EQ(files_.Erase("C:\\SUB\\NONE"), DosError::FileNotFound);
  EXPECT_EQ(files_.Erase("C:\\NODIR\\NONE"), DosError::PathNotFound);
}

TEST_F(DosFileTest, CreateReplacesACaseInsensitiveMatchKeepingItsSpelling) {
  dir_.WriteFile("Listing.Txt", "old content");
  DosFile file;
  ASSERT_EQ(files_.Create("LISTING.TXT", &file), DosError::None);
  platform::WriteOutcome outcome = files_.Write(file, "new", 3);
  EXPECT_EQ(outcome.stored, 3u);
  EXPECT_EQ(files_.Close(file), DosError::None);
  EXPECT_EQ(dir_.ReadFile("Listing.Txt"), "new");
  EXPECT_FALSE(dir_.Exists("LISTING.TXT"));
}

TEST_F(DosFileTest, CreatedFileTakesModeFromUmask) {
  mode_t old = ::umask(027);
  DosFile file;
  DosError error = files_.Create("NEW.TXT", &file);
  ::umask(old);
  ASSERT_EQ(error, DosError::None);
  EXPECT_EQ(files_.Close(file), DosError::None);
  struct stat info;
  ASSERT_EQ(::stat(dir_.Join("NEW.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(DosFileTest, EraseRemovesTheFileFoundWithoutRegardToCase) {
  dir_.WriteFile("Old.Bak", "x");
  EXPECT_EQ(files_.Erase("C:\\OLD.BAK"), DosError::None);
  EXPECT_FALSE(dir_.Exists("Old.Bak"));
}

TEST_F(DosFileTest, ReadAndWriteMoveTheBytes) {
  dir_.WriteFile("IN.DAT", std::string("a\0b\x1A\xFF", 5));
  DosFile file;
  ASSERT_EQ(files_.Open("in.dat", OpenAccess::Read, &file), DosError::None);
  char buffer[16];
  std::size_t got = 0;
  EXPECT_EQ(files_.Read(file, buffer, sizeof buffer, &got), DosError::None);
  EXPECT_EQ(std::string(buffer, got), std::string("a\0b\x1A\xFF", 5));
  EXPECT_EQ(files_.Read(file, buffer, sizeof buffer, &got), DosError::None);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(files_.Close(file), DosError::None);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(files_.Read(file, buffer, sizeof buffer, &got), DosError::FileNotOpen);
  EXPECT_EQ(files_.Write(file, buffer, 1).error, DosError::FileNotOpen);
  EXPECT_EQ(files_.Close(file), DosError::FileNotOpen);
}

// A file whose size the open looked at is read to that size and no further: the read
// at its end asks the host nothing, however the host cuts its reads. A file that grew
// meanwhile is read on to where the host gives nothing, one that shrank ends there.
TEST_F(DosFileTest, AFileOfKnownSizeEndsWithoutAReadOfNothing) {
  const struct {
    const char* name;
    std::size_t size;
    std::size_t ask;
    std::size_t chunk;  // the host's reads bring at most this
    int change;         // bytes added (or cut) after the open
    std::vector<std::size_t> hostReads;
  } cases[] = {
      {"blocks and a short one", 10, 4, FaultyHostFiles::kUnlimited, 0, {4, 4, 2}},
      {"one block, all of it", 10, 10, FaultyHostFiles::kUnlimited, 0, {10}},
      {"one short block", 10, 64, FaultyHostFiles::kUnlimited, 0, {10}},
      {"the host's short reads are not the end", 10, 64, 3, 0, {3, 3, 3, 1}},
      {"an empty file", 0, 64, FaultyHostFiles::kUnlimited, 0, {}},
      {"grown after the open", 10, 64, FaultyHostFiles::kUnlimited, 5, {15, 0}},
      {"grown, read in blocks", 10, 4, FaultyHostFiles::kUnlimited, 5, {4, 4, 4, 3, 0}},
      {"cut after the open", 10, 64, FaultyHostFiles::kUnlimited, -6, {4, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes(c.size, 'a');
    dir_.WriteFile("FILE", bytes);
    platform::PinnedName name;
    ASSERT_EQ(platform::PinName(host_, dir_.Join("FILE"), &name), 0);
    DosFile file;
    ASSERT_EQ(files_.OpenPinned(name, OpenAccess::Read, &file), DosError::None);
    const std::string now =
        c.change >= 0 ? bytes + std::string(static_cast<std::size_t>(c.change), 'b')
                      : bytes.substr(0, bytes.size() - static_cast<std::size_t>(-c.change));
    if (c.change != 0) dir_.WriteFile("FILE", now);  // in place: the same file
    host_.readChunk = c.chunk;
    host_.log.clear();
    std::string read;
    std::vector<char> buffer(c.ask);
    std::size_t got = 0;
    do {
      ASSERT_EQ(files_.Read(file, buffer.data(), buffer.size(), &got), DosError::None);
      read.append(buffer.data(), got);
    } while (got > 0);
    EXPECT_EQ(read, now);
    EXPECT_EQ(host_.ReadSizes(), c.hostReads);
    EXPECT_EQ(files_.Close(file), DosError::None);
    host_.readChunk = FaultyHostFiles::kUnlimited;
  }
}

TEST_F(DosFileTest, WriteGoesOnAfterShortWritesUntilAllIsStored) {
  host_.writeChunk = 7;
  DosFile file;
  ASSERT_EQ(files_.Create("OUT.DAT", &file), DosError::None);
  std::string data(1000, 'q');
  platform::WriteOutcome outcome = files_.Write(file, data.data(), data.size());
  EXPECT_EQ(outcome.stored, data.size());
  EXPECT_FALSE(outcome.diskFull);
  EXPECT_EQ(outcome.error, DosError::None);
  EXPECT_EQ(files_.Close(file), DosError::None);
  EXPECT_EQ(dir_.ReadFile("OUT.DAT"), data);
}

TEST_F(DosFileTest, WriteThatStoresNothingMoreIsADiskFull) {
  host_.writeChunk = 100;
  host_.writeBudget = 250;
  DosFile file;
  ASSERT_EQ(files_.Create("OUT.DAT", &file), DosError::None);
  std::string data(1000, 'q');
  platform::WriteOutcome outcome = files_.Write(file, data.data(), data.size());
  EXPECT_TRUE(outcome.diskFull);
  EXPECT_EQ(outcome.error, DosError::None);
  EXPECT_EQ(outcome.stored, 250u);
  EXPECT_EQ(files_.Close(file), DosError::None);
  EXPECT_EQ(dir_.ReadFile("OUT.DAT").size(), 250u);
}

TEST_F(DosFileTest, WriteErrorsAreDiskFullOrErrors) {
  static constexpr struct {
    int err;
    bool diskFull;
    DosError error;
  } kCases[] = {
      {ENOSPC, true, DosError::None},          {EDQUOT, true, DosError::None},
      {EFBIG, true, DosError::None},           {EIO, false, DosError::DiskWriteError},
      {EBADF, false, DosError::InvalidHandle},
  };
  for (const auto& c : kCases) {
    FaultyHostFiles host;
    host.writeChunk = 10;
    host.FailAt(FileOp::Write, 2, c.err);
    platform::DosFiles files(host, platform::Environment(), dir_.Path());
    DosFile file;
    ASSERT_EQ(files.Create("OUT.DAT", &file), DosError::None);
    platform::WriteOutcome outcome = files.Write(file, std::string(50, 'w').data(), 50);
    EXPECT_EQ(outcome.diskFull, c.diskFull) << "errno " << c.err;
    EXPECT_EQ(outcome.error, c.error) << "errno " << c.err;
    EXPECT_EQ(outcome.stored, 10u) << "errno " << c.err;  // the first write counted
    EXPECT_EQ(files.Close(file), DosError::None);
  }
}

TEST_F(DosFileTest, CommitSyncsTheFileAndItsDirectory) {
  dir_.MakeDirectory("SUB");
  DosFile file;
  ASSERT_EQ(files_.Create("C:\\SUB\\OUT.DAT", &file), DosError::None);
  EXPECT_EQ(files_.Commit(file), DosError::None);
  EXPECT_EQ(host_.Calls(FileOp::Sync), 1);
  ASSERT_EQ(host_.Paths(FileOp::SyncDirectory).size(), 1u);
  EXPECT_EQ(fs::canonical(host_.Paths(FileOp::SyncDirectory)[0]), fs::canonical(dir_.Join("SUB")));
  EXPECT_EQ(files_.Close(file), DosError::None);
}

TEST_F(DosFileTest, FailedSyncIsAFailedWriteNeverSuccess) {
  for (auto op : {FileOp::Sync, FileOp::SyncDirectory}) {
    for (int err : {EIO, ENOSPC}) {
      FaultyHostFiles host;
      host.FailAt(op, 1, err);
      platform::DosFiles files(host, platform::Environment(), dir_.Path());
      DosFile file;
      ASSERT_EQ(files.Create("OUT.DAT", &file), DosError::None);
      EXPECT_EQ(files.Commit(file), DosError::DiskWriteError) << "errno " << err;
      EXPECT_EQ(files.Close(file), DosError::None);
    }
  }
}

TEST_F(DosFileTest, HostFailuresAreMapped) {
  dir_.WriteFile("IN.DAT", "x");
  DosFile file;
  host_.FailAt(FileOp::Open, 1, EMFILE);
  EXPECT_EQ(files_.Open("IN.DAT", OpenAccess::Read, &file), DosError::TooManyOpenFiles);
  host_.FailAt(FileOp::Create, 1, EACCES);
  EXPECT_EQ(files_.Create("IN.DAT", &file), DosError::AccessDenied);
  host_.FailAt(FileOp::Erase, 1, EBUSY);
  EXPECT_EQ(files_.Erase("IN.DAT"), DosError::AccessDenied);
  ASSERT_EQ(files_.Open("IN.DAT", OpenAccess::Read, &file), DosError::None);
  host_.FailAt(FileOp::Read, 1, EIO);
  char byte;
  std::size_t got = 0;
  EXPECT_EQ(files_.Read(file, &byte, 1, &got), DosError::DiskReadError);
  host_.FailAt(FileOp::Close, 1, EIO);
  EXPECT_EQ(files_.Close(file), DosError::DiskWriteError);
  EXPECT_FALSE(file.IsOpen());
}

// The calls that change the disk without a write of their own (a rename, an erase, a
// sync) fail for a full disk, a quota or an I/O error as a write does: 101. A refusal is
// access denied, 5. Link hands its errno on as it is, for its caller to tell apart.
TEST(DosFilesOnTheDisk, EachCallThatWritesMapsItsErrnoAsAWriteDoes) {
  enum class Call { Rename, EraseHostPath, Erase, Sync, SyncDirectory, Commit, Close };
  const struct {
    Call call;
    const char* name;
    FileOp op;
  } kCalls[] = {
      {Call::Rename, "Rename", FileOp::Rename},
      {Call::EraseHostPath, "EraseHostPath", FileOp::Erase},
      {Call::Erase, "Erase", FileOp::Erase},
      {Call::Sync, "Sync", FileOp::Sync},
      {Call::SyncDirectory, "SyncDirectory", FileOp::SyncDirectory},
      {Call::Commit, "Commit", FileOp::SyncDirectory},
      {Call::Close, "Close", FileOp::Close},
  };
  const struct {
    int err;
    DosError want;
  } kErrors[] = {
      {ENOSPC, DosError::DiskWriteError}, {EDQUOT, DosError::DiskWriteError},
      {EIO, DosError::DiskWriteError},    {EACCES, DosError::AccessDenied},
      {EPERM, DosError::AccessDenied},    {EROFS, DosError::AccessDenied},
  };
  for (const auto& call : kCalls) {
    for (const auto& error : kErrors) {
      testsupport::MemoryDir dir("/disk");
      dir.WriteFile("LIST", "listing");
      dir.WriteFile("NEW", "new");
      FaultyHostFiles host(dir.files);
      platform::DosFiles files(host, platform::Environment({{"DOSDRIVE_C", dir.Path()}}));
      DosFile file;
      ASSERT_EQ(files.Open("C:\\NEW", OpenAccess::ReadWrite, &file), DosError::None);
      host.FailAt(call.op, 1, error.err);
      DosError got = DosError::None;
      switch (call.call) {
        case Call::Rename:
          got = files.Rename(dir.Join("NEW"), dir.Join("LIST"));
          break;
        case Call::EraseHostPath:
          got = files.EraseHostPath(dir.Join("LIST"));
          break;
        case Call::Erase:
          got = files.Erase("C:\\LIST");
          break;
        case Call::Sync:
          got = files.Sync(file);
          break;
        case Call::SyncDirectory:
          got = files.SyncDirectory(dir.Path());
          break;
        case Call::Commit:
          got = files.Commit(file);
          break;
        case Call::Close:
          got = files.Close(file);
          break;
      }
      EXPECT_EQ(got, error.want) << call.name << " failing with errno " << error.err;
      EXPECT_NE(host.Injected(), nullptr) << call.name;
      if (file.IsOpen()) {
        EXPECT_EQ(files.Close(file), DosError::None);
      }
    }
  }
}

TEST(DosFilesOnTheDisk, LinkHandsItsErrnoOn) {
  for (int err : {ENOSPC, EDQUOT, EIO, EEXIST, EPERM, EXDEV}) {
    testsupport::MemoryDir dir("/disk");
    dir.WriteFile("LIST", "listing");
    FaultyHostFiles host(dir.files);
    platform::DosFiles files(host, platform::Environment());
    host.FailAt(FileOp::Link, 1, err);
    EXPECT_EQ(files.Link(dir.Join("LIST"), dir.Join("LIST.old")), err);
    EXPECT_FALSE(dir.Exists("LIST.old"));
  }
}

}  // namespace

// One of the programs' own names is opened as it stands: a symbolic link there is never
// followed, a FIFO never waited on, and the status is the file's that was opened.
TEST_F(DosFileTest, AnOwnNameIsOpenedWithoutFollowingALinkAndItsFileIsTold) {
  dir_.WriteFile("target", "secret");
  ASSERT_EQ(::symlink("target", dir_.Join(".link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir_.Join(".fifo").c_str(), 0666), 0);
  dir_.MakeDirectory(".dir");
  dir_.WriteFile(".own", "own bytes");
  ASSERT_EQ(::link(dir_.Join(".own").c_str(), dir_.Join(".second").c_str()), 0);
  dir_.WriteFile(".plain", "plain");
  struct Case {
    const char* name;
    int err;
    bool isRegular;
    bool isDirectory;
    std::uint64_t links;  // 0: not checked
  };
  const Case cases[] = {
      {".link", ELOOP, false, false, 0}, {".fifo", 0, false, false, 1},
      {".dir", 0, false, true, 0},       {".own", 0, true, false, 2},
      {".plain", 0, true, false, 1},     {".missing", ENOENT, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosFile file;
    platform::HostFileStatus status;
    ASSERT_EQ(files_.OpenOwnHostPath(dir_.Join(c.name), &file, &status), c.err);
    EXPECT_EQ(file.IsOpen(), c.err == 0);
    if (c.err != 0) continue;
    EXPECT_EQ(status.isRegular, c.isRegular);
    EXPECT_EQ(status.isDirectory, c.isDirectory);
    if (c.links != 0) {
      EXPECT_EQ(status.links, c.links);  // a directory's count differs by file system
    }
    EXPECT_EQ(status.owner, ::geteuid());
    if (c.isRegular) {
      char buffer[16];
      std::size_t got = 0;
      ASSERT_EQ(files_.Read(file, buffer, sizeof buffer, &got), DosError::None);
      EXPECT_EQ(std::string(buffer, got), dir_.ReadFile(c.name));
    }
    EXPECT_EQ(files_.Close(file), DosError::None);
  }
}

// CopyRange on the real files: the range lands at the target's position, the source's
// position stays; a refusal before a byte, a full disk and every other failure come back
// told apart, as Write tells them.
class DosFileCopyRangeTest : public DosFileTest {
 protected:
  DosFileCopyRangeTest() {
    dir_.WriteFile("IN", "0123456789");
    EXPECT_EQ(files_.Open("C:\\IN", OpenAccess::Read, &in_), DosError::None);
    EXPECT_EQ(files_.Create("C:\\OUT", &out_), DosError::None);
  }
  platform::WriteOutcome Copy(std::uint64_t offset, std::uint64_t size, bool* refused) {
    return files_.CopyRange(in_, offset, out_, size, refused);
  }
  std::string Out() {
    EXPECT_EQ(files_.Close(out_), DosError::None);
    return dir_.ReadFile("OUT");
  }

  DosFile in_;
  DosFile out_;
};

TEST_F(DosFileCopyRangeTest, CopiesTheRangeBehindWhatWasWritten) {
  ASSERT_EQ(files_.Write(out_, "<", 1).stored, 1u);
  host_.writeChunk = 3;  // the copy takes several calls
  bool refused = true;
  const platform::WriteOutcome copied = Copy(2, 7, &refused);
  EXPECT_FALSE(refused);
  EXPECT_EQ(copied.stored, 7u);
  EXPECT_EQ(copied.error, DosError::None);
  EXPECT_FALSE(copied.diskFull);
  ASSERT_EQ(files_.Write(out_, ">", 1).stored, 1u);
  char first = 0;
  std::size_t got = 0;
  ASSERT_EQ(files_.Read(in_, &first, 1, &got), DosError::None);
  EXPECT_EQ(first, '0');
  EXPECT_EQ(Out(), "<2345678>");
}

TEST_F(DosFileCopyRangeTest, ARefusalBeforeAnyByteIsNoFailure) {
  for (const int err : {EXDEV, EINVAL, ENOSYS, EOPNOTSUPP}) {
    host_.refuseCopyRange = err;
    bool refused = false;
    const platform::WriteOutcome copied = Copy(0, 10, &refused);
    EXPECT_TRUE(refused) << err;
    EXPECT_EQ(copied.stored, 0u);
    EXPECT_EQ(copied.error, DosError::None);
    EXPECT_FALSE(copied.diskFull);
  }
  EXPECT_EQ(Out(), "");
}

TEST_F(DosFileCopyRangeTest, FailuresAfterTheFirstByteAreFailedWrites) {
  static const struct {
    const char* name;
    int err;  // the second call fails with it; 0: the source ends before the range does
    std::uint64_t size;
    bool diskFull;
    DosError error;
  } kCases[] = {
      {"a refusal after a byte", EINVAL, 10, false, DosError::DiskWriteError},
      {"a full disk", ENOSPC, 10, true, DosError::None},
      {"the file-size limit", EFBIG, 10, true, DosError::None},
      {"an I/O error", EIO, 10, false, DosError::DiskWriteError},
      {"the source ends early", 0, 12, false, DosError::DiskWriteError},
  };
  host_.writeChunk = 4;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    host_.fault = [&](const testsupport::FileCall& call) {
      return call.op == FileOp::Write && ++calls == 2 ? c.err : 0;
    };
    bool refused = true;
    const platform::WriteOutcome copied = Copy(0, c.size, &refused);
    host_.fault = nullptr;
    EXPECT_FALSE(refused);
    EXPECT_EQ(copied.stored, c.err == 0 ? 10u : 4u);
    EXPECT_EQ(copied.diskFull, c.diskFull);
    EXPECT_EQ(copied.error, c.error);
  }
}

TEST_F(DosFileCopyRangeTest, TheKernelsOwnRefusalIsTold) {
  // Linux refuses a copy within one file onto the bytes it reads (EINVAL).
  ASSERT_EQ(files_.Write(out_, "abcd", 4).stored, 4u);
  DosFile reading;
  DosFile writing;  // at the file's start
  ASSERT_EQ(files_.Open("C:\\OUT", OpenAccess::Read, &reading), DosError::None);
  ASSERT_EQ(files_.Open("C:\\OUT", OpenAccess::ReadWrite, &writing), DosError::None);
  bool refused = false;
  const platform::WriteOutcome copied = files_.CopyRange(reading, 1, writing, 3, &refused);
  EXPECT_TRUE(refused);
  EXPECT_EQ(copied.stored, 0u);
  EXPECT_EQ(files_.Close(reading), DosError::None);
  EXPECT_EQ(files_.Close(writing), DosError::None);
  EXPECT_EQ(Out(), "abcd");
}
