#include "summary/replacement_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "summary/input_file.h"
#include "summary/test_directory.h"
#include "summary/windows/handle.h"
#include "summary/windows/paths.h"
#include "summary/windows/signal_policy.h"

namespace tsummary {
namespace {

using Names = std::vector<std::string>;

Names namesIn(const std::string& directory) {
  Names names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified. Sorting puts a name that starts with a dot (0x2E) before
  // "run.txt" ('r' is 0x72), which lets a test take names[0] for the temporary file.
  std::sort(names.begin(), names.end());
  return names;
}

std::string contentOf(const std::string& path) {
  // Binary, so that "\r\n" arrives as two characters; text mode would turn it into "\n". A file
  // that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The not-indexed bit is masked out because a new file can inherit it from its directory, which
// would upset an exact comparison with the attributes a test has set.
DWORD attributesOf(const std::string& path) {
  std::wstring name;
  EXPECT_EQ(windows::systemPath(path, name), 0);
  return ::GetFileAttributesW(name.c_str()) &
         ~static_cast<DWORD>(FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
}

// regex_match needs the whole name to fit, so ".run.txt.tsummary-a1B2c3D4.tmp" passes, and the
// same name with seven letters or a further ending does not.
bool isTemporaryName(const std::string& name) {
  static const std::regex shape(R"(\.run\.txt\.tsummary-[A-Za-z0-9]{8}\.tmp)");
  return std::regex_match(name, shape);
}

// The original is open for reading throughout, as the pass keeps it.
class ReplacementFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(file_, std::ios::binary) << "old\n";
    ASSERT_FALSE(input_.open(file_));
  }
  // Opens the file as another program might, sharing reading and writing
  // but not its removal: no rename may replace it meanwhile.
  Fd holdFile() {
    std::wstring name;
    EXPECT_EQ(windows::systemPath(file_, name), 0);
    return windows::owning(::CreateFileW(name.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
  }
  std::optional<PassFailure> writeAndCommit(ReplacementFile& replacement) {
    if (auto failure = replacement.open(file_, input_.status())) return failure;
    EXPECT_EQ(writeAll(replacement.fd(), "new\r\n").code, 0);
    if (auto failure = replacement.flushToDisk()) return failure;
    // As the last look leaves it: keeping writers out until it is replaced.
    EXPECT_EQ(input_.watchForWriters(), InputFile::WriterWatch::watching);
    return replacement.commit(input_);
  }

  // The order matters: file_ is built from directory_, and input_, declared last, is destroyed
  // first, before the directory it has a file open in.
  TestDirectory directory_{"tsummary-replacement"};
  std::string file_ = directory_ / "run.txt";
  InputFile input_;
};

TEST_F(ReplacementFileTest, TheTemporaryFileIsHiddenBesideTheFileAndGoesWithIt) {
  {
    // Never committed, so its removal stays armed and deletes the temporary file at the end of the
    // block.
    ReplacementFile replacement;
    ASSERT_FALSE(replacement.open(file_, input_.status()));
    Names names = namesIn(directory_.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "run.txt");
    EXPECT_TRUE(isTemporaryName(names[0])) << names[0];
    EXPECT_TRUE(attributesOf(directory_ / names[0]) & FILE_ATTRIBUTE_HIDDEN);
  }
  EXPECT_EQ(namesIn(directory_.path()), Names{"run.txt"});
  EXPECT_EQ(contentOf(file_), "old\n");
}

// The new content takes the original's place while the original is open,
// and shows as the original did: not hidden, unless it was.
TEST_F(ReplacementFileTest, TheNewContentTakesTheOriginalsPlaceAndLooks) {
  for (DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_ARCHIVE},
        DWORD{FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN}}) {
    input_ = InputFile();
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << "old\n";
    std::wstring name;
    ASSERT_EQ(windows::systemPath(file_, name), 0);
    ASSERT_TRUE(::SetFileAttributesW(name.c_str(), attributes));
    if (attributesOf(file_) != attributes) {
      GTEST_SKIP() << "this file system does not keep a file's attributes";
    }
    ASSERT_FALSE(input_.open(file_));
    {
      ReplacementFile replacement;
      std::optional<PassFailure> failure = writeAndCommit(replacement);
      EXPECT_FALSE(failure) << stepName(failure->step) << " " << failure->error;
    }
    input_ = InputFile();
    EXPECT_EQ(contentOf(file_), "new\r\n");
    EXPECT_EQ(attributesOf(file_), attributes);
    EXPECT_EQ(namesIn(directory_.path()), Names{"run.txt"});
  }
}

// From the last look until the replacement, a program that asks to write
// the file is refused, rather than write into a file about to lose its
// name; afterwards it may write the new file.
TEST_F(ReplacementFileTest, AWriterIsKeptOutFromTheLastLookToTheReplacement) {
  std::wstring name;
  ASSERT_EQ(windows::systemPath(file_, name), 0);
  auto openForWriting = [&name] {
    // Shares everything itself, so a sharing violation can only come from how another handle has
    // the file open.
    return windows::owning(::CreateFileW(name.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
  };
  ASSERT_EQ(input_.watchForWriters(), InputFile::WriterWatch::watching);
  Fd writer = openForWriting();
  EXPECT_FALSE(writer.valid());
  EXPECT_EQ(::GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  input_.stopWatchingForWriters();
  {
    ReplacementFile replacement;
    std::optional<PassFailure> failure = writeAndCommit(replacement);
    EXPECT_FALSE(failure) << stepName(failure->step) << " " << failure->error;
  }
  // input_ still has the original open, but the name now leads to the new file, which nobody
  // watches.
  writer = openForWriting();
  EXPECT_TRUE(writer.valid());
  writer.reset();
  input_ = InputFile();
  EXPECT_EQ(contentOf(file_), "new\r\n");
}

TEST_F(ReplacementFileTest, AProgramThatKeepsHoldingTheFileKeepsItAsItWas) {
  Fd holder = holdFile();
  ASSERT_TRUE(holder.valid());
  std::optional<PassFailure> failure;
  {
    ReplacementFile replacement;
    failure = writeAndCommit(replacement);
  }
  holder.reset();
  input_ = InputFile();
  ASSERT_TRUE(failure);
  EXPECT_EQ(stepName(failure->step), stepName(FailedStep::rename));
  EXPECT_EQ(contentOf(file_), "old\n");
  // A failed rename returns before the removal is released, so the destructor has deleted the
  // temporary file.
  EXPECT_EQ(namesIn(directory_.path()), Names{"run.txt"});
}

// What the interrupt handler does, in a process of its own that it ends.
// That process runs this test again from its start: it finds the directory
// through the environment.
TEST(InterruptRemoval, RemovesTheTemporaryFileAndEndsTheProcess) {
  constexpr const char* kDirectoryVariable = "TSUMMARY_INTERRUPT_TEST_DIRECTORY";
  // Set only in the first process, so the directory belongs to that one and not to the process
  // that is ended.
  std::optional<TestDirectory> own;
  std::string directory;
  if (const char* inherited = std::getenv(kDirectoryVariable)) {
    directory = inherited;
  } else {
    own.emplace("tsummary-interrupt");
    directory = own->path();
    std::ofstream(directory + "/run.txt", std::ios::binary) << "old\n";
    ASSERT_EQ(::_putenv_s(kDirectoryVariable, directory.c_str()), 0);
  }
  // Exit codes 1, 2 and 3 tell which step of the preparation failed. removeTemporaryAndEnd
  // terminates the process without running destructors, so the removal checked below is its own
  // work.
  EXPECT_EXIT(
      {
        InputFile input;
        if (input.open(directory + "/run.txt")) std::exit(1);
        ReplacementFile replacement;
        if (replacement.open(directory + "/run.txt", input.status())) std::exit(2);
        if (namesIn(directory).size() != 2) std::exit(3);
        windows::removeTemporaryAndEnd(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
      },
      testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "");
  ::_putenv_s(kDirectoryVariable, "");
  EXPECT_EQ(namesIn(directory), Names{"run.txt"});
  EXPECT_EQ(contentOf(directory + "/run.txt"), "old\n");
}

}  // namespace
}  // namespace tsummary
