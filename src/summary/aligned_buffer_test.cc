// The buffers that reads fill and writes drain start on the boundary the
// kernel copies fastest to and from, whatever their size, the first as well
// as one taken where another was given back.

#include "summary/aligned_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "summary/input_file.h"
#include "summary/test_directory.h"

namespace tsummary {
namespace {

bool onBoundary(const void* at) {
  return reinterpret_cast<std::uintptr_t>(at) % kBufferAlignment == 0;
}

TEST(AlignedBufferTest, EveryBufferStartsOnTheBoundary) {
  // A small one, a block of a long name, the smallest and the largest
  // chunk, the write-back's buffer and sizes just off them.
  for (std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{4096 + 16},
                           std::size_t{64 << 10}, std::size_t{1 << 20},
                           std::size_t{(1 << 20) + 16}, std::size_t{(4 << 20) + 48}}) {
    std::vector<AlignedBuffer> held;
    // The first, the one taken where it was freed, and one beside it.
    held.emplace_back(size);
    held.clear();
    held.emplace_back(size);
    held.emplace_back(size);
    for (const AlignedBuffer& buffer : held) {
      ASSERT_TRUE(buffer) << size;
      EXPECT_EQ(buffer.size(), size);
      EXPECT_TRUE(onBoundary(buffer.data()))
          << size << " bytes at " << static_cast<const void*>(buffer.data());
    }
    // Moved, it stays where it is; the one moved from holds nothing.
    const char* at = held[0].data();
    AlignedBuffer moved = std::move(held[0]);
    EXPECT_EQ(moved.data(), at);
    EXPECT_FALSE(held[0]);
    EXPECT_EQ(held[0].size(), 0u);
  }
}

TEST(AlignedBufferTest, AReadingHandsOverChunksOnTheBoundary) {
  TestDirectory directory("aligned-buffer");
  const std::string path = directory / "input";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string((2 << 20) + 100, 'x');
  }
  // Several files open at once, each with a buffer of its own, of chunk
  // sizes from the smallest a file is read in to the largest.
  std::vector<InputFile> inputs(6);
  std::vector<AlignedBuffer> buffers;
  const std::size_t chunkSizes[] = {4096,    4096 + 16,       65536 + 32,
                                    1 << 19, (1 << 20) - 16, 1 << 20};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_FALSE(inputs[i].open(path, chunkSizes[i]));
    const AlignedBuffer& buffer = buffers.emplace_back(chunkSizes[i]);
    Fingerprint seen;
    int chunks = 0;
    int offBoundary = 0;
    ASSERT_EQ(inputs[i]
                  .readRange(FileRange{}, buffer, InputFile::AfterReading::keepCached, seen,
                             [&](std::uint64_t, std::string_view chunk) {
                               ++chunks;
                               if (!onBoundary(chunk.data())) ++offBoundary;
                               return true;
                             })
                  .code,
              0);
    EXPECT_EQ(offBoundary, 0) << "chunks of " << chunkSizes[i];
    EXPECT_GT(chunks, 1);
  }
}

}  // namespace
}  // namespace tsummary
