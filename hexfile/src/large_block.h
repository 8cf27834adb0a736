#pragma once

#include <cstddef>

// Tells the system that a freshly allocated block of many MiB will be filled at
// once. On Linux it asks for transparent huge pages, which saves most of the
// page faults of filling the text copy and the image; elsewhere it does nothing.
void AdviseLargeBlock(void* block, std::size_t size);
