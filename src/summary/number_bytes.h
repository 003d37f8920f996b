#ifndef TSUMMARY_SUMMARY_NUMBER_BYTES_H_
#define TSUMMARY_SUMMARY_NUMBER_BYTES_H_

// The byte classes, white space among them, are the grammar's: this name
// stays only for the console units that include it.
#include "summary/grammar.h"

#endif  // TSUMMARY_SUMMARY_NUMBER_BYTES_H_
