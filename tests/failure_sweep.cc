#include "failure_sweep.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>

#include "summary/posix/test_access_list.h"

namespace tsummary::tooltest {
namespace {

constexpr const char* kAttribute = "user.tsummary-sweep";
constexpr const char* kAccessList = "system.posix_acl_access";

// 0644 as the mode shows it, with a named user who may read as well.
const std::string& sweptAccessList() {
  static const std::string list = accessControlList({{acl::kUserObject, 6, acl::kAnyId},
                                                     {acl::kUser, 4, 4243},
                                                     {acl::kGroupObject, 4, acl::kAnyId},
                                                     {acl::kMask, 4, acl::kAnyId},
                                                     {acl::kOther, 4, acl::kAnyId}});
  return list;
}

// The value of the attribute `name` of the file at `path`; empty for none.
std::string attributeOf(const std::string& path, const char* name) {
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  return size > 0 ? std::string(value, static_cast<std::size_t>(size)) : std::string();
}

std::vector<std::string> linesOf(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string lastLines(const std::vector<std::string>& lines) {
  std::string shown;
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
    shown += "\n  | " + lines[i];
  }
  return shown;
}

void expectFailureLines(const std::vector<std::string>& lines,
                        const std::string& message) {
  const std::string& name = kSweptName;
  const std::set<std::string> failureLines = {
      "Error opening " + name + " for reading.",
      "Error reading " + name + ".",
      "Error opening " + name + " for writing.",
      "Error writing " + name + ".",
      "Error writing " + name + ": its access list cannot be kept.",
      "Error writing " + name + ": its security attributes cannot be kept.",
      "Error writing " + name + ": its owner cannot be kept.",
      "Error writing " + name + ": its group cannot be kept."};
  ASSERT_GE(lines.size(), 2u) << lastLines(lines);
  EXPECT_EQ(lines.back(), "Error processing " + name);
  std::string said = lines[lines.size() - 2];
  // A file left beside it is named last, and judged apart.
  if (std::size_t left = said.find(" Left beside it: "); left != std::string::npos) {
    said.erase(left);
  }
  if (message.empty()) {
    EXPECT_TRUE(failureLines.contains(said)) << lastLines(lines);
  } else {
    EXPECT_EQ(said, message);
  }
}

// Failures so far in the running test, to tell which runs went wrong.
int failuresSoFar() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failures = 0;
  for (int i = 0; i < result->total_part_count(); ++i) {
    failures += result->GetTestPartResult(i).failed();
  }
  return failures;
}

}  // namespace

void PrintTo(const SweepFile& file, std::ostream* out) {
  *out << file.label << " (" << file.bytes << " bytes)";
}

// The tool reads at most 1 MiB at a time, and asks the kernel to start
// writing out after every 2 MiB written: the larger file goes past both.
const SweepFile kSweepFiles[2] = {
    {"SmallFile", 4 << 10},
    {"SeveralChunks", 9 << 20},
};

void FailureSweep::SetUp() {
  // Its runtime owns the allocator, which a preloaded one cannot replace,
  // and makes system calls of its own (mappings for its allocator, a pipe
  // to probe memory) that a sweep would fail along with the tool's.
  if (kAddressSanitizer) {
    GTEST_SKIP() << "built with AddressSanitizer, whose runtime takes the "
                    "allocations and makes system calls of its own";
  }
  // An emulator's process makes the tool's system calls along with its
  // own, which differ from run to run, and the preloaded allocator, a
  // library of this machine, never reaches a tool built for another.
  SKIP_IF_LAUNCHED("the failures would hit the launcher's own system calls and "
                   "allocations, not the tool's");
  // The tool reads a large file on every processor it may use, each thread
  // making its own calls and allocations, in an order that differs from run
  // to run; on one processor it reads on one thread, in the same order
  // every run, so that the Nth call or allocation is the same one each time.
  cpu_set_t processors;
  CPU_ZERO(&processors);
  if (::sched_getaffinity(0, sizeof processors, &processors) == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &processors)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    processors_ = processors;
  }
  original_ = simulationOutput(GetParam().bytes);
  rewritten_ = rewrittenBy(original_);
  restoreFile();
  char value[8];
  attribute_ = ::getxattr(sweptPath().c_str(), kAttribute, value, sizeof value) > 0;
  accessList_ = attributeOf(sweptPath(), kAccessList) == sweptAccessList();
  struct stat status;
  ASSERT_EQ(::stat(sweptPath().c_str(), &status), 0);
  mode_ = status.st_mode & 07777;
}

void FailureSweep::TearDown() {
  if (processors_) ::sched_setaffinity(0, sizeof *processors_, &*processors_);
  FaultTest::TearDown();
}

