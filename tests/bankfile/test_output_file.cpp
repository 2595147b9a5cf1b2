// Bank files appear under their names only when complete: failing writes
// (a full device, a file-size limit, a folder removed under the writer)
// leave nothing under the name and name the file that failed. A link is
// written through, an old file's permissions stay, and a folder that takes
// no new file has its file written in place.

#include "TempFolder.h"

#include "bankfile/OutputFile.h"
#include "tests/support/ClosedFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bankfile;
namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Writes beyond `bytes` fail in this process while it lives, as on a disk
// that is full (EFBIG instead of ENOSPC).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_signal);
  }

 private:
  rlimit m_saved{};
  void (*m_signal)(int) = nullptr;
};

const std::string kLongLine(1000, 'x');

void WriteLines(OutputFile& file, int count, const std::string& line = kLongLine) {
  for (int i = 0; i < count; ++i) file.WriteLine(line);
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
  TempFolder folder;
  OutputFile file(folder.File("out.txt"));
  ASSERT_TRUE(file.Open());
  EXPECT_TRUE(file.WriteLine("a|b"));
  EXPECT_TRUE(file.WriteLine("王億"));
  EXPECT_TRUE(file.WriteLine(""));
  const Names during = folder.Listing();
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(".out.txt.", 0), 0u) << during[0];  // a hidden file beside it
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(folder.Listing(), Names{"out.txt"});
  EXPECT_EQ(ReadBytes(file.Path()), "a|b\r\n王億\r\n\r\n");
}

TEST(OutputFile, ManyLinesArriveWhole) {
  TempFolder folder;
  OutputFile file(folder.File("big.txt"));
  ASSERT_TRUE(file.Open());
  const std::string line(314, '7');
  WriteLines(file, 20000, line);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(fs::file_size(file.Path()), 20000u * 316);
}

TEST(OutputFile, ExistingFileSurvivesWhateverIsNotCommitted) {
  TempFolder folder;
  const std::string path = folder.File("out.txt");
  WriteBytes(path, "old");
  {
    OutputFile discarded(path);
    ASSERT_TRUE(discarded.Open());
    discarded.WriteLine("new");
    discarded.Discard();
    OutputFile abandoned(path);
    ASSERT_TRUE(abandoned.Open());
    abandoned.WriteLine("new");
  }
  EXPECT_EQ(ReadBytes(path), "old");
  EXPECT_EQ(folder.Listing(), Names{"out.txt"});

  OutputFile committed(path);
  ASSERT_TRUE(committed.Open());
  committed.WriteLine("new");
  ASSERT_TRUE(committed.Commit());
  EXPECT_EQ(ReadBytes(path), "new\r\n");
}

TEST(OutputFile, FullDeviceIsAFailureNamingIt) {
  ASSERT_TRUE(fs::exists("/dev/full"));
  OutputFile file("/dev/full");
  ASSERT_TRUE(file.Open());  // a device is written directly
  WriteLines(file, 100);
  EXPECT_FALSE(file.WriteLine("more"));
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.Failure().path, "/dev/full");
  EXPECT_EQ(file.Failure().reason, "磁盘空间不足");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(OutputFile, FullDeviceFailsEvenWhenTheLinesFitTheBuffer) {
  OutputFile file("/dev/full");
  ASSERT_TRUE(file.Open());
  EXPECT_TRUE(file.WriteLine("one short line"));
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.Failure().reason, "磁盘空间不足");
}

TEST(OutputFile, PipeWithoutReaderFailsAtOnce) {
  TempFolder folder;
  ASSERT_EQ(mkfifo(folder.File("pipe").c_str(), 0600), 0);
  OutputFile file(folder.File("pipe"));
  EXPECT_FALSE(file.Open());
  EXPECT_EQ(file.Failure().path, folder.File("pipe"));
  EXPECT_EQ(folder.Listing(), Names{"pipe"});
}

TEST(OutputFile, FailedWriteLeavesNothingUnderTheName) {
  TempFolder folder;
  WriteBytes(folder.File("old.txt"), "old");
  OutputFile fresh(folder.File("fresh.txt"));
  OutputFile replacing(folder.File("old.txt"));
  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(replacing.Open());
    WriteLines(fresh, 10);
    WriteLines(replacing, 10);
    EXPECT_FALSE(fresh.Commit());
    EXPECT_FALSE(replacing.Commit());
  }
  EXPECT_EQ(fresh.Failure().path, folder.File("fresh.txt"));
  EXPECT_EQ(fresh.Failure().reason, "文件超过大小限制");
  EXPECT_EQ(replacing.Failure().path, folder.File("old.txt"));
  EXPECT_EQ(folder.Listing(), Names{"old.txt"});
  EXPECT_EQ(ReadBytes(folder.File("old.txt")), "old");
}

