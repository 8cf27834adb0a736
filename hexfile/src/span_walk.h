#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A large file decoded on several threads at once. One thread reads the file in
// blocks (as PieceReader does) and cuts each at its last piece boundary, so that
// each span of text starts where a piece starts and holds whole pieces; the
// unfinished piece after the cut is carried over to the next span. Helper
// threads cut and decode a span each, and the calling thread takes their results
// into the image one span at a time, in the order of the file, decoding a span
// itself when no helper has taken it yet.
class SpanWork {
 public:
  // On any of the threads, several at a time: the pieces of one span, text[0,
  // size), which PieceReader(text, size) cuts as the whole file would; the
  // results are kept in slot (below slots) for the span's Apply. Reads may run
  // kLineFeedOverread bytes past the text.
  virtual void Decode(std::size_t slot, const char* text, std::size_t size) = 0;
  // On the calling thread, in the order of the file: takes the span decoded in
  // slot in; false stops the walk there.
  virtual bool Apply(std::size_t slot) = 0;

 protected:
  ~SpanWork() = default;
};

enum class SpanWalk {
  Done,        // every span was taken in
  Stopped,     // Apply stopped the walk
  ReadFailed,  // a read error came before that
  NotStarted,  // no reading thread or no memory for the spans could be had; nothing was read
};

// How many helpers this machine gives the decoding (none where too few would
// be had for the spans to pay), and how many spans may be read, decoded or
// taken in at a time (the slots the work keeps results in).
struct SpanPlan {
  std::size_t helpers = 0;
  std::size_t slots = 0;
};
SpanPlan PlanSpans();

// Reads at most length bytes of file in spans, decoded by up to plan.helpers
// threads and the calling one, and returns how the walk ended. Every thread has
// ended by then, and the file is no longer touched.
SpanWalk WalkSpans(std::FILE* file, std::uint64_t length, const SpanPlan& plan, SpanWork& work);