void FailureSweep::restoreFile() {
  // A run that went wrong may have left something; the next starts clean.
  for (const std::string& name : listDirectory(dir_.path())) {
    std::remove(path(name).c_str());
  }
  writeFile(sweptPath(), original_);
  ::setxattr(sweptPath().c_str(), kAttribute, "sweep", 5, 0);
  ::setxattr(sweptPath().c_str(), kAccessList, sweptAccessList().data(),
             sweptAccessList().size(), 0);
}

void FailureSweep::judge(const ToolRun& run, const Expectation& expected,
                         Tally& tally) {
  SCOPED_TRACE(expected.what);
  const int failuresBefore = failuresSoFar();
  const std::string& name = kSweptName;
  std::string after = readFile(sweptPath());
  bool old = after == original_, rewritten = after == rewritten_;
  std::vector<std::string> lines = linesOf(run.output);
  ++tally.runs;

  const Names left = listDirectory(dir_.path());
  if (expected.leftoverNamed && left != Names{name}) {
    // What stays must be named, and only a failure can leave it.
    for (const std::string& entry : left) {
      if (entry == name) continue;
      EXPECT_NE(run.output.find(" Left beside it: " + entry + ".\n"), std::string::npos)
          << "left beside the file unnamed: " << entry << lastLines(lines);
    }
    EXPECT_EQ(run.exitStatus, 255) << "left beside the file on success: " << lastLines(lines);
  } else {
    EXPECT_EQ(left, Names{name}) << "left beside the file";
  }
  EXPECT_TRUE(old || rewritten) << "the file is neither old nor new: "
                                << sameBytes(after, rewritten_).message();
  if (expected.mustSucceed) {
    EXPECT_EQ(run.exitStatus, 0) << "an interrupted call was not retried"
                                 << lastLines(lines);
  }
  if (run.exitStatus == 0) {
    ++tally.rewritten;
    EXPECT_TRUE(rewritten) << "success reported, the file not rewritten";
    struct stat status;
    ASSERT_EQ(::stat(sweptPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_) << "the mode was not kept";
    if (accessList_) {
      EXPECT_EQ(attributeOf(sweptPath(), kAccessList), sweptAccessList())
          << "the access list was not kept";
    }
    if (attribute_ && !expected.attributeMayGo) {
      EXPECT_EQ(attributeOf(sweptPath(), kAttribute), "sweep") << "the attribute was lost";
    }
    EXPECT_FALSE(expected.mustFail) << "the failure went unreported";
    if (expected.outputMayBeLost) {
      EXPECT_FALSE(hasLine(lines, "Error processing " + name)) << lastLines(lines);
    } else {
      EXPECT_TRUE(!lines.empty() && lines.back() == "Processing " + name)
          << lastLines(lines);
    }
  } else if (run.exitStatus == 255) {
    if (expected.afterRename) {
      ++tally.reportedAfterRename;
      EXPECT_TRUE(rewritten) << "the rename was done, the file is not new";
    } else {
      ++tally.keptOld;
      EXPECT_TRUE(old) << "failure reported, the file rewritten";
    }
    if (expected.outputMayBeLost) {
      EXPECT_FALSE(hasLine(lines, "Processing " + name)) << lastLines(lines);
    } else {
      expectFailureLines(lines, expected.message);
    }
  } else {
    ADD_FAILURE() << "exit status " << run.exitStatus
                  << (run.exitStatus == 134 ? " (aborted: an exception escaped?)" : "")
                  << lastLines(lines);
  }
  if (failuresSoFar() != failuresBefore) tally.wrong.push_back(expected.what);
}

void FailureSweep::report(const std::string& kind, const Tally& tally) {
  std::ostringstream text;
  int calls = 0;
  for (const auto& [name, count] : tally.calls) calls += count;
  text << GetParam().label << " (" << original_.size() << " bytes"
       << (attribute_ ? ", with an extended attribute" : "")
       << (accessList_ ? ", with an access list" : "") << "): " << calls << " "
       << kind << " failed in " << tally.runs << " runs:";
  for (const auto& [name, count] : tally.calls) {
    text << " " << name << " " << count;
    if (tally.points.at(name) != count) text << " (" << tally.points.at(name) << " runs)";
  }
  text << "; " << tally.rewritten << " rewrote the file, " << tally.keptOld
       << " kept it as it was, " << tally.reportedAfterRename
       << " reported a failure after the rename, " << tally.wrong.size()
       << " went wrong";
  for (const std::string& what : tally.wrong) text << "\n  wrong: " << what;
  std::cout << "[ sweep    ] " << text.str() << std::endl;
  RecordProperty("runs", tally.runs);
  RecordProperty("went_wrong", static_cast<int>(tally.wrong.size()));
}

}  // namespace tsummary::tooltest