TEST(OutputFile, FolderRemovedUnderTheWriter) {
  TempFolder folder;
  const std::string sub = folder.File("sub");
  fs::create_directory(sub);
  OutputFile file(sub + "/out.txt");
  ASSERT_TRUE(file.Open());
  WriteLines(file, 100);
  fs::remove_all(sub);
  fs::create_directory(sub);  // a new folder of the same name holds no temporary file
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.Failure().path, sub + "/out.txt");
  EXPECT_EQ(file.Failure().reason, "文件夹不存在");
  EXPECT_TRUE(fs::is_empty(sub));

  OutputFile gone(sub + "/gone.txt");
  ASSERT_TRUE(gone.Open());
  gone.WriteLine("x");
  fs::remove_all(sub);
  EXPECT_FALSE(gone.Commit());
  EXPECT_EQ(gone.Failure().reason, "文件夹不存在");
  EXPECT_EQ(folder.Listing(), Names{});
}

class FilePair : public testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(folder.File("main.txt"), "old main");
    WriteBytes(folder.File("CGZJ.DAT"), "old funds");
  }
  TempFolder folder;
  OutputFile main{folder.File("main.txt")};
  OutputFile funds{folder.File("CGZJ.DAT")};
  FileFailure failure;
};

TEST_F(FilePair, BothInPlaceWhenBothComplete) {
  ASSERT_TRUE(main.Open() && funds.Open());
  main.WriteLine("m");
  funds.WriteLine("f");
  ASSERT_TRUE(CommitTogether(main, funds, failure));
  EXPECT_EQ(ReadBytes(main.Path()), "m\r\n");
  EXPECT_EQ(ReadBytes(funds.Path()), "f\r\n");
  EXPECT_EQ(folder.Listing(), (Names{"CGZJ.DAT", "main.txt"}));
}

// Whichever of the two fails to write, neither replaces its old file.
TEST_F(FilePair, NeitherWhenOneFailsToWrite) {
  for (OutputFile* failing : {&main, &funds}) {
    SCOPED_TRACE(failing->Path());
    {
      FileSizeLimit limit(4096);
      ASSERT_TRUE(main.Open() && funds.Open());
      main.WriteLine("m");
      funds.WriteLine("f");
      WriteLines(*failing, 10);
      EXPECT_FALSE(CommitTogether(main, funds, failure));
    }
    EXPECT_EQ(failure.path, failing->Path());
    EXPECT_EQ(failure.reason, "文件超过大小限制");
    EXPECT_EQ(ReadBytes(main.Path()), "old main");
    EXPECT_EQ(ReadBytes(funds.Path()), "old funds");
    EXPECT_EQ(folder.Listing(), (Names{"CGZJ.DAT", "main.txt"}));
  }
}

// The second rename fails after the first succeeded: the first is taken
// back out, and the main file it replaced is put back, so that no main file
// stands without its funds file and none is lost.
TEST_F(FilePair, FirstTakenBackWhenTheSecondCannotTakeItsPlace) {
  for (const bool mainExisted : {true, false}) {
    SCOPED_TRACE(mainExisted ? "replacing a main file" : "a new main file");
    if (!mainExisted) fs::remove(main.Path());
    fs::remove_all(funds.Path());
    ASSERT_TRUE(main.Open() && funds.Open());
    main.WriteLine("m");
    funds.WriteLine("f");
    fs::create_directory(funds.Path());
    fs::create_directory(funds.Path() + "/keep");  // a folder that is not empty cannot be replaced
    EXPECT_FALSE(CommitTogether(main, funds, failure));
    EXPECT_EQ(failure.path, funds.Path());
    EXPECT_EQ(failure.overwritten, "");
    if (mainExisted) {
      EXPECT_EQ(ReadBytes(main.Path()), "old main");
      EXPECT_EQ(folder.Listing(), (Names{"CGZJ.DAT", "main.txt"}));
    } else {
      EXPECT_FALSE(fs::exists(main.Path()));
      EXPECT_EQ(folder.Listing(), Names{"CGZJ.DAT"});
    }
    EXPECT_TRUE(fs::is_directory(funds.Path()));
  }
}

TEST(CanCreateFile, CreatesNothing) {
  TempFolder folder;
  FileFailure failure;
  EXPECT_TRUE(CanCreateFile(folder.File("new.txt"), failure));
  WriteBytes(folder.File("old.txt"), "old");
  EXPECT_TRUE(CanCreateFile(folder.File("old.txt"), failure));
  EXPECT_EQ(folder.Listing(), Names{"old.txt"});
  EXPECT_EQ(ReadBytes(folder.File("old.txt")), "old");
}

