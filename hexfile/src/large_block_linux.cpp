#include <sys/mman.h>

#include <cstdint>

#include "large_block.h"

void AdviseLargeBlock(void* block, std::size_t size) {
  // Only whole 2 MiB pages inside the block; a failure just leaves small pages.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(block) % kHugePage;
  const std::size_t lead = misalignment == 0 ? 0 : kHugePage - misalignment;
  if (size < lead + kHugePage) return;
  const std::size_t whole = (size - lead) / kHugePage * kHugePage;
  madvise(static_cast<char*>(block) + lead, whole, MADV_HUGEPAGE);
}
