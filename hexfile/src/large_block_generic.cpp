#include "large_block.h"

void AdviseLargeBlock(void* /*block*/, std::size_t /*size*/) {}