struct Refused {
  const char* label;
  std::string name;  // inside the test's folder
  std::string reason;
};

class CanCreateFileRefusal : public testing::TestWithParam<Refused> {};

// Open refuses the same paths, and neither creates anything.
TEST_P(CanCreateFileRefusal, NamesThePathAndWhy) {
  TempFolder folder;
  fs::create_directory(folder.File("sub"));
  WriteBytes(folder.File("file"), "x");
  const std::string path = folder.File(GetParam().name);
  FileFailure failure;
  EXPECT_FALSE(CanCreateFile(path, failure));
  EXPECT_EQ(failure.path, path);
  EXPECT_EQ(failure.reason, GetParam().reason);
  OutputFile file(path);
  EXPECT_FALSE(file.Open());
  EXPECT_EQ(file.Failure().reason, GetParam().reason);
  EXPECT_EQ(folder.Listing(), (Names{"file", "sub"}));
  EXPECT_TRUE(fs::is_empty(folder.File("sub")));
}

INSTANTIATE_TEST_SUITE_P(OutputFile, CanCreateFileRefusal,
                         testing::Values(Refused{"MissingFolder", "missing/out.txt", "文件夹不存在"},
                                         Refused{"FolderIsAFile", "file/out.txt", "文件夹不存在"},
                                         Refused{"PathIsAFolder", "sub", "该名称是一个文件夹"},
                                         Refused{"PathEndsInSlash", "sub/", "该名称是一个文件夹"}),
                         [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.label); });

TEST(CanCreateFile, WriteProtectedFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempFolder folder;
  WriteBytes(folder.File("locked.txt"), "old");
  chmod(folder.File("locked.txt").c_str(), 0444);
  FileFailure failure;
  EXPECT_FALSE(CanCreateFile(folder.File("locked.txt"), failure));
  EXPECT_EQ(failure.reason, "没有写入权限");
  OutputFile file(folder.File("locked.txt"));
  EXPECT_FALSE(file.Open());
  EXPECT_EQ(ReadBytes(folder.File("locked.txt")), "old");
}

TEST(CanCreateFile, EmptyPathIsRefused) {
  FileFailure failure;
  EXPECT_FALSE(CanCreateFile("", failure));
  EXPECT_EQ(failure.reason, "文件夹不存在");
}

// A name that is a symbolic link, however it points: the file at the end
// of the links takes the lines, and every link stays as it was.
struct LinkCase {
  const char* label;
  // Name in the folder, what it points to ("ABSOLUTE": real/bank.txt by its
  // full path).
  std::vector<std::pair<std::string, std::string>> links;
  const char* named;    // the name given
  const char* written;  // the file that takes the lines
};

class LinkedName : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkedName, WritesTheFileItPointsTo) {
  TempFolder folder;
  fs::create_directory(folder.File("real"));
  WriteBytes(folder.File("real/bank.txt"), "old");
  const auto target = [&](const std::string& to) { return to == "ABSOLUTE" ? folder.File("real/bank.txt") : to; };
  for (const auto& [name, to] : GetParam().links) fs::create_symlink(target(to), folder.File(name));
  OutputFile file(folder.File(GetParam().named));
  ASSERT_TRUE(file.Open());
  file.WriteLine("new");
  ASSERT_TRUE(file.Commit()) << file.Failure().reason;
  EXPECT_EQ(ReadBytes(folder.File(GetParam().written)), "new\r\n");
  for (const auto& [name, to] : GetParam().links) {
    ASSERT_TRUE(fs::is_symlink(folder.File(name))) << name;
    EXPECT_EQ(fs::read_symlink(folder.File(name)), target(to));
  }
  Names expected;
  for (const auto& link : GetParam().links) expected.push_back(link.first);
  expected.push_back("real");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Listing(), expected) << "nothing left beside the link";
}

INSTANTIATE_TEST_SUITE_P(
    OutputFile, LinkedName,
    testing::Values(LinkCase{"Absolute", {{"out.txt", "ABSOLUTE"}}, "out.txt", "real/bank.txt"},
                    LinkCase{"Relative", {{"out.txt", "real/bank.txt"}}, "out.txt", "real/bank.txt"},
                    LinkCase{"ThroughAnotherLink", {{"first.txt", "second.txt"}, {"second.txt", "real/bank.txt"}},
                             "first.txt", "real/bank.txt"},
                    LinkCase{"ToAFileNotYetThere", {{"out.txt", "real/new.txt"}}, "out.txt", "real/new.txt"}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.label); });

