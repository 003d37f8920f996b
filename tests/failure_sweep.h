#ifndef TSUMMARY_TESTS_FAILURE_SWEEP_H_
#define TSUMMARY_TESTS_FAILURE_SWEEP_H_

// What the failure sweeps share: a run on one file, failed at every point in
// turn rather than at a sample of them, each run judged alike. After each
// failure the file must be exactly the old or the new one, nothing may be
// left beside it, and the run must say which: "Processing NAME" and status 0
// for the new file; a failure line, "Error processing NAME" and status 255
// for the old one. The one exception is a failed flush of the directory
// after the rename, which is reported with the file already new. A new file
// carries the original's attributes and access list.

#include <gtest/gtest.h>
#include <sched.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fault_fixture.h"

namespace tsummary::tooltest {

/// The name of the file every sweep runs on.
inline const std::string kSweptName = "run.txt";

/// A file the sweeps run on.
struct SweepFile {
  const char* label;
  std::size_t bytes;
};

void PrintTo(const SweepFile& file, std::ostream* out);

/// The files every sweep runs on: one of a single chunk, one of several.
extern const SweepFile kSweepFiles[2];

/// What a run with one failure may and must show.
struct Expectation {
  /// What failed, for the test's messages.
  std::string what;
  /// The failure line a failed run must give; empty where any will do.
  std::string message;
  /// The failure can never be harmless: the run must report it.
  bool mustFail = false;
  /// The failure is one to retry: the run must succeed.
  bool mustSucceed = false;
  /// A write to standard output failed: lines may be missing, so the exit
  /// status alone tells the verdict.
  bool outputMayBeLost = false;
  /// The failed call comes after the rename: a reported failure finds the
  /// file already new.
  bool afterRename = false;
  /// The call sets or reads the attribute that grants nothing, and was
  /// refused: the new file may go without it. Every other attribute, the
  /// access list above all, is on it as on the original.
  bool attributeMayGo = false;
  /// Every later call of its kind fails too: the temporary file may stay,
  /// if the failure line names it.
  bool leftoverNamed = false;
};

/// How the runs of a sweep ended.
struct Tally {
  /// Per kind of call: how many were failed, and in how many runs.
  std::map<std::string, int> calls, points;
  int runs = 0;
  int rewritten = 0, keptOld = 0, reportedAfterRename = 0;
  /// What failed in the runs that went wrong.
  std::vector<std::string> wrong;
};

class FailureSweep : public FaultTest,
                     public ::testing::WithParamInterface<SweepFile> {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Puts the original back as a new file, alone in its directory, so that
  /// every run starts alike.
  void restoreFile();

  /// The swept file's path.
  std::string sweptPath() const { return path(kSweptName); }

  /// Judges a run in which `expected.what` failed, and counts its outcome.
  void judge(const ToolRun& run, const Expectation& expected, Tally& tally);

  /// Prints how the sweep went, `kind` naming what was failed.
  void report(const std::string& kind, const Tally& tally);

  std::string original_, rewritten_;
  /// Whether the file carries an extended attribute and an access control
  /// list: where the file system takes them, so that copying them is among
  /// the failure points.
  bool attribute_ = false;
  bool accessList_ = false;
  /// The file's permission bits, as each run starts.
  unsigned mode_ = 0;

 private:
  // The processors this process could run on before the sweep pinned it
  // (and so the tool, which inherits it) to one.
  std::optional<cpu_set_t> processors_;
};

}  // namespace tsummary::tooltest

#endif  // TSUMMARY_TESTS_FAILURE_SWEEP_H_
