#ifndef TSUMMARY_SUMMARY_COMMENT_LINE_H_
#define TSUMMARY_SUMMARY_COMMENT_LINE_H_

#include <string>
#include <string_view>

namespace tsummary {

/// Reads one line of the comment block, fed in as many pieces as it arrives
/// in: whether it declares a reactant (it holds "ReactantName", case and
/// all, anywhere) and the name it declares: everything from its last space
/// to its end, that space included ("#ReactantName CO2" gives " CO2"); a
/// line without a space gives the empty name. Keeps only the text after the
/// last space seen so far, and a few bytes for a "ReactantName" that
/// straddles two pieces.
class CommentLine {
 public:
  void feed(std::string_view bytes);

  bool declaresReactant() const { return declares_; }
  std::string_view reactantName() const { return name_; }

 private:
  std::string name_;
  // The last bytes fed, as many as "ReactantName" has less one.
  std::string tail_;
  bool declares_ = false;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_COMMENT_LINE_H_