TEST(OutputFile, LinksInACircleAreRefused) {
  TempFolder folder;
  fs::create_symlink("b", folder.File("a"));
  fs::create_symlink("a", folder.File("b"));
  FileFailure failure;
  EXPECT_FALSE(CanCreateFile(folder.File("a"), failure));
  EXPECT_EQ(failure.reason, "符号链接层数过多");
  OutputFile file(folder.File("a"));
  EXPECT_FALSE(file.Open());
  EXPECT_EQ(folder.Listing(), (Names{"a", "b"}));
}

// The file that replaces an old one has the old one's permissions; a new
// file has the usual ones.
TEST(OutputFile, AnOldFileKeepsItsPermissions) {
  TempFolder folder;
  for (const mode_t mode : {0600, 0640, 0604, 0660}) {
    SCOPED_TRACE(mode);
    const std::string path = folder.File("kept.txt");
    WriteBytes(path, "old");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    OutputFile file(path);
    ASSERT_TRUE(file.Open());
    file.WriteLine("new");
    ASSERT_TRUE(file.Commit());
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(ReadBytes(path), "new\r\n");
  }
  const mode_t mask = umask(0022);
  umask(mask);
  OutputFile fresh(folder.File("fresh.txt"));
  ASSERT_TRUE(fresh.Open());
  ASSERT_TRUE(fresh.Commit());
  struct stat info {};
  ASSERT_EQ(stat(folder.File("fresh.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
}

// A folder that takes no new file: the file there is written in place, the
// same file (its permissions, its links), and nothing is made beside it.
TEST(OutputFile, AFolderWithoutRoomForANewFileHasItsFileWrittenInPlace) {
  TempFolder folder;
  const std::string path = folder.File("out.txt");
  WriteBytes(path, "a longer old content");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  {
    movara::test::ClosedFolder closed(folder.Path());
    if (!closed.Ready()) GTEST_SKIP() << "no folder can be closed to new files here";
    FileFailure failure;
    EXPECT_TRUE(CanCreateFile(path, failure)) << failure.reason;
    EXPECT_FALSE(CanCreateFile(folder.File("new.txt"), failure));
    EXPECT_EQ(failure.reason, "没有写入权限");

    OutputFile discarded(path);
    ASSERT_TRUE(discarded.Open());
    discarded.WriteLine("never");
    discarded.Discard();
    EXPECT_EQ(ReadBytes(path), "a longer old content") << "nothing written yet, nothing changed";

    OutputFile file(path);
    ASSERT_TRUE(file.Open());
    file.WriteLine("new");
    ASSERT_TRUE(file.Commit()) << file.Failure().reason;
  }
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(folder.Listing(), Names{"out.txt"});
}

// Written in place, a failure cannot leave the old file: it says so.
TEST(OutputFile, AFailedWriteInPlaceSaysTheFileWasChanged) {
  TempFolder folder;
  const std::string path = folder.File("out.txt");
  WriteBytes(path, "old");
  movara::test::ClosedFolder closed(folder.Path());
  if (!closed.Ready()) GTEST_SKIP() << "no folder can be closed to new files here";
  OutputFile file(path);
  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(file.Open());
    WriteLines(file, 10);
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(file.Failure().path, path);
  EXPECT_EQ(file.Failure().reason, "文件超过大小限制");
  EXPECT_EQ(file.Failure().overwritten, path);
  EXPECT_EQ(folder.Listing(), Names{"out.txt"});
}

// A pair whose main file is a link: the file it points to is taken back
// out and put back like any other.
TEST(OutputFile, APairThroughALinkEndsWithItsOldFiles) {
  TempFolder folder;
  fs::create_directory(folder.File("real"));
  WriteBytes(folder.File("real/main.txt"), "old main");
  fs::create_symlink("real/main.txt", folder.File("main.txt"));
  OutputFile main(folder.File("main.txt"));
  OutputFile funds(folder.File("CGZJ.DAT"));
  ASSERT_TRUE(main.Open() && funds.Open());
  main.WriteLine("m");
  funds.WriteLine("f");
  fs::create_directories(folder.File("CGZJ.DAT/keep"));
  FileFailure failure;
  EXPECT_FALSE(CommitTogether(main, funds, failure));
  EXPECT_EQ(failure.path, funds.Path());
  EXPECT_EQ(ReadBytes(folder.File("real/main.txt")), "old main");
  EXPECT_TRUE(fs::is_symlink(folder.File("main.txt")));
  EXPECT_EQ(folder.Listing(), (Names{"CGZJ.DAT", "main.txt", "real"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.File("real")), fs::directory_iterator()), 1);
}

}  // namespace
