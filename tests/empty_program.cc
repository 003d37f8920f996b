// A C++ program that starts and ends with status 0, built and linked like
// the tool: the least memory in which it runs is the least in which any
// program of the tool's kind can, where the memory-limit sweeps start.

#include <new>

int main() {
  // A call into the C++ library, so that it is loaded as the tool loads it.
  return std::get_new_handler() == nullptr ? 0 : 1;
}
